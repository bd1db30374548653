#pragma once
/// The desktop window: one App built inside the Tk main window. App builds the shell (title,
/// header, notebook, right panel, footer) and wires its parts together; each part owns its
/// widgets and state:
///   Sources     the "📁 素材" tab and the summary lines (sources.h)
///   Settings    the option tabs, card texts and fonts, the settings file (settings.h)
///   PageSounds  the per-page sound editor of the "🔊 音" tab (page_sounds.h)
///   Preview     the transition chooser, the picture and its play button (preview.h)
///   Player      the whole video with its timeline, beside the preview (player.h)
///   Runner      the build thread, the font scan and the footer (runner.h)
/// The parts build with one Kit (kit.h), which also holds the names of the widgets (names.h).
///
/// Everything here runs on the Tk thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/form.h"
#include "form/summary.h"
#include "gui/kit.h"
#include "gui/page_sounds.h"
#include "gui/player.h"
#include "gui/preview.h"
#include "gui/runner.h"
#include "gui/settings.h"
#include "gui/sources.h"
#include "gui/tk/tk.h"
#include "typeset/fonts.h"
#include "video/build.h"

namespace gui {

/// How the window is set up; the defaults are those of the application.
struct AppConfig {
  std::filesystem::path settings_file;  ///< empty: settings_path()
  /// Sources the application was opened with ("open with" from the file manager). When either
  /// is set, the given ones are chosen and switched on and the others switched off, over what
  /// the settings file says; the rest of the file still applies.
  std::string open_folder, open_pdf;
  /// Paths it was also given that are neither a folder nor a PDF file (or do not exist): the
  /// window says in its status line that it did not open them.
  std::vector<std::string> unopened;
  int theme_scale = 0;
  /// Whether vertical card text is available; unset: ask the frame engine.
  std::optional<bool> can_vertical;
  /// Seams for the tests; unset: the real ones.
  /// Finds the encoder (video::find_ffmpeg).
  std::function<std::optional<std::string>()> find_ffmpeg;
  /// Lists the installed Japanese fonts (typeset::list_japanese_fonts); may throw.
  std::function<std::vector<typeset::FontEntry>()> list_fonts;
  /// Starts the file manager with this command line, without waiting for it.
  std::function<void(const std::vector<std::string>&)> open_command;
  /// Makes the video on the build thread (video::build_video).
  BuildVideo build_video;
};

class App {
 public:
  /// Builds the whole window inside the interpreter's main window, loads the settings and
  /// starts the timers.
  explicit App(tk::Interp& ip, AppConfig config = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// The window manager's close request: during a build the user is asked first; then the
  /// settings are saved and the window goes.
  void on_close();

  /// The Tk paths of the named widgets.
  const Names& names() const { return kit_.names; }
  /// The form as the window holds it now (variables, card texts, per-page sounds, fonts).
  form::Form form() const;
  /// The options and pages a build would use now; throws base::InputError with the user's
  /// message.
  form::Selected selected();
  bool build_running() const { return runner_.building(); }
  /// What the window shares with its build thread (outlives the window).
  const std::shared_ptr<WorkerChannel>& channel() const { return runner_.channel(); }
  /// A summary refresh is waiting for the changes to settle.
  bool refresh_pending() const { return ip_.pending(refresh_timer_); }
  /// The player of the whole video (for the window tests).
  Player& player() { return player_; }
  /// The queue of the worker threads is being read.
  bool polling() const { return runner_.polling(); }

 private:
  void build();
  std::string tab(const std::string& notebook, const std::string& title);
  void build_right(const std::string& panel);
  /// Gives the list in a tab's scrollable panel the rows the tab has free below its content
  /// (from MIN_LIST_ROWS to MAX_LIST_ROWS), whenever the tab or its content changes size.
  void grow_with_free_height(const std::string& part, const std::string& list);
  static constexpr int MIN_LIST_ROWS = 2, MAX_LIST_ROWS = 40;
  /// Applies the enabling rules to the widgets.
  void sync();
  /// sync, then a summary refresh once the changes have settled.
  void changed();
  void refresh();
  void load_settings();
  void save_settings();

  tk::Interp& ip_;
  AppConfig config_;
  Kit kit_;
  const std::string& root_;
  Settings settings_;
  Sources sources_;
  PageSounds page_sounds_;
  Preview preview_;
  Player player_;
  Runner runner_;
  std::string notebook_;
  uint64_t refresh_timer_ = 0;
  std::string pages_folder_;  ///< the last folder whose pages were read
  uint64_t fit_timer_ = 0;    ///< the sound list's rows follow the tab's height
  bool closed_ = false;
};

/// The desktop application's entry: opens the window and runs the event loop until it is
/// closed. Returns the process exit status.
int run_window(AppConfig config = {});

}  // namespace gui
