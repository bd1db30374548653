/*
 * Turns wheel and touchpad events into view scrolling. install binds the Listbox and Text classes
 * once. Each such widget then scrolls itself when its content overflows, and leftover touchpad
 * pixels for all of them are kept in one map. attach_canvas_scroll binds a panel's handlers on the
 * "all" tag while the pointer is inside its region and clears them when the pointer leaves, so any
 * widget under the pointer then drives that panel.
 */
#include "gui/scrolling.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "gui/tk/tk.h"

namespace gui::scrolling {

namespace {

// Truncates toward zero, so "2.7" gives 2 and "-120" gives -120. Unparsable text, NaN, infinity or
// a magnitude above 1e9 gives 0, which keeps the cast to int in range.
int to_int(const std::string& s) {
  char* end = nullptr;
  const double x = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(x) || std::fabs(x) > 1e9) return 0;
  return static_cast<int>(x);
}

// The widget shows only part of its content along the axis ("xview" or "yview").
bool can_scroll(tk::Interp& ip, const std::string& w, const char* axis) {
  // A view of "0.0 1.0" shows everything and gives false, while "0.2 0.6" gives true. A failing
  // call, or a reply that is not two items, also gives false.
  std::vector<std::string> view;
  try {
    view = ip.call_list({w, axis});
  } catch (const tk::TclError&) {
    return false;
  }
  if (view.size() != 2) return false;
  const double first = std::strtod(view[0].c_str(), nullptr);
  const double last = std::strtod(view[1].c_str(), nullptr);
  return !(first <= 0.0 && last >= 1.0);
}

// Touchpad pixels not yet turned into units, per list or text widget (never emptied).
std::map<std::string, std::pair<int, int>>& accumulators() {
  // Keyed by widget path: first holds horizontal pixels and second vertical, and being static they
  // carry over from one event to the next.
  static std::map<std::string, std::pair<int, int>> acc;
  return acc;
}

// Moves `acc` by `delta` and returns the whole units it now holds (taken off it).
int take_units(int& acc, int delta) {
  // The remainder keeps the sign of the sum. With 10 pixels a unit, 7 plus 15 gives 22, so 2 units
  // with 2 left; -3 plus -9 gives -12, so -1 unit with -2 left.
  acc += delta;
  const int n = acc / SCROLL_PX_PER_LINE;  // truncates toward zero
  acc -= n * SCROLL_PX_PER_LINE;
  return n;
}

const char* const WHEEL_EVENTS[] = {"<MouseWheel>", "<Button-4>", "<Button-5>"};

}  // namespace

// nearbyint rounds half to even under the default rounding mode, so 100 (2.5) and 60 (1.5) both
// give -2, while 120 gives -3.
int wheel_lines(int delta) {
  if (std::abs(delta) >= 40) return -static_cast<int>(std::nearbyint(delta / 40.0));
  return delta > 0 ? -1 : 1;
}

// On win32 integer division truncates: 240 gives -2, but 60 gives 0, which the fallback turns into
// -1. Elsewhere the size is ignored, so 1200 gives -1 just as 120 does.
int panel_step(int delta, const std::string& windowing_system) {
  int step = 0;
  if (windowing_system == "win32")
    step = -(delta / 120);
  else
    step = delta > 0 ? -1 : 1;
  if (step == 0) step = delta > 0 ? -1 : 1;
  return step;
}

// The probe binds on the tag VkProbe rather than on a widget or class, and a successful probe is
// removed again by binding the empty script.
bool has_touchpad_event(tk::Interp& ip) {
  // An empty script is accepted for any event name; a real one is checked.
  const bool known = ip.try_call({"bind", "VkProbe", "<TouchpadScroll>", "#"});
  if (known) ip.try_call({"bind", "VkProbe", "<TouchpadScroll>", ""});
  return known;
}

// The %D text goes through to_int before it reaches tk::PreciseScrollDeltas.
std::pair<int, int> precise_deltas(tk::Interp& ip, const std::string& delta) {
  try {
    const auto v = ip.call_list({"tk::PreciseScrollDeltas", to_int(delta)});
    if (v.size() == 2) return {to_int(v[0]), to_int(v[1])};
  } catch (const tk::TclError&) {
  }
  return {0, 0};
}

void install(tk::Interp& ip) {
  const std::string wheel = ip.callback_with_break([&ip](const tk::Args& a) {
    if (a.size() < 2) return false;
    const int delta = to_int(a[1]);
    if (delta == 0 || !can_scroll(ip, a[0], "yview")) return false;  // the panel may take it
    ip.call({a[0], "yview", "scroll", wheel_lines(delta), "units"});
    return true;
  });
  for (const char* cls : {"Listbox", "Text"}) {
    ip.call({"bind", cls, "<MouseWheel>", wheel + " %W %D"});
    ip.call({"bind", cls, "<Button-4>", wheel + " %W 120"});
    ip.call({"bind", cls, "<Button-5>", wheel + " %W -120"});
  }
  if (!has_touchpad_event(ip)) return;
  const std::string touch = ip.callback_with_break([&ip](const tk::Args& a) {
    if (a.size() < 2) return false;
    const auto [dx, dy] = precise_deltas(ip, a[1]);
    // operator[] starts a widget seen for the first time at (0, 0).
    auto& acc = accumulators()[a[0]];
    bool handled = false;
    // Each axis is checked on its own. The event counts as handled when either axis can scroll,
    // even before the gathered pixels make a whole unit, and units are applied with the opposite
    // sign.
    if (dy != 0 && can_scroll(ip, a[0], "yview")) {
      if (const int n = take_units(acc.second, dy)) ip.call({a[0], "yview", "scroll", -n, "units"});
      handled = true;
    }
    if (dx != 0 && can_scroll(ip, a[0], "xview")) {
      if (const int n = take_units(acc.first, dx)) ip.call({a[0], "xview", "scroll", -n, "units"});
      handled = true;
    }
    return handled;
  });
  for (const char* cls : {"Listbox", "Text"})
    ip.call({"bind", cls, "<TouchpadScroll>", touch + " %W %D"});
}

void attach_canvas_scroll(tk::Interp& ip, const std::string& canvas, const std::string& inner,
                          const std::string& region_in) {
  const std::string region = region_in.empty() ? canvas : region_in;
  // Both heights are read at each event, so a resized canvas or frame needs no rebinding.
  const auto needed = [&ip, canvas, inner] {
    return std::stoi(ip.call({"winfo", "reqheight", inner})) >
           std::stoi(ip.call({"winfo", "height", canvas}));
  };
  const std::string system = ip.call({"tk", "windowingsystem"});
  const std::string wheel = ip.callback([&ip, canvas, needed, system](const tk::Args& a) {
    const int delta = a.empty() ? 0 : to_int(a[0]);
    if (delta == 0 || !needed()) return;
    ip.call({canvas, "yview", "scroll", panel_step(delta, system), "units"});
  });
  const bool touchpad = has_touchpad_event(ip);
  // One vertical counter per panel, shared by every call of the touch callback; no horizontal
  // pixels are gathered here.
  auto acc = std::make_shared<int>(0);
  const std::string touch = ip.callback([&ip, canvas, needed, acc](const tk::Args& a) {
    if (a.empty() || !needed()) return;
    const int n = take_units(*acc, precise_deltas(ip, a[0]).second);
    if (n != 0) ip.call({canvas, "yview", "scroll", -n, "units"});
  });
  // bind without a leading "+" replaces whatever the "all" tag held, so the panel entered last
  // owns the wheel.
  const std::string enter = ip.callback([&ip, wheel, touch, touchpad](const tk::Args&) {
    ip.call({"bind", "all", "<MouseWheel>", wheel + " %D"});
    ip.call({"bind", "all", "<Button-4>", wheel + " 120"});
    ip.call({"bind", "all", "<Button-5>", wheel + " -120"});
    if (touchpad) ip.call({"bind", "all", "<TouchpadScroll>", touch + " %D"});
  });
  const std::string leave = ip.callback([&ip, touchpad](const tk::Args& a) {
    // Moving onto the panel's own content is not leaving it.
    if (!a.empty() && a[0] == "NotifyInferior") return;
    for (const char* ev : WHEEL_EVENTS) ip.call({"bind", "all", ev, ""});
    if (touchpad) ip.call({"bind", "all", "<TouchpadScroll>", ""});
  });
  // The "+" keeps the region's existing Enter and Leave bindings, and %d passes the crossing
  // detail that leave checks.
  ip.call({"bind", region, "<Enter>", "+" + enter});
  ip.call({"bind", region, "<Leave>", "+" + leave + " %d"});
}

}  // namespace gui::scrolling
