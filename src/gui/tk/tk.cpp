#include "gui/tk/tk.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>

namespace tk {

// ---- Obj ----

Obj::Obj(Tcl_Obj* o) : obj_(o) {
  if (obj_) Tcl_IncrRefCount(obj_);
}
Obj::Obj(std::string_view text)
    : Obj(Tcl_NewStringObj(text.data(), static_cast<int>(text.size()))) {}
Obj::Obj(int value) : Obj(Tcl_NewIntObj(value)) {}
Obj::Obj(double value) : Obj(Tcl_NewDoubleObj(value)) {}
Obj::~Obj() {
  if (obj_) Tcl_DecrRefCount(obj_);
}
Obj::Obj(const Obj& o) : Obj(o.obj_) {}
Obj& Obj::operator=(const Obj& o) {
  if (this != &o) {
    Obj copy(o);
    std::swap(obj_, copy.obj_);
  }
  return *this;
}
Obj& Obj::operator=(Obj&& o) noexcept {
  std::swap(obj_, o.obj_);
  return *this;
}

std::string Obj::str() const {
  if (!obj_) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(obj_, &len);
  return utf8_from_tcl(std::string_view(s, static_cast<size_t>(len)));
}

Obj list(std::initializer_list<Obj> words) { return list(std::vector<Obj>(words)); }

Obj list(const std::vector<Obj>& words) {
  Obj l(Tcl_NewListObj(0, nullptr));
  for (const Obj& w : words) Tcl_ListObjAppendElement(nullptr, l.get(), w.get());
  return l;
}

Obj list_of(const std::vector<std::string>& items) {
  std::vector<Obj> words(items.begin(), items.end());
  return list(words);
}

std::string utf8_from_tcl(std::string_view text) {
  // Plain ASCII and well-formed text without surrogates come back as they are.
  bool plain = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC0 || c == 0xED) {  // modified-UTF-8 NUL or a surrogate half
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
  Tcl_DString ds;
  Tcl_UtfToExternalDString(utf8, text.data(), static_cast<int>(text.size()), &ds);
  std::string out(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
  Tcl_DStringFree(&ds);
  Tcl_FreeEncoding(utf8);
  return out;
}

// ---- commands ----

namespace {

struct Command {
  Handler fn;
};

int run_command(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
  try {
    Args args;
    args.reserve(static_cast<size_t>(objc > 0 ? objc - 1 : 0));
    for (int i = 1; i < objc; ++i) {
      int len = 0;
      const char* s = Tcl_GetStringFromObj(objv[i], &len);
      args.push_back(utf8_from_tcl(std::string_view(s, static_cast<size_t>(len))));
    }
    const bool stop = static_cast<Command*>(cd)->fn(args);
    Tcl_ResetResult(ip);
    return stop ? TCL_BREAK : TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(ip, Tcl_NewStringObj(e.what(), -1));
  } catch (...) {
    Tcl_SetObjResult(ip, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  return TCL_ERROR;
}

void delete_command(ClientData cd) { delete static_cast<Command*>(cd); }

char* on_trace(ClientData cd, Tcl_Interp* ip, const char*, const char*, int flags) {
  if (flags & TCL_INTERP_DESTROYED) return nullptr;
  try {
    (*static_cast<std::function<void()>*>(cd))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vemidrak: %s\n", e.what());
  } catch (...) {
  }
  (void)ip;
  return nullptr;
}

}  // namespace

struct Interp::Timer {
  Interp* owner;
  uint64_t id;
  std::function<void()> fn;
  Tcl_TimerToken token = nullptr;
};

void run_timer(void* cd) {
  auto* t = static_cast<Interp::Timer*>(cd);
  Interp* owner = t->owner;
  auto node = owner->timers_.extract(t->id);  // keeps the timer alive while it runs
  try {
    t->fn();
  } catch (const std::exception& e) {
    owner->report(e.what());
  } catch (...) {
    owner->report("unknown C++ exception in a timer");
  }
}

// ---- Interp ----

Interp::Interp(const std::string& app_name) {
  static bool found = false;
  if (!found) {
    Tcl_FindExecutable(nullptr);
    found = true;
  }
  // File names, the environment and child processes in UTF-8 whatever the locale says.
  Tcl_SetSystemEncoding(nullptr, "utf-8");
  ip_ = Tcl_CreateInterp();
  Tcl_Eval(ip_, "namespace eval ::vk {}");
  // Tk names the application and its window class after argv0 ("vemidrak" → "Vemidrak").
  Tcl_SetVar2(ip_, "argv0", nullptr, app_name.c_str(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2(ip_, "argv", nullptr, "", TCL_GLOBAL_ONLY);
  Tcl_SetVar2(ip_, "argc", nullptr, "0", TCL_GLOBAL_ONLY);
  if (Tcl_Init(ip_) != TCL_OK || Tk_Init(ip_) != TCL_OK) {
    std::string message = Tcl_GetStringResult(ip_);
    Tcl_DeleteInterp(ip_);
    ip_ = nullptr;
    throw TclError(message);
  }
  // A failed binding or timer script goes to standard error: Tk's own report is a modal
  // dialog that can hang the window (and any dialog open at the time).
  command("::vk::bgerror",
          [this](const Args& a) { report(a.empty() ? "background error" : a[0]); });
  call({"interp", "bgerror", "", "::vk::bgerror"});
}

Interp::~Interp() {
  for (auto& [id, t] : timers_) Tcl_DeleteTimerHandler(t->token);
  timers_.clear();
  if (!ip_) return;
  if (has_main_window()) try_call({"destroy", "."});
  Tcl_DeleteInterp(ip_);
  // Deleting the interpreter only marks it; let its pending work finish before the C++ side
  // (traces, commands) goes away.
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS)) {
  }
}

std::string Interp::call(std::initializer_list<Obj> words) { return call(std::vector<Obj>(words)); }

std::string Interp::call(const std::vector<Obj>& words) {
  std::vector<Tcl_Obj*> v;
  v.reserve(words.size());
  for (const Obj& w : words) v.push_back(w.get());
  const int rc = Tcl_EvalObjv(ip_, static_cast<int>(v.size()), v.data(), TCL_EVAL_GLOBAL);
  std::string result = Obj(Tcl_GetObjResult(ip_)).str();
  if (rc != TCL_OK) throw TclError(result);
  return result;
}

bool Interp::try_call(std::initializer_list<Obj> words, std::string* result) {
  try {
    std::string r = call(words);
    if (result) *result = std::move(r);
    return true;
  } catch (const TclError& e) {
    if (result) *result = e.what();
    return false;
  }
}

std::vector<std::string> Interp::call_list(std::initializer_list<Obj> words) {
  call(words);
  Obj res(Tcl_GetObjResult(ip_));
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(ip_, res.get(), &n, &items) != TCL_OK)
    throw TclError(Obj(Tcl_GetObjResult(ip_)).str());
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Obj(items[i]).str());
  return out;
}

std::string Interp::eval(std::string_view script) {
  Obj s(script);
  const int rc = Tcl_EvalObjEx(ip_, s.get(), TCL_EVAL_GLOBAL);
  std::string result = Obj(Tcl_GetObjResult(ip_)).str();
  if (rc != TCL_OK) throw TclError(result);
  return result;
}

void Interp::command(const std::string& name, Handler fn) {
  Tcl_CreateObjCommand(ip_, name.c_str(), run_command, new Command{std::move(fn)}, delete_command);
}

void Interp::command(const std::string& name, std::function<void(const Args&)> fn) {
  command(name, Handler([fn = std::move(fn)](const Args& a) {
            fn(a);
            return false;
          }));
}

std::string Interp::callback(std::function<void(const Args&)> fn) {
  std::string name = "::vk::cb" + std::to_string(next_cmd_++);
  command(name, std::move(fn));
  return name;
}

std::string Interp::callback_with_break(Handler fn) {
  std::string name = "::vk::cb" + std::to_string(next_cmd_++);
  command(name, std::move(fn));
  return name;
}

void Interp::set(const std::string& var, const Obj& value) {
  if (!Tcl_SetVar2Ex(ip_, var.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
    throw TclError(Tcl_GetStringResult(ip_));
}

std::string Interp::get(const std::string& var) {
  Tcl_Obj* o = Tcl_GetVar2Ex(ip_, var.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (!o) throw TclError(Tcl_GetStringResult(ip_));
  return Obj(o).str();
}

bool Interp::exists(const std::string& var) {
  return Tcl_GetVar2Ex(ip_, var.c_str(), nullptr, TCL_GLOBAL_ONLY) != nullptr;
}

void Interp::on_write(const std::string& var, std::function<void()> fn) {
  traces_.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
  Tcl_TraceVar2(ip_, var.c_str(), nullptr, TCL_TRACE_WRITES | TCL_GLOBAL_ONLY, on_trace,
                traces_.back().get());
}

uint64_t Interp::after(int ms, std::function<void()> fn) {
  const uint64_t id = next_timer_++;
  auto t = std::make_unique<Timer>(Timer{this, id, std::move(fn)});
  t->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, run_timer, t.get());
  timers_.emplace(id, std::move(t));
  return id;
}

void Interp::cancel(uint64_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Tcl_DeleteTimerHandler(it->second->token);
  timers_.erase(it);
}

void Interp::update() {
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS)) {
  }
}

bool Interp::do_one_event(bool wait) {
  return Tcl_DoOneEvent(TCL_ALL_EVENTS | (wait ? 0 : TCL_DONT_WAIT)) != 0;
}

bool Interp::has_main_window() const { return Tk_GetNumMainWindows() > 0; }

void Interp::main_loop() {
  while (has_main_window()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void Interp::report(const std::string& message) {
  std::fprintf(stderr, "vemidrak: %s\n", message.c_str());
}

}  // namespace tk
