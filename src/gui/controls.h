#pragma once
/// Two controls drawn on a canvas (an on/off switch and a thin slider), enabling a whole group
/// of widgets, and the dark multi-line text field.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/theme.h"

namespace tk {
class Interp;
}

namespace gui {

/// A drawn control, known by its canvas path.
class Control {
 public:
  virtual ~Control() = default;
  const std::string& path() const { return path_; }
  bool enabled() const { return enabled_; }
  /// Stores the flag, sets the pointer ("hand2" or "arrow") and redraws.
  void set_enabled(bool ok);
  virtual void draw() = 0;

 protected:
  Control(tk::Interp& ip, std::string path, std::string var, std::function<void()> command);
  /// Design pixels on this screen (the theme's pixel_scale).
  double px(double design) const;
  /// The control has the keyboard focus (it then draws a ring in the accent colour).
  bool focused();
  /// Redraws on focus changes and runs each key's action while enabled.
  void listen(const std::vector<std::pair<const char*, std::function<void()>>>& keys);
  tk::Interp& ip_;
  std::string path_;
  std::string var_;
  std::function<void()> command_;
  bool enabled_ = true;
  double scale_ = 1.0;
};

/// A 44 × 24 switch bound to a boolean variable; a click on it, or Space or Return while it has
/// the focus (and is enabled), inverts the variable, then runs the command. Redraws whenever
/// the variable is written. Drawn scaled, inside a margin of RING that holds the focus ring.
class Toggle : public Control {
 public:
  static constexpr int W = 44, H = 24, RING = 3;
  Toggle(tk::Interp& ip, const std::string& path, const std::string& var,
         std::function<void()> command = {}, const char* bg = PANEL);
  bool on();
  void draw() override;

 private:
  void flip();
};

/// A thin slider `length` pixels wide and 24 high (design pixels) bound to a decimal variable in
/// [lo, hi]; pressing or dragging, or the arrow, Home and End keys while it has the focus
/// (and is enabled), set the variable, then run the command.
class Slider : public Control {
 public:
  static constexpr int H = 24, PAD = 10;
  Slider(tk::Interp& ip, const std::string& path, const std::string& var, double lo = 0.0,
         double hi = 1.0, int length = 160, std::function<void()> command = {},
         const char* bg = PANEL);
  double value();
  /// The knob's x for the current value (clamped to [lo, hi]).
  double knob_x();
  void draw() override;

 private:
  void press(int x);
  void key_to(double v);
  int width();
  double lo_, hi_;
  int length_;
};

/// The drawn controls of one window, so that enabling a group reaches them.
class Controls {
 public:
  Toggle& add_toggle(std::unique_ptr<Toggle> t);
  Slider& add_slider(std::unique_ptr<Slider> s);
  Control* find(const std::string& path) const;
  Toggle* toggle(const std::string& path) const;
  Slider* slider(const std::string& path) const;

 private:
  std::map<std::string, std::unique_ptr<Control>> controls_;
};

/// Enables or disables the widget and everything inside it: drawn controls through their own
/// set_enabled, text fields by state and colour, themed widgets by their "disabled" state;
/// themed frames, separators and widgets without themed states are left alone.
void set_enabled(tk::Interp& ip, const Controls& controls, const std::string& widget, bool ok);

/// Creates the dark multi-line text field `path`; returns the path.
std::string make_text(tk::Interp& ip, const std::string& path, int height = 3,
                      const std::string& font = "");

}  // namespace gui
