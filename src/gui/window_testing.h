#pragma once
/// Test support for the window: a private X server, and driving the real App through its
/// interpreter as a user would: form values through their variables, widgets found by their
/// names, buttons invoked, texts and states read back, dialogs answered by Tcl procedures that
/// stand in for Tk's. Only the tests include this.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gui/app.h"
#include "gui/names.h"
#include "gui/tk/tk.h"

namespace gui::testing {

/// An Xvfb of its own on a free display number (chosen by the server: -displayfd), so tests
/// can run side by side. Tk keeps its display connections until the process ends, so a server
/// must outlive every interpreter that used it.
class Xvfb {
 public:
  explicit Xvfb(int width = 1920, int height = 1080) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

/// Pumps events for about `ms` milliseconds.
inline void pump(tk::Interp& ip, int ms = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    ip.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  ip.update();
}

/// Handles events one at a time until `pred` holds or `seconds` have passed; returns whether it
/// held. Tests wait for what they expect with this rather than for a fixed time, which a loaded
/// machine or a sanitizer build (the window runs several times slower there) can outlast. `pred`
/// is asked after every event, so a timer the awaited event started has not run yet.
template <typename Pred>
bool pump_until(tk::Interp& ip, Pred pred, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!ip.do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

/// How many times longer the window takes in this build: 1, or 10 in the sanitizer builds. A
/// test's allowance for time (a frame's lateness, the moment a close takes) is multiplied by
/// it, so the release build checks the figure itself and the sanitizer builds check the threads.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double SLOWER = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr double SLOWER = 10;
#else
inline constexpr double SLOWER = 1;
#endif
#else
inline constexpr double SLOWER = 1;
#endif

/// A left click at (x, y) inside widget w, as the X server would deliver it.
inline void click(tk::Interp& ip, const std::string& w, int x = 5, int y = 5) {
  ip.call({"event", "generate", w, "<ButtonPress-1>", "-x", x, "-y", y});
  ip.call({"event", "generate", w, "<ButtonRelease-1>", "-x", x, "-y", y});
  ip.update();
}

/// Moves the pointer to the middle of w (crossing events included).
inline void hover(tk::Interp& ip, const std::string& w) {
  const int x =
      std::stoi(ip.call({"winfo", "rootx", w})) + std::stoi(ip.call({"winfo", "width", w})) / 2;
  const int y =
      std::stoi(ip.call({"winfo", "rooty", w})) + std::stoi(ip.call({"winfo", "height", w})) / 2;
  ip.call({"event", "generate", ".", "<Motion>", "-warp", 1, "-x",
           x - std::stoi(ip.call({"winfo", "rootx", "."})), "-y",
           y - std::stoi(ip.call({"winfo", "rooty", "."}))});
  pump(ip, 30);
}

/// Writes the window (without window-manager decoration) as a PNG.
inline bool screenshot(tk::Interp& ip, const std::string& png) {
  ip.call({"raise", "."});
  ip.call({"update"});
  const std::string id = ip.call({"winfo", "id", "."});
  const std::string cmd = "xwd -silent -id " + id + " | convert xwd:- '" + png + "'";
  return std::system(cmd.c_str()) == 0;  // NOLINT(concurrency-mt-unsafe): the test's own thread
}

/// Writes the screen where the window is as a PNG, with whatever small windows of its own
/// (a tooltip) lie over it as they are stacked: a capture of the window alone shows them black
/// (Xvfb keeps no backing store).
inline bool screenshot_screen(tk::Interp& ip, const std::string& png) {
  ip.call({"update"});
  auto at = [&](const char* what) { return ip.call({"winfo", what, "."}); };
  const std::string crop = at("width") + "x" + at("height") + "+" + at("rootx") + "+" + at("rooty");
  const std::string cmd =
      "xwd -silent -root | convert xwd:- -crop " + crop + " +repage '" + png + "'";
  return std::system(cmd.c_str()) == 0;  // NOLINT(concurrency-mt-unsafe): the test's own thread
}

/// One dialog as it was called: its command and options.
struct Dialog {
  std::string kind;
  std::map<std::string, std::string> opt;
};

/// Drives one window by the names of its widgets. A test's window fixture derives from it and
/// says where its interpreter and App are.
class Driving {
 public:
  virtual ~Driving() = default;

  const std::string& path(Name n) { return window().names()[n]; }
  const std::string& path(form::Widget w) { return window().names()[w]; }
  static const std::string& path(const std::string& w) { return w; }

  /// A form value as its variable holds it; setting it is what typing or choosing does.
  std::string get(const std::string& key) { return interp().get(vars::form(key)); }
  void set(const std::string& key, const std::string& value) {
    interp().set(vars::form(key), value);
  }

  template <typename Id>
  std::string text(const Id& w) {
    return interp().call({path(w), "cget", "-text"});
  }
  template <typename Id>
  std::string style(const Id& w) {
    return interp().call({path(w), "cget", "-style"});
  }
  template <typename Id>
  bool disabled(const Id& w) {
    return interp().call({path(w), "instate", "disabled"}) == "1";
  }
  /// Packed (not forgotten by the enabling rules).
  template <typename Id>
  bool shown(const Id& w) {
    return interp().call({"winfo", "manager", path(w)}) == "pack";
  }
  template <typename Id>
  void invoke(const Id& button) {
    interp().call({path(button), "invoke"});
    interp().update();
  }
  template <typename Id>
  int geo(const char* what, const Id& w) {
    return std::stoi(interp().call({"winfo", what, path(w)}));
  }

  /// A multi-line text field's contents without the newline Tk keeps at the end.
  std::string field_text(Name field) {
    std::string s = interp().call({path(field), "get", "1.0", "end"});
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  /// Replaces a multi-line text field's contents, also while the field is disabled.
  void type_text(Name field, const std::string& text) {
    const std::string w = path(field);
    const std::string state = interp().call({w, "cget", "-state"});
    interp().call({w, "configure", "-state", "normal"});
    interp().call({w, "delete", "1.0", "end"});
    interp().call({w, "insert", "1.0", text});
    interp().call({w, "configure", "-state", state});
  }

  /// The scrollable panel (inner frame) and the canvas of the i-th tab.
  std::string tab_panel(int i) {
    const std::string canvas = tab_canvas(i);
    return interp().call(
        {canvas, "itemcget", interp().call_list({canvas, "find", "all"}).at(0), "-window"});
  }
  std::string tab_canvas(int i) {
    const std::string page = interp().call_list({path(Name::Notebook), "tabs"}).at(size_t(i));
    return interp().call_list({"winfo", "children", page}).at(0);
  }
  void select_tab(int i) { interp().call({path(Name::Notebook), "select", i}); }

  /// Selects row i of a list box as a click would.
  void select_row(Name list, int i) {
    const std::string w = path(list);
    interp().call({w, "selection", "clear", 0, "end"});
    interp().call({w, "selection", "set", i});
    interp().call({"event", "generate", w, "<<ListboxSelect>>"});
    interp().update();
  }

  /// Replaces Tk's dialogs by procedures that log their arguments and give the queued answers
  /// ("" once they run out: a cancelled dialog).
  void stub_dialogs() {
    interp().eval(R"(
      set ::dlg {}
      set ::answers {}
      proc ::stub_answer {kind args} {
        lappend ::dlg [list $kind {*}$args]
        if {[llength $::answers] == 0} { return "" }
        set a [lindex $::answers 0]
        set ::answers [lrange $::answers 1 end]
        return $a
      }
      proc tk_messageBox {args} { stub_answer tk_messageBox {*}$args }
      proc tk_chooseDirectory {args} { stub_answer tk_chooseDirectory {*}$args }
      proc tk_getOpenFile {args} { stub_answer tk_getOpenFile {*}$args }
      proc tk_getSaveFile {args} { stub_answer tk_getSaveFile {*}$args }
    )");
  }
  /// The answers of the next dialogs, in order.
  void answers(const std::vector<std::string>& a) {
    std::vector<tk::Obj> words(a.begin(), a.end());
    interp().set("::answers", tk::list(words));
  }
  /// The dialogs called since the last look, oldest first.
  std::vector<Dialog> dialogs() {
    std::vector<Dialog> out;
    for (const std::string& call : interp().call_list({"set", "::dlg"})) {
      const std::vector<std::string> words = interp().call_list({"lrange", call, 0, "end"});
      Dialog d{words.at(0), {}};
      for (size_t i = 1; i + 1 < words.size(); i += 2) d.opt[words[i]] = words[i + 1];
      out.push_back(std::move(d));
    }
    interp().set("::dlg", "");
    return out;
  }

 protected:
  virtual tk::Interp& interp() = 0;
  virtual const App& window() = 0;
};

/// Drives a window that a test holds itself.
class Driver : public Driving {
 public:
  Driver(tk::Interp& ip, const App& app) : ip_(ip), app_(app) {}

 protected:
  tk::Interp& interp() override { return ip_; }
  const App& window() override { return app_; }

 private:
  tk::Interp& ip_;
  const App& app_;
};

}  // namespace gui::testing
