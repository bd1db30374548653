#pragma once
/// The screen the window opens on: the part of it that windows may use, how much larger than
/// designed Tk draws its fonts there, and the window's size and place that follow from both.
#include <string>

namespace tk {
class Interp;
}

namespace gui {

/// The window as designed, in design pixels (a 96 dpi screen).
inline constexpr int DESIGN_W = 1240, DESIGN_H = 800;
inline constexpr int DESIGN_MIN_W = 1200, DESIGN_MIN_H = 780;
/// Room kept above the window for a window manager's title bar, in design pixels, until the
/// manager's frame is known.
inline constexpr int TITLE_ROOM = 30;

/// A rectangle of the screen, in screen pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

/// The window's size, place and minimum size, in screen pixels.
struct Placement {
  int width = 0, height = 0, x = 0, y = 0;
  int min_width = 0, min_height = 0;
  /// Tk's "wm geometry" text.
  std::string geometry() const;
};

/// How far a window manager's frame reaches beyond the window on each side, in screen pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

/// Where a window of the design's size goes on `work` when everything is drawn `scale` times
/// larger. When the scaled window fits (with its title bar), its size is the design's and it is
/// centred a little above the middle; otherwise it becomes the largest size that fits, and the
/// minimum size is lowered to it, so no part of the window lies off the work area.
Placement place_window(const Area& work, double scale);

/// The same for a window inside a window manager's frame of the given extents: the window
/// shrinks so that the whole frame (title bar and borders included) fits `work`, and x and y
/// are the frame's corner, which is what Tk's geometry places under a window manager.
Placement place_framed(const Area& work, double scale, const FrameExtents& frame);

/// How much larger than designed Tk draws fonts on this display: the display's font
/// resolution (the "Xft.dpi" resource when set, else Tk's scaling) over 96 dpi, in steps of a
/// quarter and never below 1.
double font_scale(tk::Interp& ip);
/// The same from the two readings (dpi 0: not set): for tests.
double font_scale_from(double xft_dpi, double tk_scaling);

/// The work area of the current desktop as the window manager publishes it
/// (_NET_WORKAREA); the whole screen when there is none.
Area work_area(tk::Interp& ip);

/// Gives the main window its size, place and minimum size for the screen. Under a window
/// manager the frame is first taken as a title bar of TITLE_ROOM; once the window is mapped its
/// real frame is read (_NET_FRAME_EXTENTS, else the frame window's geometry) and, when the
/// frame does not lie within the work area, the window is placed again by it. Never waits.
void place_main_window(tk::Interp& ip);

/// The frame of the main window's window manager around it, read once the window is mapped;
/// all zero without a reparenting window manager.
FrameExtents frame_extents(tk::Interp& ip);

/// The main window's frame (or the window itself without one) on the screen.
Area frame_area(tk::Interp& ip);

}  // namespace gui
