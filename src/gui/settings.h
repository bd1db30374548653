#pragma once
/// The settings part of the window: the tabs of options (length and motion, cards, text, sound,
/// narration, output), the card texts, the card fonts found on this machine, and the settings
/// file. The form's fields, tables and reader are the form library's (form/form.h,
/// form/settings.h); this part moves values between them and the widgets.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "form/form.h"
#include "gui/kit.h"
#include "typeset/fonts.h"
#include "video/options.h"

namespace gui {

/// Where the settings file lives: for the installed application base::prepare_settings_file()
/// (on Linux ~/.config/vemidrak/vemi_drak_settings.json; its folder created here, failures
/// ignored); for a development run "vemi_drak_gui.json" beside the executable.
std::filesystem::path settings_path();

class Settings {
 public:
  /// Creates the form variables with their defaults. `can_vertical`: vertical card text is
  /// available on this machine.
  Settings(Kit& kit, Hooks hooks, std::filesystem::path file, bool can_vertical);

  // ---- the tabs, in the notebook's order ----
  void build_timing_tab(const std::string& f);
  void build_cards_tab(const std::string& f);
  void build_font_tab(const std::string& f);
  /// Builds the sound tab; returns the frame where the per-page sounds go.
  std::string build_sound_tab(const std::string& f);
  void build_voice_tab(const std::string& f);
  void build_output_tab(const std::string& f);

  /// Fills the form's variables, card texts, card fonts and machine facts from the window.
  void read(form::Form& f) const;
  /// The narration tab's line, from the form.
  void show_narration_line(const form::Form& f);
  /// The font tab's line about characters the card font cannot draw.
  void show_glyph_warning(const std::string& text);
  /// Installs the card fonts found on this machine in the font chooser.
  void set_fonts(const std::vector<typeset::FontEntry>& found);

  /// Reads the settings file into the window; returns the per-page sounds it holds. A missing
  /// file leaves the defaults; so does one that cannot be read, which is copied to
  /// "<file>.broken" beside it first, with a notice for the user (load_notice()).
  std::optional<std::map<std::string, video::PageSfx>> load();
  /// What the user is told about the settings file after load(), or "".
  const std::string& load_notice() const { return notice_; }
  /// Writes the window's settings and the per-page sounds; a failure is not reported.
  void save(const std::map<std::string, video::PageSfx>& page_sounds) const;

 private:
  void card_block(const std::string& f, const std::string& title, const std::string& switch_text,
                  const std::string& card);
  void pick_card_file(const std::string& card);
  /// Asks for a sound file for the form field `key`.
  void pick_sound(const std::string& key, const char* title);
  std::string card_text(const std::string& text_widget) const;
  void set_card_text(const std::string& text_widget, const std::string& text);
  void keep_unreadable_file();

  Kit& kit_;
  tk::Interp& ip_;
  Hooks hooks_;
  std::filesystem::path file_;
  bool can_vertical_;
  std::map<std::string, form::FontRef> fonts_;  ///< card font by its name in the chooser
  std::string intro_text_, outro_text_;         ///< the card text fields
  std::string notice_;                          ///< about the settings file, for the user
  std::string font_chooser_, font_count_, glyph_warning_, narration_line_;
};

}  // namespace gui
