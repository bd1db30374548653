#include "gui/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "gui/tk/tk.h"

namespace gui {

namespace {

int scaled(int design_px, double scale) { return static_cast<int>(std::lround(design_px * scale)); }

// Rounds down like Python's //: the design places the window with it.
int floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Display* display_of(tk::Interp& ip) {
  Tk_Window main = Tk_MainWindow(ip.raw());
  return main ? Tk_Display(main) : nullptr;
}

// The Xft.dpi resource of the display (0 when it is not set).
double xft_dpi(tk::Interp& ip) {
  Display* d = display_of(ip);
  const char* resources = d ? XResourceManagerString(d) : nullptr;
  if (!resources) return 0;
  std::istringstream in(resources);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    const double dpi = std::strtod(line.c_str() + 8, nullptr);
    return dpi > 0 ? dpi : 0;
  }
  return 0;
}

// A CARDINAL list property of the root window.
std::vector<long> root_cardinals(Display* d, const char* name) {
  std::vector<long> out;
  const Atom atom = XInternAtom(d, name, True);
  if (atom == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1024, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32) {
      const long* v = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as long
      out.assign(v, v + count);
    }
    XFree(data);
  }
  return out;
}

}  // namespace

std::string Placement::geometry() const {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

Placement place_window(const Area& work, double scale) {
  const int w = scaled(DESIGN_W, scale), h = scaled(DESIGN_H, scale);
  const int title = scaled(TITLE_ROOM, scale);
  Placement p;
  p.width = std::min(w, work.width);
  p.height = std::max(1, std::min(h, work.height - title));
  p.x = work.x + std::max(0, floor_div(work.width - p.width, 2));
  p.y = work.y + std::max(title, floor_div(work.height - p.height, 2) - scaled(40, scale));
  p.min_width = std::min(scaled(DESIGN_MIN_W, scale), p.width);
  p.min_height = std::min(scaled(DESIGN_MIN_H, scale), p.height);
  return p;
}

double font_scale_from(double xft, double tk_scaling) {
  const double dpi = xft > 0 ? xft : tk_scaling * 72.0;
  return std::max(1.0, std::round(dpi / 96.0 * 4.0) / 4.0);
}

double font_scale(tk::Interp& ip) {
  return font_scale_from(xft_dpi(ip), std::strtod(ip.call({"tk", "scaling"}).c_str(), nullptr));
}

Area work_area(tk::Interp& ip) {
  Area a{0, 0, std::atoi(ip.call({"winfo", "screenwidth", "."}).c_str()),
         std::atoi(ip.call({"winfo", "screenheight", "."}).c_str())};
  Display* d = display_of(ip);
  if (!d) return a;
  const std::vector<long> areas = root_cardinals(d, "_NET_WORKAREA");
  const std::vector<long> desktop = root_cardinals(d, "_NET_CURRENT_DESKTOP");
  const size_t i = desktop.empty() ? 0 : static_cast<size_t>(desktop[0]);
  if (areas.size() < 4 * (i + 1)) return a;
  const Area w{static_cast<int>(areas[4 * i]), static_cast<int>(areas[4 * i + 1]),
               static_cast<int>(areas[4 * i + 2]), static_cast<int>(areas[4 * i + 3])};
  // A work area that is empty or off the screen is a window manager's mistake: ignore it.
  if (w.width <= 0 || w.height <= 0 || w.x < 0 || w.y < 0 || w.x + w.width > a.width ||
      w.y + w.height > a.height)
    return a;
  return w;
}

}  // namespace gui
