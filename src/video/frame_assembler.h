#pragma once
/// The frame assembler: how one frame of a video is put together from the frame engine's parts
/// (prepared page, push-in zoom, turn, card, phone frame). The build draws every frame through
/// it in order; the preview draws one transition at a chosen position; any frame of a job can be
/// drawn on its own, without drawing the frames before it.
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "engine/flip.h"
#include "engine/page.h"
#include "engine/phone.h"
#include "video/camera.h"
#include "video/frame_item.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {

/// The item prepared at W×H with the job's look (background, card style and font), laid inside
/// layout_area (the whole frame unless the safe area is on).
engine::Page prepare_item(const FrameItem& item, int W, int H, const Options& o);

/// The hand-made motion of one turn.
struct TurnMotion {
  engine::FlipParams params;
  double bias = 0;  ///< humanize_progress bias: the turn starts a little early or late
};

/// The frames of a job: its items in screen order with their held and turn frames, and the
/// motion of every turn, drawn from the job's seed in turn order when the plan is made (so a
/// frame deep in the video needs no generator run through the turns before it).
struct FramePlan {
  std::vector<FrameItem> items;
  std::vector<std::string> names;   ///< "タイトル", "P003", "PDF p.2", "ラスト"
  std::vector<ItemPlan> counts;     ///< held and turn frames of each item
  std::vector<TurnMotion> motions;  ///< the turn from item i to i + 1 (unused without a turn)
  std::vector<int> first_frame;     ///< index of each item's first frame
  int total_frames = 0;
  bool zoom = false;  ///< pages are pushed in while held (o.zoom > 0)
  /// Panels mode: the camera's path over each item's hold (inactive for cards and pages shown
  /// whole); empty in page mode.
  std::vector<CameraPath> cameras;

  /// Whether the camera goes through item i's panels while it is held.
  bool camera(size_t i) const { return i < cameras.size() && cameras[i].active(); }

  /// Whether item i is pushed in while held.
  bool zooming(size_t i) const { return zoom && items[i].kind == FrameItem::Kind::Page; }

  /// Where a frame lies: item `item`, held frame `k` (0-based) or turn frame `k` (1-based).
  struct Place {
    size_t item = 0;
    bool turning = false;
    int k = 0;
  };
  /// The place of frame `index`, 0 ≤ index < total_frames (std::out_of_range otherwise).
  Place place(int index) const;
};

/// The camera's own generator is seeded from the job's seed with this stream number, so that
/// its draws never change the turns'.
inline constexpr int64_t CAMERA_STREAM = 0x43414d455241;  // "CAMERA"

/// The plan of `pages` with the timing `t` of the job `o` (cards as t.intro / t.outro say). The
/// turns' motions are drawn from the job's seed, the camera paths (t.camera) from its own
/// generator (CAMERA_STREAM).
FramePlan frame_plan(const PageList& pages, const Options& o, const Timing& t);

/// Draws frames at one output size: at the phone's screen size set into the phone outline when
/// the phone frame is on, at the output size otherwise. Holds drawing buffers and a small cache
/// of prepared items: one assembler per thread.
class FrameAssembler {
 public:
  FrameAssembler(const Options& o, cv::Size out_size);
  /// Frames at `out_size` that look like the frames at `design` scaled down (the player): the
  /// phone's outline is laid out for `design` and scaled, so that its bezel keeps the video's
  /// proportions, and the pages are drawn straight at the scaled screen's size.
  FrameAssembler(const Options& o, cv::Size out_size, cv::Size design);

  cv::Size size() const { return size_; }
  /// The size items are prepared at: the phone's screen, or the output size.
  cv::Size render_size() const { return render_; }

  /// Held frame k (0-based) of `hold`: the page pushed in by 1 + zoom·(k + 1)/hold when
  /// `zooming`, the page itself otherwise.
  void held(const engine::Page& page, bool zooming, int k, int hold, cv::Mat& out);
  /// The page as it looks at the end of its hold: the page a turn starts from.
  engine::Page turning_page(const engine::Page& page, bool zooming) const;
  /// The turn from `from` (a turning_page) to `to` at linear position 0–1, eased by
  /// humanize_progress with the motion's bias.
  void turn(const engine::Page& from, const engine::Page& to, double position,
            const TurnMotion& motion, cv::Mat& out);
  /// A page on its own (the end of a hold, a transition without a turn).
  void still(const engine::Page& page, cv::Mat& out);
  /// Held frame k of a page whose camera follows `path` (camera_frame): its view of `pixels`
  /// (page_pixels of the page), or the page whole as at the start of its hold, or as held() has
  /// it at the end of the hold (`zooming`).
  void camera(const engine::Page& page, const PagePixels& pixels, const CameraPath& path,
              bool zooming, int k, cv::Mat& out);

  /// held(), turn() and still() as the encoder takes them: yuv420p (engine::rgb_to_yuv420) into
  /// `yuv`. Without the phone frame, pages and curls are drawn a band of rows at a time, each band
  /// converted while it is still in cache, so that the whole RGB frame never goes through memory;
  /// the bytes are those of the whole frame converted.
  void held_yuv(const engine::Page& page, bool zooming, int k, int hold, cv::Mat& yuv);
  void turn_yuv(const engine::Page& from, const engine::Page& to, double position,
                const TurnMotion& motion, cv::Mat& yuv);
  void still_yuv(const engine::Page& page, cv::Mat& yuv);
  void camera_yuv(const engine::Page& page, const PagePixels& pixels, const CameraPath& path,
                  bool zooming, int k, cv::Mat& yuv);

  /// Where draw() and draw_turn() get item i of a plan: prepare_item at render_size() unless
  /// a caller that keeps its own prepared items (the player) hands them in.
  using ItemSource = std::function<engine::Page(const FramePlan& plan, size_t i)>;
  void set_item_source(ItemSource source) {
    source_ = std::move(source);
    cached_.clear();
  }
  /// Lets go of the items kept from the last frames drawn.
  void forget_items() {
    cached_.clear();
    cached_plan_ = nullptr;
    pixels_plan_ = nullptr;
    pixels_ = {};
  }

  /// Frame `index` of `plan`, drawn directly whatever frame was drawn before. Items come from
  /// the item source and the last two are kept.
  void draw(const FramePlan& plan, int index, cv::Mat& out);
  /// The turn from item i to i + 1 of `plan` at linear position 0–1 with the plan's motion
  /// (turn frame k of n is at turn_position(k, n)).
  void draw_turn(const FramePlan& plan, size_t i, double position, cv::Mat& out);

  /// Turn frame k (1-based) of `turn` frames sits at position k / (turn + 1).
  static double turn_position(int k, int turn) { return static_cast<double>(k) / (turn + 1); }

 private:
  /// The push-in of held frame k of `hold`: 1 + zoom·(k + 1)/hold.
  double push_in(int k, int hold) const { return 1 + o_.zoom * (k + 1) / hold; }
  template <class Draw>
  void compose(Draw&& draw, cv::Mat& out);
  /// Into `yuv`: draw_rows(y0, rows) band by band where `in_rows`, else draw_whole(rgb) once.
  template <class DrawRows, class DrawWhole>
  void to_yuv(bool in_rows, DrawRows&& draw_rows, DrawWhole&& draw_whole, cv::Mat& yuv);
  const engine::Page& item(const FramePlan& plan, size_t i);
  const engine::Page& turning_item(const FramePlan& plan, size_t i);
  const PagePixels& pixels_of(const FramePlan& plan, size_t i);

  const Options o_;
  const cv::Size size_;
  std::shared_ptr<const engine::PhoneLayout> phone_;
  cv::Size render_;
  cv::Rect area_;   // where items are laid and pushed in (layout_area)
  cv::Mat screen_;  // the render-size frame when the phone frame is on
  cv::Mat rgb_;     // a whole frame, or a band of one, before its conversion to yuv420p
  ItemSource source_;

  // Prepared items of the plan last drawn, by item index; a turning page beside its item.
  const FramePlan* cached_plan_ = nullptr;
  struct Cached {
    size_t index;
    engine::Page page;
    bool has_turning = false;
    engine::Page turning;
  };
  std::vector<Cached> cached_;
  // The page pixels of the camera item last drawn.
  const FramePlan* pixels_plan_ = nullptr;
  size_t pixels_index_ = 0;
  PagePixels pixels_;
};

}  // namespace video
