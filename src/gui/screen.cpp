#include "gui/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/theme.h"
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

Placement place_framed(const Area& work, double scale, const FrameExtents& f) {
  const int w = scaled(DESIGN_W, scale), h = scaled(DESIGN_H, scale);
  Placement p;
  p.width = std::max(1, std::min(w, work.width - f.left - f.right));
  p.height = std::max(1, std::min(h, work.height - f.top - f.bottom));
  const int frame_w = p.width + f.left + f.right, frame_h = p.height + f.top + f.bottom;
  p.x = work.x + std::max(0, floor_div(work.width - frame_w, 2));
  p.y = work.y + std::max(0, floor_div(work.height - frame_h, 2) - scaled(40, scale));
  p.min_width = std::min(scaled(DESIGN_MIN_W, scale), p.width);
  p.min_height = std::min(scaled(DESIGN_MIN_H, scale), p.height);
  return p;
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

namespace {

// The X window of a Tk window id as Tk prints it ("0x1a00003").
Window window_of(const std::string& id) {
  return static_cast<Window>(std::strtoul(id.c_str(), nullptr, 0));
}

// The parent of an X window (None when it cannot be read).
Window parent_of(Display* d, Window w) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  if (children) XFree(children);
  return parent;
}

// An X window's outer rectangle on the screen.
Area outer_area(Display* d, Window w) {
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return {};
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
  const int b = static_cast<int>(border);
  return {rx - b, ry - b, static_cast<int>(width) + 2 * b, static_cast<int>(height) + 2 * b};
}

// Tk's wrapper of the main window (the window a manager reparents) and the manager's frame
// around it; both are the wrapper without a reparenting manager.
struct Windows {
  Window wrapper = 0, frame = 0;
};
Windows main_windows(tk::Interp& ip, Display* d) {
  Windows out;
  out.wrapper = parent_of(d, window_of(ip.call({"winfo", "id", "."})));
  out.frame = window_of(ip.call({"wm", "frame", "."}));
  if (out.frame == 0) out.frame = out.wrapper;
  return out;
}

bool window_manager_running(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

bool inside(const Area& a, const Area& outer) {
  return a.x >= outer.x && a.y >= outer.y && a.x + a.width <= outer.x + outer.width &&
         a.y + a.height <= outer.y + outer.height;
}

void apply(tk::Interp& ip, const Placement& p) {
  ip.call({"wm", "geometry", ".", p.geometry()});
  ip.call({"wm", "minsize", ".", p.min_width, p.min_height});
}

}  // namespace

FrameExtents frame_extents(tk::Interp& ip) {
  Display* d = display_of(ip);
  if (!d) return {};
  XSync(d, False);
  const Windows w = main_windows(ip, d);
  if (w.wrapper == 0 || w.frame == w.wrapper) return {};
  // What the manager says, when it says it.
  const Atom atom = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  if (atom != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    FrameExtents f;
    bool found = false;
    if (XGetWindowProperty(d, w.wrapper, atom, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
      if (type == XA_CARDINAL && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as long
        f = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
             static_cast<int>(v[3])};
        found = true;
      }
      XFree(data);
    }
    if (found) return f;
  }
  // Else measured: the frame's rectangle around the wrapper's.
  const Area frame = outer_area(d, w.frame), inner = outer_area(d, w.wrapper);
  return {inner.x - frame.x, frame.x + frame.width - inner.x - inner.width, inner.y - frame.y,
          frame.y + frame.height - inner.y - inner.height};
}

Area frame_area(tk::Interp& ip) {
  Display* d = display_of(ip);
  if (!d) return {};
  XSync(d, False);
  return outer_area(d, main_windows(ip, d).frame);
}

void place_main_window(tk::Interp& ip) {
  const Area work = work_area(ip);
  const double scale = pixel_scale(ip);
  Display* d = display_of(ip);
  if (!d || !window_manager_running(d)) {
    apply(ip, place_window(work, scale));
    return;
  }
  // Tk's geometry places the frame's corner under a manager: the frame, taken as a title bar
  // until it is known, starts within the work area.
  apply(ip, place_framed(work, scale, FrameExtents{0, 0, scaled(TITLE_ROOM, scale), 0}));
  // Once mapped, the real frame; placed again by it when it reaches beyond the work area.
  auto placed = std::make_shared<bool>(false);
  const std::string check = ip.callback([&ip, work, scale, placed](const tk::Args& a) {
    if (*placed || a.empty() || a[0] != ".") return;
    *placed = true;
    ip.call({"bind", ".", "<Map>", ""});
    const FrameExtents f = frame_extents(ip);
    if (inside(frame_area(ip), work)) return;
    apply(ip, place_framed(work, scale, f));
  });
  ip.call({"bind", ".", "<Map>", "+" + check + " %W"});
}

}  // namespace gui
