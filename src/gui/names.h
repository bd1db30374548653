#pragma once
/// The window's named widgets and variables. The widgets the enabling rules act on are named by
/// form::Widget, the others by Name; the parts register their widgets under these names as they
/// build them, and the rules and the tests find them here. A Tcl variable that more than one
/// place uses has its name here too.
#include <array>
#include <string>

#include "form/rules.h"

namespace gui {

/// The window's widgets that the enabling rules do not act on.
enum class Name {
  Notebook,             ///< the tabs
  Status,               ///< the footer's status line
  Progress,             ///< the footer's progress bar
  RunButton,            ///< "🎬 動画を作る"
  StopButton,           ///< "■ 中止"
  OpenButton,           ///< "📂 保存先を開く"
  Length,               ///< the summary's length ("約 62 秒")
  Info,                 ///< the summary's pages and seconds per page
  Warnings,             ///< the summary's warnings
  PagesLine,            ///< the summary's "使うページ: …"
  FolderResult,         ///< what the image folder holds
  PdfResult,            ///< what the PDF holds
  NarrationCandidate,   ///< the narration's page candidates on the source tab
  NarrationLine,        ///< the narration tab's line about the chosen timeline
  FolderBrowse,         ///< the image folder's "参照…"
  PdfBrowse,            ///< the PDF's "選ぶ…"
  BgmBrowse,            ///< the music's "選ぶ…"
  SfxBrowse,            ///< the page-turn sound's "選ぶ…"
  VoiceBrowse,          ///< the narration timeline's "選ぶ…"
  IntroFileBrowse,      ///< the title card's file "選ぶ…"
  OutroFileBrowse,      ///< the closing card's file "選ぶ…"
  OutBrowse,            ///< the output path's "選ぶ…"
  IntroText,            ///< the title card's text field
  OutroText,            ///< the closing card's text field
  FontChooser,          ///< the card font's choice box
  FontCount,            ///< how many card fonts there are
  GlyphWarning,         ///< the characters the card font cannot draw
  VerticalWarning,      ///< shown when vertical text is not available
  TransitionChooser,    ///< which turn the preview shows
  PreviewArea,          ///< the frame the preview fits into
  Preview,              ///< the label that shows the preview picture or its text
  PageSoundList,        ///< the pages with their sounds
  PageSoundEditor,      ///< the selected page's file, volume and full play
  PageSoundBrowse,      ///< the selected page's "選ぶ…"
  AutoAssignButton,     ///< "📂 フォルダの音声を自動で割り付け…"
  ClearSoundsButton,    ///< "全部外す"
  PageSoundCount,       ///< the source tab's line of how many pages have a sound
  PageSoundCountClear,  ///< its "外す"
};
inline constexpr size_t NAME_COUNT = static_cast<size_t>(Name::PageSoundCountClear) + 1;

/// The Tk paths of the named widgets; "" for one not (yet) built.
class Names {
 public:
  void add(Name n, std::string path) { names_[static_cast<size_t>(n)] = std::move(path); }
  void add(form::Widget w, std::string path) { widgets_[static_cast<size_t>(w)] = std::move(path); }
  const std::string& operator[](Name n) const { return names_[static_cast<size_t>(n)]; }
  const std::string& operator[](form::Widget w) const { return widgets_[static_cast<size_t>(w)]; }

 private:
  std::array<std::string, NAME_COUNT> names_;
  std::array<std::string, std::size(form::WIDGETS)> widgets_;
};

/// The Tcl variables of the window.
namespace vars {
/// The variable of a form key ("::vk::form_folder").
inline std::string form(const std::string& key) { return "::vk::form_" + key; }
inline constexpr const char* TRANSITION = "::vk::transition";  ///< the chooser's caption
inline constexpr const char* POSITION = "::vk::position";      ///< the preview's position, 0–1
/// "1": the platform's covered areas are drawn over the preview (never into the video).
inline constexpr const char* SHOW_COVERED = "::vk::show_covered";
inline constexpr const char* SOUND_FILE = "::vk::page_sound_file";  ///< the selected page's sound
inline constexpr const char* SOUND_VOLUME = "::vk::page_sound_volume";
inline constexpr const char* SOUND_FULL = "::vk::page_sound_full";  ///< "1": the page waits for it
/// "1": sounds assigned from a folder play in full.
inline constexpr const char* AUTO_FULL = "::vk::page_sound_auto_full";
}  // namespace vars

}  // namespace gui
