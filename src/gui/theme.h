#pragma once
/// The window's one dark look: palette, fonts and every ttk style, on top of the "clam" theme.
#include <string>

namespace tk {
class Interp;
}

namespace gui {

inline constexpr const char* BG = "#101218";
inline constexpr const char* PANEL = "#171a21";
inline constexpr const char* RAISED = "#1f232c";
inline constexpr const char* FIELD = "#0d0f14";
inline constexpr const char* LINE = "#2a2f3b";
inline constexpr const char* TEXT = "#e9ecf3";
inline constexpr const char* SUB = "#8e97a8";
inline constexpr const char* DIM = "#565d6c";
inline constexpr const char* ACCENT = "#ff5d4a";
inline constexpr const char* ACCENT_HI = "#ff7a69";
inline constexpr const char* OK = "#3ddc97";
inline constexpr const char* WARN = "#ffb020";

inline constexpr const char* HOVER = "#2a3040";          ///< button under the pointer
inline constexpr const char* ACCENT_OFF_BG = "#3a2422";  ///< disabled main button
inline constexpr const char* ACCENT_OFF_FG = "#8a6a66";
inline constexpr const char* TRACK_OFF = "#3a4050";          ///< switch track, off
inline constexpr const char* TRACK_DISABLED_ON = "#5a2e2a";  ///< and the disabled slider fill
inline constexpr const char* TRACK_DISABLED_OFF = "#232733";
inline constexpr const char* KNOB_DISABLED = "#8a8f9c";

/// The font families tried in order; the first installed one is used.
inline constexpr const char* FONT_FAMILIES[] = {
    "Hiragino Sans", "ヒラギノ角ゴシック", "Hiragino Kaku Gothic ProN",
    "Yu Gothic UI",  "Meiryo UI",          "Noto Sans CJK JP"};

/// Names of the Tk fonts the window uses.
struct Fonts {
  std::string base, small, bold, title, big, section;
  std::string family;
  int base_size = 0;
};

/// The base size: 13 on macOS, 10 elsewhere, plus scale.
int base_font_size(const std::string& windowing_system, int scale);

/// Design pixels on this screen: `design` times the scale, rounded.
int scaled_px(int design, double scale);
/// The factor by which apply_theme found Tk's fonts larger than designed (font_scale in screen.h);
/// every fixed pixel size of the window is multiplied by it. 1 before apply_theme.
double pixel_scale(tk::Interp& ip);

/// Installs the scrolling, builds the fonts, fills the option database and configures every
/// style. Call once on the main window before any widget is built.
Fonts apply_theme(tk::Interp& ip, int scale = 0);

/// Japanese texts for Tk's own dialogs (message boxes, file dialogs).
void install_japanese_dialog_texts(tk::Interp& ip);

}  // namespace gui
