#include "gui/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "form/settings.h"
#include "gui/tk/tk.h"

namespace gui {

Control::Control(tk::Interp& ip, std::string path, std::string var, std::function<void()> command)
    : ip_(ip),
      path_(std::move(path)),
      var_(std::move(var)),
      command_(std::move(command)),
      scale_(pixel_scale(ip)) {}

double Control::px(double design) const { return design * scale_; }

void Control::set_enabled(bool ok) {
  enabled_ = ok;
  // A disabled control is left out of the Tab order.
  ip_.call({path_, "configure", "-cursor", ok ? "hand2" : "arrow", "-takefocus", ok ? 1 : 0});
  if (!ok && ip_.call({"focus"}) == path_) ip_.call({"focus", "."});
  draw();
}

bool Control::focused() { return ip_.call({"focus"}) == path_; }

void Control::listen(const std::vector<std::pair<const char*, std::function<void()>>>& keys) {
  const std::string redraw = ip_.callback([this](const tk::Args&) { draw(); });
  ip_.call({"bind", path_, "<FocusIn>", redraw});
  ip_.call({"bind", path_, "<FocusOut>", redraw});
  for (const auto& [key, fn] : keys) {
    ip_.call({"bind", path_, key, ip_.callback_with_break([this, fn = fn](const tk::Args&) {
                if (enabled_) fn();
                return true;
              })});
  }
}

Toggle::Toggle(tk::Interp& ip, const std::string& path, const std::string& var,
               std::function<void()> command, const char* bg)
    : Control(ip, path, var, std::move(command)) {
  const int ring = static_cast<int>(px(RING));
  ip.call({"canvas", path, "-width", static_cast<int>(px(W)) + 2 * ring, "-height",
           static_cast<int>(px(H)) + 2 * ring, "-background", bg, "-highlightthickness", 0,
           "-borderwidth", 0, "-cursor", "hand2", "-takefocus", 1});
  const std::string click = ip.callback([this](const tk::Args&) {
    if (enabled_) flip();
  });
  ip.call({"bind", path, "<Button-1>", click});
  listen({{"<Key-space>", [this] { flip(); }},
          {"<Key-Return>", [this] { flip(); }},
          {"<Key-KP_Enter>", [this] { flip(); }}});
  ip.on_write(var, [this] { draw(); });
  draw();
}

void Toggle::flip() {
  ip_.set(var_, on() ? 0 : 1);
  if (command_) command_();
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
  // The design's drawing on a 44 × 24 grid, scaled, inside a margin that holds the focus ring.
  const double m = px(RING);
  const auto X = [&](double x) { return m + px(x); };
  const double w = W, h = H;
  ip_.call({path_, "delete", "all"});
  if (focused()) {
    // A pill along the canvas's edge, the margin's panel colour between it and the track.
    const double t = std::max(1.0, px(2));
    const double cw = px(W) + 2 * m, ch = px(H) + 2 * m;
    const double lo = t / 2, r = (ch - t) / 2;
    ip_.call({path_, "create", "line", lo + r, lo, cw - lo - r, lo, "-fill", ACCENT, "-width", t});
    ip_.call({path_, "create", "line", lo + r, ch - lo, cw - lo - r, ch - lo, "-fill", ACCENT,
              "-width", t});
    ip_.call({path_, "create", "arc", lo, lo, lo + 2 * r, ch - lo, "-start", 90, "-extent", 180,
              "-style", "arc", "-outline", ACCENT, "-width", t});
    ip_.call({path_, "create", "arc", cw - lo - 2 * r, lo, cw - lo, ch - lo, "-start", -90,
              "-extent", 180, "-style", "arc", "-outline", ACCENT, "-width", t});
  }
  ip_.call(
      {path_, "create", "oval", X(1), X(1), X(h - 1), X(h - 1), "-fill", track, "-outline", track});
  ip_.call({path_, "create", "oval", X(w - h + 1), X(1), X(w - 1), X(h - 1), "-fill", track,
            "-outline", track});
  ip_.call({path_, "create", "rectangle", X(h / 2), X(1), X(w - h / 2), X(h - 1), "-fill", track,
            "-outline", track});
  const double x = is_on ? w - h + 3 : 3;
  ip_.call({path_, "create", "oval", X(x), X(3), X(x + h - 6), X(h - 3), "-fill",
            enabled_ ? "white" : KNOB_DISABLED, "-outline", ""});
}

Slider::Slider(tk::Interp& ip, const std::string& path, const std::string& var, double lo,
               double hi, int length, std::function<void()> command, const char* bg)
    : Control(ip, path, var, std::move(command)), lo_(lo), hi_(hi), length_(length) {
  ip.call({"canvas", path, "-width", static_cast<int>(px(length)), "-height",
           static_cast<int>(px(H)), "-background", bg, "-highlightthickness", 0, "-borderwidth", 0,
           "-cursor", "hand2", "-takefocus", 1});
  const std::string redraw = ip.callback([this](const tk::Args&) { draw(); });
  const std::string press = ip.callback([this](const tk::Args& a) {
    if (!a.empty()) this->press(std::atoi(a[0].c_str()));
  });
  ip.call({"bind", path, "<Configure>", redraw});
  ip.call({"bind", path, "<Button-1>", press + " %x"});
  ip.call({"bind", path, "<B1-Motion>", press + " %x"});
  // The arrow keys move the knob a twentieth of the range; Home and End go to the ends.
  const double step = (hi - lo) / 20;
  listen({{"<Key-Left>", [this, step] { key_to(value() - step); }},
          {"<Key-Down>", [this, step] { key_to(value() - step); }},
          {"<Key-Right>", [this, step] { key_to(value() + step); }},
          {"<Key-Up>", [this, step] { key_to(value() + step); }},
          {"<Key-Home>", [this] { key_to(lo_); }},
          {"<Key-End>", [this] { key_to(hi_); }}});
  ip.on_write(var, [this] { draw(); });
}

void Slider::key_to(double v) {
  // Rounded to the step, so that repeated keys land on even values.
  const double step = (hi_ - lo_) / 20;
  v = lo_ + std::round((std::clamp(v, lo_, hi_) - lo_) / step) * step;
  ip_.set(var_, v);
  if (command_) command_();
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
  const double pad = px(PAD);
  const double span = std::max(1.0, width() - 2 * pad);
  const double v = std::clamp(value(), lo_, hi_);
  return pad + span * (v - lo_) / (hi_ - lo_);
}

void Slider::press(int x) {
  if (!enabled_) return;
  const double pad = px(PAD);
  const double r = std::clamp((x - pad) / std::max(1.0, width() - 2 * pad), 0.0, 1.0);
  ip_.set(var_, lo_ + r * (hi_ - lo_));
  if (command_) command_();
}

void Slider::draw() {
  if (ip_.call({"winfo", "exists", path_}) != "1") return;
  const int w = width();
  const double x = knob_x();
  const double pad = px(PAD), mid = px(12);
  const char* fill = enabled_ ? ACCENT : TRACK_DISABLED_ON;
  ip_.call({path_, "delete", "all"});
  if (focused()) {
    // A ring around the knob, a line of the panel's colour away from it.
    const double r = px(11), t = std::max(1.0, px(1.5));
    ip_.call(
        {path_, "create", "oval", x - r, mid - r, x + r, mid + r, "-outline", ACCENT, "-width", t});
  }
  ip_.call({path_, "create", "line", pad, mid, w - pad, mid, "-fill", LINE, "-width", px(4),
            "-capstyle", "round"});
  ip_.call({path_, "create", "line", pad, mid, x, mid, "-fill", fill, "-width", px(4), "-capstyle",
            "round"});
  ip_.call({path_, "create", "oval", x - px(8), px(4), x + px(8), px(20), "-fill",
            enabled_ ? "white" : KNOB_DISABLED, "-outline", fill, "-width", px(2)});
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
