/*
 * Plans a video's frames and draws any one of them. frame_plan lists the items (an optional intro
 * card, one item per page, an optional outro card) with their held and turn frame counts. It draws
 * every turn's motion and each camera path up front, and records each item's first frame so
 * place() can find a frame's item by binary search. FrameAssembler::draw locates the frame, takes
 * at most two prepared items from a small cache, and routes to held, turn or camera drawing.
 * compose() adds the phone outline, and the _yuv variants give yuv420p.
 */
#include "video/frame_assembler.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "base/rng.h"
#include "engine/card.h"
#include "engine/flip_frame.h"
#include "engine/kernel.h"
#include "engine/yuv.h"
#include "video/page_panels.h"
#include "video/platform.h"

namespace video {

// When layout_area is smaller than the frame, the item is prepared at the area's size and laid on
// a full W×H background; otherwise the second switch prepares it at full size.
engine::Page prepare_item(const FrameItem& item, int W, int H, const Options& o) {
  const cv::Rect area = layout_area(o, {W, H});
  if (area != cv::Rect(0, 0, W, H)) {
    // The item laid inside the area, over a background of the whole frame.
    switch (item.kind) {
      case FrameItem::Kind::Card: {
        // The text card is made at the area's size and its body is kept. The frame becomes a full
        // W×H mat in the style's background colour, and the box moves by the area's top-left, so
        // an area at (0, 120) puts the box 120 rows down.
        engine::Page card =
            engine::make_card_page(item.text, area.width, area.height, o.card_style, o.card_font,
                                   o.card_font_index, o.card_size, o.card_vertical, item.url);
        const cv::Vec3b bg = engine::card_colours(o.card_style).bg;
        return {cv::Mat(H, W, CV_8UC3, cv::Scalar(bg[0], bg[1], bg[2])), card.body,
                card.box + area.tl()};
      }
      case FrameItem::Kind::CardImage:
        return engine::prepare_page_in(item.image, W, H, area, o.bg_mode);
      case FrameItem::Kind::Page:
        return engine::prepare_page_in(load_source(item.page, area.width, area.height), W, H, area,
                                       o.bg_mode);
    }
  }
  switch (item.kind) {
    case FrameItem::Kind::Card:
      return engine::make_card_page(item.text, W, H, o.card_style, o.card_font, o.card_font_index,
                                    o.card_size, o.card_vertical, item.url);
    case FrameItem::Kind::CardImage:
      return engine::prepare_page(item.image, W, H, o.bg_mode);
    case FrameItem::Kind::Page:
      break;
  }
  return engine::prepare_page(load_source(item.page, W, H), W, H, o.bg_mode);
}

FramePlan frame_plan(const PageList& pages, const Options& o, const Timing& t) {
  FramePlan plan;
  if (t.intro) {
    plan.items.push_back(card_item(o.intro));
    plan.names.push_back("タイトル");
  }
  for (const PageEntry& p : pages) {
    FrameItem it;
    it.page = p.src;
    plan.items.push_back(std::move(it));
    plan.names.push_back(page_label(p));
  }
  if (t.outro) {
    plan.items.push_back(card_item(o.outro));
    plan.names.push_back("ラスト");
  }
  plan.counts = t.plan;
  plan.counts.resize(plan.items.size());
  plan.zoom = o.zoom > 0.0001;
  // One generator for the whole video, drawn once per turn in turn order: the parameters of a
  // turn, then its bias.
  base::Rng rng(o.seed);
  plan.motions.resize(plan.items.size());
  // Only items with a following item have a turn. Turns with no frames are skipped and take no
  // draws, so giving one turn zero frames shifts the motions of every later turn.
  for (size_t i = 0; i + 1 < plan.items.size(); ++i) {
    if (plan.counts[i].turn <= 0) continue;
    TurnMotion& m = plan.motions[i];
    m.params = engine::make_flip_params(rng, o.human, o.shadow, o.curl_radius, o.overhang);
    m.bias = rng.uniform(-1.0, 1.0) * o.human;
  }
  // The camera's paths, from its own generator in item order.
  if (!t.camera.empty()) {
    // The camera generator's seed is the job seed XORed with CAMERA_STREAM, so camera draws never
    // shift the turns' sequence; without a job seed, no seed is passed on.
    base::Rng camera_rng(o.seed ? std::optional<int64_t>(*o.seed ^ CAMERA_STREAM) : std::nullopt);
    plan.cameras.resize(plan.items.size());
    for (size_t i = 0; i < plan.items.size() && i < t.camera.size(); ++i)
      plan.cameras[i] = camera_path(t.camera[i], plan.counts[i].hold, o.fps, o.human, camera_rng);
  }
  // Each item starts after the previous item's hold and turn; the last item's turn is not counted.
  // Holds 30, 40, 50 with turns 10, 12 give first frames 0, 40, 92 and 142 frames in all.
  int frame = 0;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    plan.first_frame.push_back(frame);
    frame += plan.counts[i].hold;
    if (i + 1 < plan.items.size()) frame += std::max(0, plan.counts[i].turn);
  }
  plan.total_frames = frame;
  return plan;
}

FramePlan::Place FramePlan::place(int index) const {
  if (index < 0 || index >= total_frames) throw std::out_of_range("frame index out of the plan");
  // upper_bound finds the first item starting after the index, and the one before it holds the
  // frame. With first frames 0, 40, 92 and hold 40 for item 1, frame 75 is held frame 35 and frame
  // 85 is turn frame 6.
  const auto after = std::upper_bound(first_frame.begin(), first_frame.end(), index);
  const size_t i = size_t(after - first_frame.begin()) - 1;
  const int k = index - first_frame[i];
  if (k < counts[i].hold) return {i, false, k};
  return {i, true, k - counts[i].hold + 1};
}

// With the phone frame on, items are drawn at the phone screen's size, and area_ is laid out
// within that screen rather than the output frame.
FrameAssembler::FrameAssembler(const Options& o, cv::Size out_size)
    : o_(o), size_(out_size), render_(out_size) {
  if (o.phone_frame) {
    phone_ = engine::phone_layout(out_size.width, out_size.height, o.phone_outside);
    render_ = {phone_->sw, phone_->sh};
  }
  area_ = layout_area(o, render_);
}

FrameAssembler::FrameAssembler(const Options& o, cv::Size out_size, cv::Size design)
    : o_(o), size_(out_size), render_(out_size) {
  if (!o.phone_frame) {
    area_ = layout_area(o, render_);
    return;
  }
  // The phone is laid out at the design size, and its screen position and size are scaled by the
  // output/design ratios with rounding. Width and height are clipped so the screen never runs past
  // the output's edges.
  const auto full = engine::phone_layout(design.width, design.height, o.phone_outside);
  const double fx = double(out_size.width) / design.width;
  const double fy = double(out_size.height) / design.height;
  auto lay = std::make_shared<engine::PhoneLayout>();
  lay->sx = int(std::lround(full->sx * fx));
  lay->sy = int(std::lround(full->sy * fy));
  lay->sw = std::min(int(std::lround(full->sw * fx)), out_size.width - lay->sx);
  lay->sh = std::min(int(std::lround(full->sh * fy)), out_size.height - lay->sy);
  // The outline is shrunk with area averaging and its screen rectangle cleared to black. The mask
  // is made fully opaque at the scaled screen size rather than scaled.
  cv::resize(full->base, lay->base, out_size, 0, 0, cv::INTER_AREA);
  lay->base(lay->screen()).setTo(cv::Scalar::all(0));
  lay->mask = cv::Mat(lay->sh, lay->sw, CV_8UC1, cv::Scalar(255));
  phone_ = std::move(lay);
  render_ = {phone_->sw, phone_->sh};
  area_ = layout_area(o, render_);
}

/// Draws with draw(cv::Mat&) at the render size into `out`: straight into it, or into the
/// screen buffer that is then set into the phone outline.
template <class Draw>
void FrameAssembler::compose(Draw&& draw, cv::Mat& out) {
  if (phone_) {
    draw(screen_);
    engine::phone_wrap(screen_, *phone_, out);
  } else {
    draw(out);
  }
}

// The push-in grows linearly to 1 + zoom: with zoom 0.1 and hold 30, k = 0 gives about 1.0033 and
// k = 29 gives 1.1, which is the push-in turning_page uses.
void FrameAssembler::held(const engine::Page& page, bool zooming, int k, int hold, cv::Mat& out) {
  if (zooming) {
    const double z = push_in(k, hold);
    compose([&](cv::Mat& f) { engine::zoom_canvas(page, z, area_, f); }, out);
  } else {
    still(page, out);
  }
}

engine::Page FrameAssembler::turning_page(const engine::Page& page, bool zooming) const {
  return zooming ? engine::zoom_page(page, 1 + o_.zoom, area_) : page;
}

void FrameAssembler::turn(const engine::Page& from, const engine::Page& to, double position,
                          const TurnMotion& motion, cv::Mat& out) {
  const double t = engine::humanize_progress(position, motion.bias);
  compose(
      [&](cv::Mat& f) {
        engine::render_flip(from, to, t, o_.direction, motion.params, o_.style, f);
      },
      out);
}

void FrameAssembler::still(const engine::Page& page, cv::Mat& out) {
  compose([&](cv::Mat& f) { page.canvas(f); }, out);
}

void FrameAssembler::camera(const engine::Page& page, const PagePixels& pixels,
                            const CameraPath& path, bool zooming, int k, cv::Mat& out) {
  // The push-in reaches camera_frame only when zooming. An End frame then shows the page at 1 +
  // zoom, matching the last held frame and the turning page.
  const CameraFrame f = camera_frame(path, k, page.box, area_, zooming ? o_.zoom : 0);
  switch (f.kind) {
    case CameraFrame::Kind::Start:
      return still(page, out);
    case CameraFrame::Kind::End:
      if (!zooming) return still(page, out);
      return compose([&](cv::Mat& fr) { engine::zoom_canvas(page, 1 + o_.zoom, area_, fr); }, out);
    case CameraFrame::Kind::View:
      break;
  }
  compose([&](cv::Mat& fr) { draw_camera_view(page, pixels, path.page, f.view, area_, fr); }, out);
}

namespace {

// Rows of a band: 32 rows of a 1080-wide frame (100 KB) and the source rows that make them stay
// in a core's own cache.
constexpr int BAND_ROWS = 32;

}  // namespace

template <class DrawRows, class DrawWhole>
void FrameAssembler::to_yuv(bool in_rows, DrawRows&& draw_rows, DrawWhole&& draw_whole,
                            cv::Mat& yuv) {
  if (phone_ || !in_rows) {
    compose(draw_whole, rgb_);
    engine::rgb_to_yuv420(rgb_, yuv);
    return;
  }
  // create() keeps a buffer that already has the right size and type, so a non-continuous one is
  // released first to get one contiguous block for the band writes.
  if (!yuv.isContinuous()) yuv.release();
  yuv.create(size_.height * 3 / 2, size_.width, CV_8UC1);
  for (int y0 = 0; y0 < size_.height; y0 += BAND_ROWS) {
    const int n = std::min(BAND_ROWS, size_.height - y0);
    cv::Mat rows = engine::detail::scratch(rgb_, n, size_.width, CV_8UC3);
    draw_rows(y0, rows);
    engine::rgb_rows_to_yuv420(rows, y0, size_, yuv);
  }
}

void FrameAssembler::held_yuv(const engine::Page& page, bool zooming, int k, int hold,
                              cv::Mat& yuv) {
  if (!zooming) return still_yuv(page, yuv);
  const double z = push_in(k, hold);
  to_yuv(
      true, [&](int y0, cv::Mat& rows) { engine::zoom_canvas_rows(page, z, area_, y0, rows); },
      [&](cv::Mat& f) { engine::zoom_canvas(page, z, area_, f); }, yuv);
}

void FrameAssembler::turn_yuv(const engine::Page& from, const engine::Page& to, double position,
                              const TurnMotion& motion, cv::Mat& yuv) {
  const double t = engine::humanize_progress(position, motion.bias);
  // Rows are used when the style can draw in rows, and also whenever the eased progress lies
  // outside the open range 0–1. For a style that cannot draw in rows, only frames strictly inside
  // the turn are drawn whole.
  to_yuv(
      engine::draws_in_rows(o_.style) || !(t > 0 && t < 1),
      [&](int y0, cv::Mat& rows) {
        engine::render_flip_rows(from, to, t, o_.direction, motion.params, o_.style, y0, rows);
      },
      [&](cv::Mat& f) {
        engine::render_flip(from, to, t, o_.direction, motion.params, o_.style, f);
      },
      yuv);
}

void FrameAssembler::still_yuv(const engine::Page& page, cv::Mat& yuv) {
  to_yuv(
      true, [&](int y0, cv::Mat& rows) { page.canvas_rows(y0, rows); },
      [&](cv::Mat& f) { page.canvas(f); }, yuv);
}

void FrameAssembler::camera_yuv(const engine::Page& page, const PagePixels& pixels,
                                const CameraPath& path, bool zooming, int k, cv::Mat& yuv) {
  const CameraFrame f = camera_frame(path, k, page.box, area_, zooming ? o_.zoom : 0);
  switch (f.kind) {
    case CameraFrame::Kind::Start:
      return still_yuv(page, yuv);
    case CameraFrame::Kind::End:
      if (!zooming) return still_yuv(page, yuv);
      return to_yuv(
          true,
          [&](int y0, cv::Mat& rows) {
            engine::zoom_canvas_rows(page, 1 + o_.zoom, area_, y0, rows);
          },
          [&](cv::Mat& fr) { engine::zoom_canvas(page, 1 + o_.zoom, area_, fr); }, yuv);
    case CameraFrame::Kind::View:
      break;
  }
  to_yuv(
      true,
      [&](int y0, cv::Mat& rows) {
        draw_camera_view_rows(page, pixels, path.page, f.view, area_, y0, rows);
      },
      [&](cv::Mat& fr) { draw_camera_view(page, pixels, path.page, f.view, area_, fr); }, yuv);
}

const PagePixels& FrameAssembler::pixels_of(const FramePlan& plan, size_t i) {
  if (pixels_plan_ != &plan || pixels_index_ != i || pixels_.levels.empty()) {
    // The old pixels are dropped before the new ones are read, so two sets are never held at once.
    pixels_ = {};
    pixels_ = page_pixels(read_page_pixels(plan.items[i].page));
    pixels_plan_ = &plan;
    pixels_index_ = i;
  }
  return pixels_;
}

const engine::Page& FrameAssembler::item(const FramePlan& plan, size_t i) {
  // The cache is keyed by the plan's address, so a plan must stay at the same address and
  // unchanged while its frames are drawn.
  if (cached_plan_ != &plan) {
    cached_.clear();
    cached_plan_ = &plan;
  }
  for (Cached& c : cached_)
    if (c.index == i) return c.page;
  // A frame needs at most two items; a third one replaces the one furthest from it.
  if (cached_.size() >= 2) {
    // With items 3 and 4 cached and item 5 asked for, the distances are 2 and 1, so item 3 is
    // dropped.
    auto far =
        std::max_element(cached_.begin(), cached_.end(), [i](const Cached& a, const Cached& b) {
          return (a.index > i ? a.index - i : i - a.index) <
                 (b.index > i ? b.index - i : i - b.index);
        });
    cached_.erase(far);
  }
  engine::Page page =
      source_ ? source_(plan, i) : prepare_item(plan.items[i], render_.width, render_.height, o_);
  // The returned reference points into cached_, so preparing another item can move or drop it.
  cached_.push_back({i, std::move(page), false, {}});
  return cached_.back().page;
}

const engine::Page& FrameAssembler::turning_item(const FramePlan& plan, size_t i) {
  const engine::Page& page = item(plan, i);
  for (Cached& c : cached_) {
    if (c.index != i) continue;
    if (!c.has_turning) {
      c.turning = turning_page(page, plan.zooming(i));
      c.has_turning = true;
    }
    return c.turning;
  }
  return page;  // not reached: item() has just cached it
}

void FrameAssembler::draw(const FramePlan& plan, int index, cv::Mat& out) {
  const FramePlan::Place at = plan.place(index);
  const ItemPlan& n = plan.counts[at.item];
  if (at.turning) {
    // Turn frame k of n sits at k / (n + 1). With 10 turn frames the positions run from 1/11 to
    // 10/11, never 0 or 1, which the held frames around the turn show.
    draw_turn(plan, at.item, turn_position(at.k, n.turn), out);
  } else if (plan.camera(at.item)) {
    const engine::Page& page = item(plan, at.item);
    const CameraPath& path = plan.cameras[at.item];
    // The frame kind is checked with no push-in, and page pixels are fetched only for View frames;
    // Start and End frames get empty pixels.
    const bool view = camera_frame(path, at.k, page.box, area_, 0).kind == CameraFrame::Kind::View;
    camera(page, view ? pixels_of(plan, at.item) : PagePixels{}, path, plan.zooming(at.item), at.k,
           out);
  } else {
    held(item(plan, at.item), plan.zooming(at.item), at.k, n.hold, out);
  }
}

void FrameAssembler::draw_turn(const FramePlan& plan, size_t i, double position, cv::Mat& out) {
  if (i + 1 >= plan.items.size()) throw std::out_of_range("no item after the last to turn to");
  // Both items are prepared before either is used: preparing one may replace the other.
  item(plan, i);
  item(plan, i + 1);
  const engine::Page from = turning_item(plan, i);
  const engine::Page to = item(plan, i + 1);
  turn(from, to, position, plan.motions[i], out);
}

}  // namespace video
