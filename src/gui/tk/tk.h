#pragma once
/// A small C++ layer over one embedded Tcl/Tk 8.6 interpreter.
///
/// Every call is made word by word (Tcl_EvalObjv): a word is one Tcl_Obj and is never parsed as
/// script, so user text (folder names, card texts, URLs) can go anywhere as data. C++ callables
/// become Tcl commands; no exception ever crosses Tcl's C frames (it becomes a Tcl error, and
/// in a binding or timer a background error printed on standard error). Text read back is
/// valid UTF-8, characters outside the BMP included.
///
/// Only the thread that created the interpreter may touch it.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace tk {

/// A failed Tcl call; what() is Tcl's message.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One counted reference to a Tcl_Obj.
class Obj {
 public:
  Obj() = default;
  explicit Obj(Tcl_Obj* o);  ///< takes a new reference
  Obj(std::string_view text);
  Obj(const char* text) : Obj(std::string_view(text)) {}
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(int value);
  Obj(double value);
  ~Obj();
  Obj(const Obj& o);
  Obj& operator=(const Obj& o);
  Obj(Obj&& o) noexcept : obj_(o.obj_) { o.obj_ = nullptr; }
  Obj& operator=(Obj&& o) noexcept;

  Tcl_Obj* get() const { return obj_; }
  /// The value as UTF-8 (non-BMP characters as 4-byte sequences).
  std::string str() const;

 private:
  Tcl_Obj* obj_ = nullptr;
};

/// A Tcl list built from words: list({"cmd", path, 3}) is one word that, run as a command
/// (for example as a -command option), calls cmd with those arguments, unparsed.
Obj list(std::initializer_list<Obj> words);
Obj list(const std::vector<Obj>& words);
Obj list_of(const std::vector<std::string>& items);

/// The arguments a command received (without the command name).
using Args = std::vector<std::string>;
/// A command body; returns true to answer TCL_BREAK (a binding stops the event there).
using Handler = std::function<bool(const Args&)>;

/// Tcl text as valid UTF-8: Tcl 8.6 hands characters outside the BMP back as surrogate pairs
/// once a string has had a Unicode form; these become 4-byte UTF-8 again.
std::string utf8_from_tcl(std::string_view text);

class Interp {
 public:
  /// Creates the interpreter and loads Tcl and Tk (needs a display); the application and its
  /// window class take their names from app_name. Throws TclError.
  explicit Interp(const std::string& app_name = "vemidrak");
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return ip_; }

  /// Runs one command, word by word, at global level; returns its result. Throws TclError.
  std::string call(std::initializer_list<Obj> words);
  std::string call(const std::vector<Obj>& words);
  /// As call, but a failure returns false (and the result text is left in *result if given).
  bool try_call(std::initializer_list<Obj> words, std::string* result = nullptr);
  /// The result of call as a list of texts.
  std::vector<std::string> call_list(std::initializer_list<Obj> words);
  /// Runs a fixed script written in the program (never user text). Throws TclError.
  std::string eval(std::string_view script);

  /// Makes `fn` the Tcl command `name` (replacing one of that name).
  void command(const std::string& name, Handler fn);
  void command(const std::string& name, std::function<void(const Args&)> fn);
  /// A command with a fresh unique name; returns the name.
  std::string callback(std::function<void(const Args&)> fn);
  std::string callback_with_break(Handler fn);

  /// Global variables.
  void set(const std::string& var, const Obj& value);
  std::string get(const std::string& var);
  bool exists(const std::string& var);
  /// Calls fn after every write to the global variable (the variable need not exist yet).
  void on_write(const std::string& var, std::function<void()> fn);

  /// A one-shot timer; returns its id (never 0). Errors in fn go to standard error.
  uint64_t after(int ms, std::function<void()> fn);
  /// Cancels a pending timer; an id that already ran or is 0 is ignored.
  void cancel(uint64_t id);
  bool pending(uint64_t id) const { return timers_.count(id) != 0; }

  /// Handles every pending event and idle callback (like `update`).
  void update();
  /// Handles one event, waiting for it when wait is true; returns whether one was handled.
  bool do_one_event(bool wait);
  /// True while the main window exists.
  bool has_main_window() const;
  /// Runs the event loop until the main window is destroyed.
  void main_loop();

  /// Reports a failure that cannot be returned to a caller (on standard error).
  void report(const std::string& message);

  struct Timer;

 private:
  Tcl_Interp* ip_ = nullptr;
  uint64_t next_timer_ = 1;
  uint64_t next_cmd_ = 1;
  std::map<uint64_t, std::unique_ptr<Timer>> timers_;
  std::vector<std::unique_ptr<std::function<void()>>> traces_;
  friend void run_timer(void*);
};

}  // namespace tk
