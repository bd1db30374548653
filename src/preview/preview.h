#pragma once
/// The live preview: one page turn of the video as it will look, drawn by the frame assembler
/// at half the output size. Prepared pages are kept in a small cache so that moving the position
/// only redraws the turn itself. Display-free: the result is an RGB picture that the window
/// hands to its photo.
#include <map>
#include <opencv2/core.hpp>
#include <string>

#include "engine/page.h"
#include "form/transitions.h"
#include "preview/item_key.h"
#include "video/frame_assembler.h"
#include "video/options.h"

namespace preview {

using form::Transition;
using video::FrameItem;

/// Prepared items by their key (preview/item_key.h). Holds at most 13
/// entries: a new entry that would make it larger empties it first. Main-thread only.
class PreviewCache {
 public:
  /// The item prepared at W×H with the options' look, from the cache when it is there.
  const engine::Page& page(const FrameItem& item, int W, int H, const video::Options& o);
  /// The page item as it looks at the end of its hold (pushed in by 1 + zoom), kept beside
  /// the prepared page: it does not change while the position moves.
  const engine::Page& zoomed(const FrameItem& item, int W, int H, const video::Options& o);
  bool contains(const FrameItem& item, int W, int H, const video::Options& o) const {
    return cache_.count(item_key(item, W, H, o)) != 0;
  }
  /// Prepares an item without the cache; safe on any thread.
  static engine::Page prepare(const FrameItem& item, int W, int H, const video::Options& o);
  /// Stores an item prepared elsewhere (by prepare) under its key.
  const engine::Page& put(const FrameItem& item, int W, int H, const video::Options& o,
                          engine::Page p);
  size_t size() const { return cache_.size(); }
  /// Number of items prepared so far (for tests and benchmarks).
  int prepared() const { return prepared_; }
  void clear() {
    cache_.clear();
    zoomed_.clear();
  }

  static constexpr size_t MAX_ENTRIES = 13;

 private:
  std::map<ItemKey, engine::Page> cache_;
  std::map<std::pair<ItemKey, double>, engine::Page> zoomed_;
  int prepared_ = 0;
};

/// The size the preview renders at: half the output size (integer division).
cv::Size preview_size(const video::Options& o);

/// The preview picture of a transition at linear position t (0–1): page A zoomed as at the end
/// of its hold, the turn drawn with flip parameters from a generator seeded with 1 and no bias (so
/// a transition always shows the same motion), set into the phone frame when that is on. At half
/// the output size, RGB. Throws on any failure (unreadable page, damaged PDF, ...).
cv::Mat render_preview(const Transition& tr, double t, const video::Options& o,
                       PreviewCache& cache);

/// Shows where the platform's interface covers the picture: the covered areas of `rgb` (any size
/// of the frame's shape, the preview's or a player's picture) tinted half-transparent and the
/// uncovered rectangle outlined. Only for display: the video is never drawn with it.
void draw_covered_areas(cv::Mat& rgb, video::Platform platform);

/// The picture scaled (bicubic) to fit a box of max(80, area − 4) on each side, at least 1×1,
/// and never larger than a Tk photo can show.
cv::Mat fit_preview(const cv::Mat& img, int area_w, int area_h);

/// Playing the preview: the position advances by PLAY_STEP every PLAY_INTERVAL_MS after each
/// render, from 0 to 1 (23 pictures).
inline constexpr double PLAY_STEP = 0.045;
inline constexpr int PLAY_INTERVAL_MS = 30;
/// The position after one play step, limited to 1, and whether the play has ended.
struct PlayStep {
  double position;
  bool done;
};
PlayStep play_step(double position);

/// Delay of the preview's redraw after a change.
inline constexpr int PREVIEW_DELAY_MS = 90;

/// The largest side handed to the display.
inline constexpr int MAX_PHOTO_SIDE = 8192;

}  // namespace preview
