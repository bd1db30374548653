#pragma once
/// Wheel and touchpad scrolling for list and text widgets and for the settings panels (a canvas
/// holding a frame). Under Tk 8.6 the X11 wheel arrives as <Button-4>/<Button-5>, taken here as
/// one notch each (delta ±120); "<TouchpadScroll>" exists only in Tk 9 and is bound only when
/// Tk knows it.
#include <string>
#include <utility>

namespace tk {
class Interp;
}

namespace gui::scrolling {

/// Precise-scroll pixels that make one scroll unit.
inline constexpr int SCROLL_PX_PER_LINE = 10;

/// Lines a list or text widget scrolls for one wheel delta (negative = up): −delta/40 rounded
/// half to even when |delta| ≥ 40, else one line against the delta's sign.
int wheel_lines(int delta);
/// Units a panel scrolls for one wheel delta: on Windows −delta/120 truncated, elsewhere one
/// unit against the delta's sign; never 0 for a non-zero delta.
int panel_step(int delta, const std::string& windowing_system);

/// Whether this Tk delivers "<TouchpadScroll>".
bool has_touchpad_event(tk::Interp& ip);
/// (horizontal, vertical) pixels of a touchpad event's delta; (0, 0) when they cannot be had.
std::pair<int, int> precise_deltas(tk::Interp& ip, const std::string& delta);

/// Binds the wheel (and touchpad) of every Listbox and Text. Once, after the root exists.
void install(tk::Interp& ip);
/// Panel scrolling for `canvas` holding the frame `inner`, active while the pointer is over
/// `region` (the canvas when empty).
void attach_canvas_scroll(tk::Interp& ip, const std::string& canvas, const std::string& inner,
                          const std::string& region = "");

}  // namespace gui::scrolling
