#pragma once
/// The window's form as plain data, and its settings file.
///
/// The option tables translate the Japanese choices shown in the window into job-option
/// values; the form fields list every setting of the window with its default, in the order
/// the form creates them (also the order of the settings file). The settings file reader and
/// writer work on texts and need no display, so they are tested and fuzzed on their own.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/form.h"
#include "video/options.h"

namespace gui {

/// The option tables are the form library's (form/form.h), here as lists for the choice boxes
/// and the settings reader; the first row of every table is the default.
using Choice = form::Choice;
using SizePreset = form::SizePreset;
extern const std::vector<SizePreset> SIZE_PRESETS;
extern const std::vector<Choice> BG_LABELS;
extern const std::vector<Choice> DIR_LABELS;
extern const std::vector<Choice> STYLE_LABELS;
extern const std::vector<Choice> CARD_LABELS;
extern const std::vector<Choice> PHONE_OUT_LABELS;
inline const std::string& FONT_DEFAULT = form::FONT_DEFAULT;
inline constexpr const char* LEN_PER = form::LEN_PER;
inline constexpr const char* LEN_TOTAL = form::LEN_TOTAL;
inline constexpr int PREVIEW_W = 300;
inline constexpr int PREVIEW_H = 400;

/// The labels of a table, in order.
std::vector<std::string> labels_of(const std::vector<Choice>& table);
std::vector<std::string> labels_of(const std::vector<SizePreset>& table);

enum class FieldKind { Text, Bool, Decimal };

/// One form variable. Values are kept as the window's variables hold them: texts as typed,
/// booleans as "1"/"0", the decimal as a number text.
struct FormField {
  std::string key;
  FieldKind kind;
  std::string default_value;
};

/// Every form variable in creation order (the order of the settings file).
const std::vector<FormField>& form_fields();
/// The field of a key, or nullptr.
const FormField* form_field(std::string_view key);
/// The allowed values of a choice key (empty for keys that take any value).
std::vector<std::string> allowed_values(std::string_view key);

/// Tk's reading of a boolean text: numbers (0 is false) and the words yes/no, on/off,
/// true/false in any letter case. nullopt when the text is none of these.
std::optional<bool> parse_bool(std::string_view text);

/// What a settings file sets, in the file's order.
struct LoadedSettings {
  /// (key, value) for each accepted form variable, value in the variable's text form.
  std::vector<std::pair<std::string, std::string>> values;
  std::optional<std::map<std::string, video::PageSfx>> page_sfx;
  std::optional<std::string> intro_text;
  std::optional<std::string> outro_text;
};

/// Reads the bytes of a settings file. Anything that is not a UTF-8 JSON object gives an empty
/// result (every setting keeps its default); disallowed or malformed entries are skipped one by
/// one. Never throws.
LoadedSettings parse_settings(std::string_view bytes);

/// What the window saves.
struct SavedSettings {
  /// key → the variable's current text, for every form field (missing keys take the default).
  std::map<std::string, std::string> values;
  std::map<std::string, video::PageSfx> page_sfx;
  std::string intro_text;  ///< without the text field's final newline
  std::string outro_text;
};

/// The settings file's bytes: a JSON object with every form variable except "out" in form order
/// (booleans and "human" as JSON values, texts as strings), then "page_sfx", "intro_text" and
/// "outro_text"; one space of indentation, UTF-8 written as it is.
std::string settings_json(const SavedSettings& s);

/// Writes the file through a temporary file beside it renamed over it, so the old file stays
/// whole when anything fails. Returns false on failure (the callers stay silent).
bool write_settings_file(const std::filesystem::path& path, const SavedSettings& s);

/// Where the settings file lives: for the installed application "vemi_drak_settings.json" in a
/// "Tavrinex" folder (created here; failures ignored) under Application Support on macOS, else
/// under APPDATA or the home folder; for a development run "vemi_drak_gui.json" beside the
/// executable.
std::filesystem::path settings_path();

}  // namespace gui
