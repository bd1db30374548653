#pragma once
/// What every part of the window builds with: the interpreter, the fonts of the theme, the
/// drawn controls, the names of the widgets, and the control kit (section titles, rows, hints,
/// spin boxes, segmented choices, switches, file pickers). Tk thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/controls.h"
#include "gui/names.h"
#include "gui/theme.h"
#include "gui/tk/tk.h"

namespace gui {

/// The preview area's size before the window lays it out.
inline constexpr int PREVIEW_W = 300;
inline constexpr int PREVIEW_H = 400;

/// Sizes in pixels given to the kit are design pixels (a 96 dpi screen): make and pack multiply
/// the pixel options (-wraplength, -padding, -padx/-pady, and -width/-height of plain frames and
/// canvases) by the scale the theme found, so the window keeps its look on a dense screen.
class Kit {
 public:
  Kit(tk::Interp& interp, Fonts theme_fonts)
      : ip(interp), fonts(std::move(theme_fonts)), scale(pixel_scale(interp)) {}
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  tk::Interp& ip;
  const Fonts fonts;
  Controls controls;
  Names names;
  const std::string root = ".";
  const double scale;

  /// Design pixels on this screen.
  int px(int design) const;

  /// A new unique child path of parent.
  std::string child(const std::string& parent);
  /// Creates a widget of `type` under parent with the options; returns its path.
  std::string make(const char* type, const std::string& parent,
                   std::initializer_list<tk::Obj> options);
  /// pack path with the options.
  void pack(const std::string& path, std::initializer_list<tk::Obj> options);
  /// A Tcl command that runs fn.
  std::string cmd(std::function<void()> fn);
  /// Sets a label's text and, when given, its style. A wrapped label is wrapped again so that
  /// no line holds a single character alone.
  void set_label(const std::string& w, const std::string& text, const char* style = nullptr);

  // ---- the control kit ----
  std::string sec(const std::string& parent, const std::string& text);
  std::string row(const std::string& parent, int indent = 0);
  std::string hint(const std::string& parent, const std::string& text, int indent = 0);
  std::string spin(const std::string& parent, const std::string& variable, double low, double high,
                   double step, int width = 6);
  std::string seg(const std::string& parent, const std::string& text, const std::string& variable,
                  const std::string& value, std::function<void()> command = {}, int width = 0,
                  std::pair<int, int> gaps = {0, 0});
  /// A switch, then its text (which flips it too); returns the row.
  std::string switch_row(const std::string& parent, const std::string& variable,
                         const std::string& text, std::function<void()> command = {});
  /// An entry, "選ぶ…" and "外す"; returns the "選ぶ…" button.
  std::string picker(const std::string& parent, const std::string& variable,
                     std::function<void()> browse);

 private:
  tk::Obj scaled(const tk::Obj& value) const;
  std::vector<tk::Obj> scaled_options(const char* type,
                                      std::initializer_list<tk::Obj> options) const;
  void rewrap(const std::string& label);
  uint64_t next_id_ = 0;
  std::map<std::string, int> wrap_widths_;  ///< wrapped labels: their widest wrap length
};

/// What a part asks of the window when its controls change: the enabling rules run again
/// (sync), or the rules run and the summary follows a moment later (changed).
struct Hooks {
  std::function<void()> sync;
  std::function<void()> changed;
};

/// A pair of pixel gaps as Tk reads them.
inline tk::Obj gap(int a, int b) { return tk::list({a, b}); }

/// The wrap length, at most `widest` pixels, at which Tk's layout of `text` in `font` breaks it
/// well: no line holding one character alone, and where possible no line starting with closing
/// punctuation and no word split between a kanji and its kana. Labels and dialogs wrap by it.
int wrap_width(tk::Interp& ip, const std::string& font, int widest, const std::string& text);

/// Tk's message box (called by its command name, so that tests can answer it) with these
/// options, its -message wrapped by wrap_width; returns the answer.
std::string message_box(tk::Interp& ip, std::initializer_list<tk::Obj> options);

/// A file dialog's -filetypes value: rows of a name and its patterns.
tk::Obj file_types(std::initializer_list<std::pair<const char*, std::vector<std::string>>> rows);
/// The sound files the pickers offer.
extern const std::vector<std::string> AUDIO_PATTERNS;
/// Runs a file dialog (called by its command name, so that tests can answer it) and writes a
/// chosen path into the variable; cancelling changes nothing.
void ask_path(tk::Interp& ip, const std::string& variable, const std::vector<tk::Obj>& words);

}  // namespace gui
