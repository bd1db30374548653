#include "preview/preview.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <opencv2/imgproc.hpp>

#include "base/rng.h"
#include "engine/flip.h"
#include "video/platform.h"

namespace preview {

engine::Page PreviewCache::prepare(const FrameItem& item, int W, int H, const video::Options& o) {
  return video::prepare_item(item, W, H, o);
}

const engine::Page& PreviewCache::put(const FrameItem& item, int W, int H, const video::Options& o,
                                      engine::Page p) {
  ItemKey key = item_key(item, W, H, o);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (cache_.size() >= MAX_ENTRIES) clear();
  ++prepared_;
  return cache_.emplace(std::move(key), std::move(p)).first->second;
}

const engine::Page& PreviewCache::page(const FrameItem& item, int W, int H,
                                       const video::Options& o) {
  if (auto it = cache_.find(item_key(item, W, H, o)); it != cache_.end()) return it->second;
  return put(item, W, H, o, prepare(item, W, H, o));
}

const engine::Page& PreviewCache::zoomed(const FrameItem& item, int W, int H,
                                         const video::Options& o) {
  const engine::Page p = page(item, W, H, o);  // may empty both maps
  auto key = std::pair{item_key(item, W, H, o), 1 + o.zoom};
  if (auto it = zoomed_.find(key); it != zoomed_.end()) return it->second;
  if (zoomed_.size() >= MAX_ENTRIES) zoomed_.clear();
  return zoomed_
      .emplace(std::move(key), engine::zoom_page(p, 1 + o.zoom, video::layout_area(o, {W, H})))
      .first->second;
}

cv::Size preview_size(const video::Options& o) { return {o.width / 2, o.height / 2}; }

cv::Mat render_preview(const Transition& tr, double t, const video::Options& o,
                       PreviewCache& cache) {
  video::FrameAssembler frames(o, preview_size(o));
  const int W = frames.render_size().width, H = frames.render_size().height;
  // A new transition: B is prepared on a second thread while A is prepared here.
  std::future<engine::Page> b_ready;
  if (tr.b && o.flip_on && !cache.contains(*tr.b, W, H, o) && !cache.contains(tr.a, W, H, o))
    b_ready = std::async(std::launch::async,
                         [&tr, W, H, &o] { return PreviewCache::prepare(*tr.b, W, H, o); });
  // Copies share pixels, so A stays valid when preparing B empties the cache.
  const engine::Page a = tr.a.kind == FrameItem::Kind::Page && o.zoom > 0.0001
                             ? cache.zoomed(tr.a, W, H, o)
                             : cache.page(tr.a, W, H, o);
  cv::Mat img;
  if (!tr.b || !o.flip_on) {
    frames.still(a, img);
  } else {
    const engine::Page& b =
        b_ready.valid() ? cache.put(*tr.b, W, H, o, b_ready.get()) : cache.page(*tr.b, W, H, o);
    base::Rng rng(1);
    video::TurnMotion motion;
    motion.params = engine::make_flip_params(rng, o.human, o.shadow, o.curl_radius, o.overhang);
    frames.turn(a, b, t, motion, img);
  }
  return img;
}

void draw_covered_areas(cv::Mat& rgb, video::Platform platform) {
  if (platform == video::Platform::NotSet || rgb.empty()) return;
  // Half-way towards a dark slate, so the page underneath still shows.
  const cv::Scalar tint(30, 34, 48);
  for (const cv::Rect& r : video::covered_rects(platform, rgb.size())) {
    cv::Mat area = rgb(r);
    cv::addWeighted(area, 0.5, cv::Mat(area.size(), area.type(), tint), 0.5, 0, area);
  }
  const cv::Rect open = video::uncovered_rect(platform, rgb.size());
  const int line = std::max(1, std::min(rgb.cols, rgb.rows) / 300);
  cv::rectangle(rgb, open, cv::Scalar(255, 93, 74), line);
}

PlayStep play_step(double position) {
  const double next = position + PLAY_STEP;
  return {std::min(next, 1.0), next >= 1.0};
}

cv::Mat fit_preview(const cv::Mat& img, int area_w, int area_h) {
  const int bw = std::min(std::max(80, area_w - 4), MAX_PHOTO_SIDE);
  const int bh = std::min(std::max(80, area_h - 4), MAX_PHOTO_SIDE);
  const double scale = std::min(double(bw) / img.cols, double(bh) / img.rows);
  const int w = std::max(1, int(std::nearbyint(img.cols * scale)));
  const int h = std::max(1, int(std::nearbyint(img.rows * scale)));
  if (w == img.cols && h == img.rows) return img;
  cv::Mat out;
  cv::resize(img, out, {w, h}, 0, 0, cv::INTER_CUBIC);
  return out;
}

}  // namespace preview
