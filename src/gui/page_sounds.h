#pragma once
/// The per-page sounds part of the "🔊 音" tab: the list of the pages in use with their sounds,
/// the editor of the selected page's sound, the automatic assignment from a folder and the
/// removal of all. It owns the map of per-page sounds that the settings file and the job carry.
#include <map>
#include <string>
#include <vector>

#include "gui/kit.h"
#include "video/options.h"
#include "video/sources.h"

namespace gui {

/// The per-page volume typed in the editor: the number cut toward zero and limited to 0–300;
/// 100 for text that is no number.
int page_sound_volume(const std::string& text);

/// The list line of a page: its label, and the sound's file name when it has one
/// ("P003　［音:p3.mp3・全再生］").
std::string page_sound_line(const std::string& label,
                            const std::map<std::string, video::PageSfx>& sounds);

class PageSounds {
 public:
  /// `changed` runs after every change of the sounds (the summary follows it).
  PageSounds(Kit& kit, std::function<void()> changed);

  void build(const std::string& f);
  /// The line on the source tab that says how many pages have a sound, with a way to remove
  /// them; shown only while some have.
  void build_source_line(const std::string& f);
  /// Rebuilds the list from the chosen pages (every successful summary refresh); the selection
  /// and the scroll position stay where they can.
  void fill(const video::PageList& chosen);

  /// Per-page sounds by page label.
  const std::map<std::string, video::PageSfx>& sounds() const { return sounds_; }
  void set_sounds(std::map<std::string, video::PageSfx> sounds);
  /// The page folder is now another one: the user is asked whether the sounds, made for the
  /// pages of the old folder, go.
  void folder_changed();

 private:
  void pick();
  /// The editor's fields from the map's entry for `label` (nothing happens to the map).
  void load_fields(const std::string& label);
  /// The editor shows what the map holds for the selected page: after any change to the map
  /// that is not an edit, so that an edit never writes back a value the user did not see.
  void show_stored();
  /// Whether the editor's fields say what the map holds for `label`.
  bool editor_matches(const std::string& label) const;
  /// The number of pages with a sound, on the source tab's line.
  void update_line();
  /// The label of the selected row, or "" when none is selected.
  std::string selected() const;
  void edit();
  void pick_file();
  void clear();
  void assign_from_folder();

  Kit& kit_;
  tk::Interp& ip_;
  std::function<void()> changed_;
  std::map<std::string, video::PageSfx> sounds_;
  std::vector<std::string> rows_;  ///< the list's page labels
  bool loading_ = false;           ///< the editor's fields are being filled, not edited
  std::string list_, editor_, line_row_, line_;
};

}  // namespace gui
