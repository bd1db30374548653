#pragma once
/// The player part of the window: the whole video at preview size with its timeline (a strip
/// with the position, the time and a mark where each card and page begins), played at the
/// video's frame rate. The preview library draws the frames (preview/player_frames.h) and
/// keeps the timeline (preview/timeline.h); this part owns the widgets, the photo and the
/// timers. Tk thread only; the frames' own worker never touches Tk.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/subprocess.h"
#include "form/summary.h"
#include "gui/kit.h"
#include "preview/player_frames.h"
#include "preview/sound_out.h"
#include "preview/timeline.h"

namespace gui {

class Player {
 public:
  explicit Player(Kit& kit);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  /// The strip, the play row and the picture, in `parent`.
  void build(const std::string& parent);
  /// A summary that is ready: the plan of its pages and options is played from now on, at the
  /// same moment as before where the video is long enough.
  void show(const form::Summary& s);
  /// No source: nothing to play.
  void clear();
  /// The form is invalid: playing stops and the picture stays, dimmed, until the next show().
  void mark_stale();
  /// Stops playing and the timers, and ends the frames' worker.
  void close();

  /// Shows frame `frame` (clamped to the video); playing goes on from there.
  void seek(int frame);
  /// A key of the strip (arrows, Page Up/Down, Home/End).
  void key(preview::TimelineKey k);
  /// 「▶」 and Space: plays from the position, or stops.
  void toggle_play();

  /// One frame put on the picture while playing, with the clock the pictures follow read at
  /// that moment: the sound's when it plays, else the steady clock.
  struct ShownWhilePlaying {
    int frame = 0;
    int64_t sample = 0;  ///< the clock, in sample frames at video::SAMPLE_RATE
    bool sound = false;  ///< the clock was the sound's
    int64_t chosen = 0;  ///< the clock when the frame was chosen (at most `sample`)
  };
  /// The play log keeps the frames of the last play, at most this many (the newest).
  static constexpr size_t PLAY_LOG_MAX = 1800;

  // For the window tests.
  int position() const { return position_; }
  /// The frame now on the picture (-1 before the first).
  int shown() const { return shown_; }
  bool playing() const { return playing_; }
  const preview::Timeline& timeline() const { return timeline_; }
  const std::string& strip() const { return strip_; }
  const std::string& play_button() const { return play_button_; }
  const std::string& time_label() const { return time_; }
  const std::string& picture() const { return picture_; }
  /// The line saying which keys the player takes while it has the focus.
  const std::string& key_hint() const { return hint_; }
  const std::string& item_label() const { return item_; }
  /// The small window with the name under the pointer, and its text.
  const std::string& tooltip() const { return tip_; }
  const std::string& tooltip_label() const { return tip_label_; }
  const std::deque<ShownWhilePlaying>& play_log() const { return play_log_; }
  /// The sound track of the plan on show is made (play takes it at its next look at the clock).
  bool sound_ready() const;
  /// The sound's clock in sample frames (-1 without a device) and the device's step.
  int64_t sound_position() const;
  int sound_buffer_frames() const;
  /// Items the frames of the plan on show prepared (not those taken over from the last plan).
  int items_prepared() { return frames_ ? frames_->prepared() : 0; }

 private:
  void draw_strip();
  void move_cursor();
  /// The tooltip for the pointer at (x, y) on the strip, and its end.
  void show_tip(double x, double y);
  void hide_tip();
  void show_frame();
  void tick();
  void stop();
  int strip_width();
  /// Starts making the sound track of the plan on show in the background (the old track plays
  /// until the new one is ready).
  void make_track(const form::Summary& s);
  /// The clock while playing, in sample frames: the sound's when there is a track and a
  /// device, else the steady clock.
  int64_t play_sample();
  int64_t steady_sample() const;
  /// The device, opened when first needed; false (said once in the status line) without one.
  bool open_sound();
  /// The steady clock goes on from the start of `frame` now.
  void rebase(int frame);
  void log_shown();

  /// What the track thread hands over (GUARDED_BY mu): the newest finished track.
  struct TrackSlot {
    std::mutex mu;
    std::shared_ptr<const preview::SoundTrack> ready;
    int generation = 0;
  };
  std::shared_ptr<TrackSlot> slot_ = std::make_shared<TrackSlot>();
  /// A track being made on its own thread. Its children (ffmpeg) end at stop(), when a newer
  /// plan wants a track or the player closes; the thread then ends without handing anything over.
  struct TrackJob {
    std::thread thread;
    std::shared_ptr<base::ChildGroup> children = std::make_shared<base::ChildGroup>();
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  std::vector<TrackJob> track_jobs_;
  /// Stops every track being made (their ffmpeg is killed) and joins the threads that have
  /// ended; the others end a moment later and are joined at the next call or at close().
  void abandon_tracks();
  /// Frames of earlier plans: each worker ends after the page it is on; they are let go once it
  /// has, and close() waits for the rest. The window thread never waits for a page here.
  std::vector<std::unique_ptr<preview::PlayerFrames>> retired_;
  void retire_frames();
  int generation_ = 0;
  std::shared_ptr<const preview::SoundTrack> track_;
  std::unique_ptr<preview::SoundOut> sound_;
  bool sound_noted_ = false;
  bool sound_playing_ = false;

  Kit& kit_;
  tk::Interp& ip_;
  std::string strip_, play_button_, time_, item_, holder_, picture_, photo_, tip_, tip_label_,
      hint_;
  std::optional<std::pair<double, double>> hover_;  // the pointer on the strip while it is there
  std::shared_ptr<const video::FramePlan> plan_;
  std::unique_ptr<preview::PlayerFrames> frames_;
  preview::Timeline timeline_;
  video::Options options_;
  int position_ = 0;
  int shown_ = -1;
  cv::Mat frame_;
  bool playing_ = false;
  bool stale_ = false;  ///< the picture belongs to a form that is no longer valid
  std::chrono::steady_clock::time_point play_start_;
  int play_from_ = 0;
  uint64_t timer_ = 0;
  std::deque<ShownWhilePlaying> play_log_;
  int64_t chosen_sample_ = 0;  // the clock the last look chose its frame by
};

}  // namespace gui
