#pragma once
/// The job runner part of the window: the progress bar, the run, stop and open buttons and the
/// status line; the build thread and the message queue it reports through; the background scan
/// of the installed Japanese fonts, which reports through the same queue.
///
/// Worker threads talk to the window only through the queue and the cancel flag; the queue is
/// read on the Tk thread every 100 ms.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "form/summary.h"
#include "gui/kit.h"
#include "typeset/fonts.h"
#include "video/build.h"

namespace gui {

/// A message from a worker thread to the window.
struct Message {
  enum class Kind {
    Progress,  ///< a build's progress: done of total frames, text
    Done,      ///< a build finished: text is the video's path
    Stopped,   ///< a build ended on the cancel flag
    Failed,    ///< a build failed: text is the message
    Fonts,     ///< the font scan's result (empty when it failed)
  };
  Kind kind = Kind::Progress;
  int64_t done = 0;
  int64_t total = 0;
  std::string text;
  std::vector<typeset::FontEntry> fonts;
  std::string loudness;  ///< Done: the loudness line (video::loudness_line); may be empty
  std::string cover;     ///< Done: the cover picture written beside the video; empty: none
};

/// A first-in first-out queue shared by the worker threads and the window.
class MessageQueue {
 public:
  void push(Message m);
  std::optional<Message> pop();

 private:
  std::mutex mu_;
  std::deque<Message> items_;  // guarded by mu_
};

/// What the window shares with its worker threads. Each thread holds it, so it outlives a
/// window that closes while a build or the font scan is still running.
struct WorkerChannel {
  MessageQueue q;
  std::atomic<bool> cancel{false};    ///< set by the stop button or by closing; read by the build
  std::atomic<bool> building{false};  ///< true from the start of a build until it has reported
};

/// Makes a video on the build thread: video::build_video, or a test's stand-in.
using BuildVideo =
    std::function<video::BuildResult(const video::PageList&, const video::Options&,
                                     const video::Progress&, const std::atomic<bool>*)>;

/// What the runner asks of the rest of the window, and its seams.
struct RunnerHooks {
  /// The options and pages of a build and their check at depth Files (AppConfig::find_ffmpeg);
  /// throws base::InputError with the user's message.
  std::function<form::Selected()> job;
  /// Saves the settings (just before a build starts).
  std::function<void()> save;
  /// The font scan's result.
  std::function<void(const std::vector<typeset::FontEntry>&)> fonts;
  /// Seams; unset: the real ones (see AppConfig).
  std::function<std::vector<typeset::FontEntry>()> list_fonts;
  std::function<void(const std::vector<std::string>&)> open_command;
  BuildVideo build_video;
};

class Runner {
 public:
  Runner(Kit& kit, RunnerHooks hooks);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  /// The progress bar, the buttons and the status line.
  void build(const std::string& footer);
  /// Starts reading the queue every 100 ms.
  void start_polling();
  bool polling() const { return ip_.pending(poll_timer_); }
  /// Starts the scan of the installed Japanese fonts on a thread of its own.
  void scan_fonts();

  bool building() const { return channel_->building; }
  const std::shared_ptr<WorkerChannel>& channel() const { return channel_; }

  /// The user changed the job: a failure's status line gives way to "待機中".
  void inputs_changed();
  /// A notice for the user in the status line.
  void show_status(const std::string& text);

  /// The window is asked to close: true when it may. During a build the user is asked first;
  /// "yes" sets the cancel flag.
  bool may_close();
  /// The window closes: stops reading the queue, gives a cancelled build a moment to end, then
  /// ends whatever it still runs (its encoder, its temporary files).
  void close();

 private:
  void start();
  void stop();
  void reveal();
  void poll();
  void handle(const Message& m);
  /// The run button's state back to idle (run enabled, stop disabled).
  void finish_ui();
  /// The status line of a finished build: the cover picture's name and the loudness with it.
  static std::string done_text(const Message& m);
  /// Waits at most `limit` for the build thread to end; true when it has ended.
  bool wait_for_build(std::chrono::milliseconds limit);
  /// A warning dialog titled "確認".
  void warn_dialog(const std::string& message);

  Kit& kit_;
  tk::Interp& ip_;
  const std::string& root;
  RunnerHooks hooks_;
  std::shared_ptr<WorkerChannel> channel_ = std::make_shared<WorkerChannel>();
  std::thread worker_;
  std::string last_video_;
  uint64_t poll_timer_ = 0;
  bool failed_ = false;  ///< the status line says the last build failed
  std::string bar_, run_button_, stop_button_, open_button_, status_;
};

}  // namespace gui
