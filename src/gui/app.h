#pragma once
/// The desktop window: one App built inside the Tk main window. Its members are split into
/// files by concern: app.cpp (shell, settings file), layout.cpp (window layout, scrollable
/// tabs, control kit, right panel, footer), tabs_*.cpp (the seven tabs).
///
/// Everything here runs on the Tk thread. Worker threads talk to the window only through the
/// message queue `q` and the cancel flag.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "form/form.h"
#include "form/summary.h"
#include "gui/controls.h"
#include "gui/settings.h"
#include "gui/theme.h"
#include "gui/tk/tk.h"
#include "preview/preview.h"
#include "typeset/fonts.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace gui {

/// A message from a worker thread to the window.
struct Message {
  enum class Kind {
    Prog,     ///< a build's progress: done of total frames, text
    Done,     ///< a build finished: text is the video's path
    Stopped,  ///< a build ended on the cancel flag
    Err,      ///< a build failed: text is the message
    Fonts,    ///< the font scan's result (empty when it failed)
  };
  Kind kind = Kind::Prog;
  int64_t done = 0;
  int64_t total = 0;
  std::string text;
  std::vector<typeset::FontEntry> fonts;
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

/// How the window is set up; the defaults are those of the application.
struct AppConfig {
  std::filesystem::path settings_file;  ///< empty: settings_path()
  /// Sources the application was opened with ("open with" from the file manager). When either
  /// is set, the given ones are chosen and switched on and the others switched off, over what
  /// the settings file says; the rest of the file still applies.
  std::string open_folder, open_pdf;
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
};

class App {
 public:
  /// Builds the whole window inside the interpreter's main window, loads the settings and
  /// starts the timers.
  explicit App(tk::Interp& ip, AppConfig config = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- shell and settings file (app.cpp) ----
  void load_settings();
  void save_settings();
  /// The window manager's close request.
  void on_close();
  /// The Tcl variable that holds a form key.
  const std::string& var(const std::string& key) const { return v.at(key); }
  /// A card text field's contents without the final newline the widget adds.
  std::string card_text(const std::string& text_widget);
  void set_card_text(const std::string& text_widget, const std::string& text);
  bool build_running() const { return channel->building; }

  // ---- seams filled by the form, preview, runner and per-page sound editor ----
  void sync();
  void changed();
  void refresh();
  void poll();
  void handle(const Message& m);
  void scan_fonts();
  void start();
  void stop();
  void reveal();
  void play();
  void on_scrub();
  void schedule_preview();
  void render_preview();
  void pick_folder();
  void pick_pdf();
  void pick_bgm();
  void pick_sfx();
  void pick_voice();
  void pick_card_image(const std::string& card);
  void pick_out();

  // ---- form logic and summary (form.cpp) ----
  /// The form as the variables, card texts and editor hold it now.
  form::Form read_form();
  void scan(const form::Form& f);
  void set_cand(const std::string& text);
  /// The options and pages of a build; throws base::InputError with the user's message.
  form::Selected selected();
  void voice_info();
  /// Sets a label's text and, when given, its style.
  void set_label(const std::string& w, const std::string& text, const char* style = nullptr);

  // ---- preview (preview.cpp) ----
  void stop_play();
  void play_step();
  void show_text(const std::string& text);

  // ---- window state ----
  tk::Interp& ip;
  const std::string root = ".";
  Fonts fonts;
  std::map<std::string, std::string> v;  ///< form key → Tcl variable
  std::shared_ptr<WorkerChannel> channel = std::make_shared<WorkerChannel>();
  std::thread worker;
  std::string last_out;
  video::PageList pages, pdf_pages;
  std::optional<std::pair<std::string, std::string>> scanned;
  uint64_t after_id = 0, prev_after_id = 0, play_after_id = 0, poll_id = 0;
  std::map<std::string, video::PageSfx> page_sfx;
  std::vector<std::string> ps_rows;
  bool ps_loading = false;
  std::map<std::string, std::pair<std::string, int>> font_map;
  std::vector<std::string> font_names;  ///< font_map's names in chooser order
  bool can_v = false;
  bool playing = false;
  std::optional<video::Options> opts;
  std::filesystem::path settings_file;
  Controls controls;
  std::optional<form::Scan> scan_state;  ///< the folder and PDF as last read
  std::vector<form::Transition> trans;   ///< the preview's transitions
  preview::PreviewCache cache;
  std::string photo;  ///< the Tk photo image on show ("" before the first picture)
  std::string play_cmd, stop_cmd;

  // ---- widgets (paths) ----
  std::string nb, voice_tab_id;
  std::vector<std::string> tab_frames, tab_canvases;  ///< per tab: inner frame, canvas
  std::string box_dir, box_pdf, lbl_found, lbl_pdf, lbl_cand, box_sel, cand_before;
  std::string e_count, box_count, e_start, rnd_box, rb_seq, rb_rnd, e_sec, e_total, flip_box;
  std::string lbl_len, lbl_info, lbl_warn, lbl_pages, cmb_trans, trans_var, btn_play, sc_t, t_var,
      holder, lbl_prev;
  std::string bar, btn_run, btn_stop, btn_open, lbl_status;
  std::string intro_box, outro_box, t_intro, t_outro;
  std::map<std::string, std::string> card_text_box, card_file_box;  ///< by card
  std::string font_box, cmb_font, lbl_fonts, lbl_glyph, rb_vert, lbl_vert_warn, e_csize;
  std::string lbl_voice, voice_box, door_box, sfx_box, phone_box;
  std::string ps_frame;  ///< where the per-page sound editor goes
  std::string ps_list, ps_box;
  std::string ps_file, ps_vol, ps_full, ps_auto_full;  ///< the editor's variables

  // ---- job runner (runner.cpp) ----
  /// The run button's state back to idle (run enabled, stop disabled).
  void finish_ui();
  /// Installs a font list in the card font chooser.
  void set_fonts(const std::vector<typeset::FontEntry>& found);
  /// Waits at most `limit` for the build thread to end; true when it has ended.
  bool wait_for_build(std::chrono::milliseconds limit);
  /// A warning dialog titled "確認".
  void warn_dialog(const std::string& message);

  // ---- per-page sound editor (page_sounds.cpp) ----
  void build_page_sounds(const std::string& f);
  /// Rebuilds the list from the chosen pages (every successful summary refresh).
  void ps_fill(const video::PageList& chosen);
  void ps_pick();
  /// The label of the selected row, or "" when none is selected.
  std::string ps_selected();
  void ps_edit();
  void ps_pick_file();
  void ps_clear();
  void ps_auto();

  // ---- layout and control kit (layout.cpp) ----
  void build();
  std::string tab(const std::string& notebook, const std::string& title);
  std::string sec(const std::string& parent, const std::string& text);
  std::string row(const std::string& parent, int indent = 0);
  std::string hint(const std::string& parent, const std::string& text, int indent = 0);
  std::string spin(const std::string& parent, const std::string& variable, double low, double high,
                   double step, int width = 6);
  std::string seg(const std::string& parent, const std::string& text, const std::string& variable,
                  const std::string& value, std::function<void()> command = {}, int width = 0,
                  std::pair<int, int> gaps = {0, 0});
  std::string switch_row(const std::string& parent, const std::string& variable,
                         const std::string& text, std::function<void()> command = {});
  std::string picker(const std::string& parent, const std::string& variable,
                     std::function<void()> browse);
  void build_right(const std::string& panel);
  void build_foot(const std::string& frame);

  // ---- tabs (tabs_*.cpp) ----
  void tab_source(const std::string& f);
  void tab_timing(const std::string& f);
  void card_block(const std::string& f, const std::string& title, const std::string& switch_text,
                  const std::string& card);
  void tab_cards(const std::string& f);
  void tab_font(const std::string& f);
  void tab_audio(const std::string& f);
  void tab_voice(const std::string& f);
  void tab_output(const std::string& f);

  // ---- widget helpers ----
  /// A new unique child path of parent.
  std::string child(const std::string& parent);
  /// Creates a widget of `type` under parent with the options; returns its path.
  std::string make(const char* type, const std::string& parent,
                   std::initializer_list<tk::Obj> options);
  /// pack path with the options.
  void pack(const std::string& path, std::initializer_list<tk::Obj> options);
  /// A Tcl command that runs fn.
  std::string cmd(std::function<void()> fn);

 private:
  void create_variables();
  void place_window();
  AppConfig config_;
  uint64_t next_id_ = 0;
  bool closed_ = false;
};

/// The per-page volume typed in the editor: the number cut toward zero and limited to 0–300;
/// 100 for text that is no number.
int ps_volume(const std::string& text);

/// The desktop application's entry: opens the window and runs the event loop until it is
/// closed. Returns the process exit status.
int run_window(AppConfig config = {});

}  // namespace gui
