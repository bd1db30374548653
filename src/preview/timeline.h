#pragma once
/// The player's timeline: the whole video as a strip, with the position, the time, and a mark
/// where each card and page begins. Plain data over a frame plan; no pixels, no Tk.
#include <cstdint>
#include <string>
#include <vector>

#include "video/frame_assembler.h"

namespace preview {

/// One item's start on a strip of a given width.
struct TimelineMark {
  size_t item = 0;        ///< index into the plan's items
  int frame = 0;          ///< the item's first frame
  double x = 0;           ///< where it is on the strip, 0 ≤ x < width
  bool card = false;      ///< a title or closing card, not a page
  bool labelled = false;  ///< its name is written beside the mark
};

/// Keys of the player: one frame back or on, the previous or next item's start, the ends.
enum class TimelineKey { Left, Right, PageUp, PageDown, Home, End };

class Timeline {
 public:
  /// An empty timeline (no plan yet): one frame, no marks.
  Timeline() = default;
  Timeline(const video::FramePlan& plan, int fps);

  int total_frames() const { return total_; }
  int fps() const { return fps_; }
  size_t items() const { return starts_.size(); }
  const std::string& name(size_t item) const { return names_[item]; }
  /// The item on screen at `frame` (during a turn: the item turned from).
  size_t item_at(int frame) const;
  /// The first frame of `item` (0 for an empty timeline).
  int start_of(size_t item) const { return item < starts_.size() ? starts_[item] : 0; }

  /// The sound's clock in sample frames at video::SAMPLE_RATE. Frame k begins at sample
  /// first_sample(k), the first at or after k/fps seconds; frame_at_sample gives the frame a
  /// sample falls in (0 before the start, total_frames() or more past the end). Exact: a
  /// clock at a frame's first sample is at that frame, never one before.
  int64_t first_sample(int frame) const;
  int frame_at_sample(int64_t sample) const;

  /// "0:03.2 / 0:14.0": the start of `frame` and the video's length, in tenths of a second
  /// (cut, not rounded, so that the position never reads past the length).
  std::string time_label(int frame) const;

  /// Strip geometry: frame k spans [x_of(k), x_of(k + 1)) of a strip `width` pixels wide.
  double x_of(int frame, int width) const;
  /// The frame under pixel column `x` (clamped to the strip).
  int frame_at_x(double x, int width) const;

  /// The marks to draw on a strip `width` pixels wide. A mark is dropped where it would come
  /// closer than `min_gap` pixels to the one kept before it, and a label needs `label_px`
  /// pixels to the next labelled mark: with hundreds of pages, every 2nd, 5th, 10th, 20th, 50th…
  /// page keeps its mark or label, so the ones left stay evenly spread. Cards are always marked.
  std::vector<TimelineMark> marks(int width, double min_gap = 3, double label_px = 44) const;

  /// The frame a key moves `frame` to. PageUp goes to the start of the item on screen, or to
  /// the previous item's start when already there.
  int step(int frame, TimelineKey key) const;

 private:
  int total_ = 1;
  int fps_ = 30;
  std::vector<int> starts_;
  std::vector<std::string> names_;
  std::vector<bool> cards_;
};

/// "m:ss.d" for a number of tenths of a second ("h:mm:ss.d" from an hour on).
std::string tenths_text(long long tenths);

}  // namespace preview
