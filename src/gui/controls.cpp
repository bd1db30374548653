#include "gui/controls.h"

#include <algorithm>
#include <cstdlib>

#include "form/settings.h"
#include "gui/tk/tk.h"

namespace gui {

void Control::set_enabled(bool ok) {
  enabled_ = ok;
  ip_.call({path_, "configure", "-cursor", ok ? "hand2" : "arrow"});
  draw();
}

Toggle::Toggle(tk::Interp& ip, const std::string& path, const std::string& var,
               std::function<void()> command, const char* bg)
    : Control(ip, path, var, std::move(command)) {
  ip.call({"canvas", path, "-width", W, "-height", H, "-background", bg, "-highlightthickness", 0,
           "-borderwidth", 0, "-cursor", "hand2"});
  const std::string click = ip.callback([this](const tk::Args&) {
    if (!enabled_) return;
    ip_.set(var_, on() ? 0 : 1);
    if (command_) command_();
  });
  ip.call({"bind", path, "<Button-1>", click});
  ip.on_write(var, [this] { draw(); });
  draw();
}

bool Toggle::on() {
  if (!ip_.exists(var_)) return false;
  return form::parse_bool(ip_.get(var_)).value_or(false);
}

void Toggle::draw() {
  if (ip_.call({"winfo", "exists", path_}) != "1") return;
  const bool is_on = on();
  const char* track =
      enabled_ ? (is_on ? ACCENT : TRACK_OFF) : (is_on ? TRACK_DISABLED_ON : TRACK_DISABLED_OFF);
  const int h = H;
  ip_.call({path_, "delete", "all"});
  ip_.call({path_, "create", "oval", 1, 1, h - 1, h - 1, "-fill", track, "-outline", track});
  ip_.call(
      {path_, "create", "oval", W - h + 1, 1, W - 1, h - 1, "-fill", track, "-outline", track});
  ip_.call({path_, "create", "rectangle", h / 2, 1, W - h / 2, h - 1, "-fill", track, "-outline",
            track});
  const int x = is_on ? W - h + 3 : 3;
  ip_.call({path_, "create", "oval", x, 3, x + h - 6, h - 3, "-fill",
            enabled_ ? "white" : KNOB_DISABLED, "-outline", ""});
}

Slider::Slider(tk::Interp& ip, const std::string& path, const std::string& var, double lo,
               double hi, int length, std::function<void()> command, const char* bg)
    : Control(ip, path, var, std::move(command)), lo_(lo), hi_(hi), length_(length) {
  ip.call({"canvas", path, "-width", length, "-height", H, "-background", bg, "-highlightthickness",
           0, "-borderwidth", 0, "-cursor", "hand2"});
  const std::string redraw = ip.callback([this](const tk::Args&) { draw(); });
  const std::string press = ip.callback([this](const tk::Args& a) {
    if (!a.empty()) this->press(std::atoi(a[0].c_str()));
  });
  ip.call({"bind", path, "<Configure>", redraw});
  ip.call({"bind", path, "<Button-1>", press + " %x"});
  ip.call({"bind", path, "<B1-Motion>", press + " %x"});
  ip.on_write(var, [this] { draw(); });
}

double Slider::value() {
  if (!ip_.exists(var_)) return lo_;
  const std::string s = ip_.get(var_);
  char* end = nullptr;
  const double x = std::strtod(s.c_str(), &end);
  return end == s.c_str() ? lo_ : x;
}

int Slider::width() {
  const int actual = std::atoi(ip_.call({"winfo", "width", path_}).c_str());
  const int configured = std::atoi(ip_.call({path_, "cget", "-width"}).c_str());
  return std::max(actual, configured);
}

double Slider::knob_x() {
  const int span = std::max(1, width() - 2 * PAD);
  const double v = std::clamp(value(), lo_, hi_);
  return PAD + span * (v - lo_) / (hi_ - lo_);
}

void Slider::press(int x) {
  if (!enabled_) return;
  const double r =
      std::clamp(static_cast<double>(x - PAD) / std::max(1, width() - 2 * PAD), 0.0, 1.0);
  ip_.set(var_, lo_ + r * (hi_ - lo_));
  if (command_) command_();
}

void Slider::draw() {
  if (ip_.call({"winfo", "exists", path_}) != "1") return;
  const int w = width();
  const double x = knob_x();
  const char* fill = enabled_ ? ACCENT : TRACK_DISABLED_ON;
  ip_.call({path_, "delete", "all"});
  ip_.call({path_, "create", "line", PAD, 12, w - PAD, 12, "-fill", LINE, "-width", 4, "-capstyle",
            "round"});
  ip_.call(
      {path_, "create", "line", PAD, 12, x, 12, "-fill", fill, "-width", 4, "-capstyle", "round"});
  ip_.call({path_, "create", "oval", x - 8, 4, x + 8, 20, "-fill",
            enabled_ ? "white" : KNOB_DISABLED, "-outline", fill, "-width", 2});
}

Toggle& Controls::add_toggle(std::unique_ptr<Toggle> t) {
  Toggle& ref = *t;
  controls_[t->path()] = std::move(t);
  return ref;
}

Slider& Controls::add_slider(std::unique_ptr<Slider> s) {
  Slider& ref = *s;
  controls_[s->path()] = std::move(s);
  return ref;
}

Control* Controls::find(const std::string& path) const {
  auto it = controls_.find(path);
  return it == controls_.end() ? nullptr : it->second.get();
}

Toggle* Controls::toggle(const std::string& path) const {
  return dynamic_cast<Toggle*>(find(path));
}

Slider* Controls::slider(const std::string& path) const {
  return dynamic_cast<Slider*>(find(path));
}

void set_enabled(tk::Interp& ip, const Controls& controls, const std::string& widget, bool ok) {
  if (Control* c = controls.find(widget)) {
    c->set_enabled(ok);
    return;
  }
  const std::string cls = ip.call({"winfo", "class", widget});
  if (cls == "Text") {
    ip.call({widget, "configure", "-state", ok ? "normal" : "disabled", "-foreground",
             ok ? TEXT : DIM});
  } else if (cls != "TFrame" && cls != "TSeparator") {
    ip.try_call({widget, "state", ok ? "!disabled" : "disabled"});  // classic widgets: no states
  }
  for (const std::string& child : ip.call_list({"winfo", "children", widget}))
    set_enabled(ip, controls, child, ok);
}

std::string make_text(tk::Interp& ip, const std::string& path, int height,
                      const std::string& font) {
  std::vector<tk::Obj> w = {"text",
                            path,
                            "-height",
                            height,
                            "-background",
                            FIELD,
                            "-foreground",
                            TEXT,
                            "-insertbackground",
                            TEXT,
                            "-relief",
                            "flat",
                            "-borderwidth",
                            0,
                            "-wrap",
                            "word",
                            "-highlightthickness",
                            1,
                            "-highlightbackground",
                            LINE,
                            "-highlightcolor",
                            ACCENT,
                            "-padx",
                            8,
                            "-pady",
                            6,
                            "-selectbackground",
                            ACCENT,
                            "-selectforeground",
                            "white",
                            "-inactiveselectbackground",
                            ACCENT};
  if (!font.empty()) {
    w.emplace_back("-font");
    w.emplace_back(font);
  }
  ip.call(w);
  return path;
}

}  // namespace gui
