#pragma once
/// The window's form variables and where its settings file lives.
///
/// The option tables translate the Japanese choices shown in the window into job-option
/// values; the form fields list every setting of the window with its default, in the order
/// the form creates them (also the order of the settings file). The file's reader and writer
/// live in the form library, which the command line shares.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/form.h"
#include "form/settings.h"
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

/// The settings file's reader and writer are the form library's (form/settings.h).
using form::allowed_values;
using form::LoadedSettings;
using form::parse_bool;
using form::parse_settings;
using form::SavedSettings;
using form::settings_json;
using form::write_settings_file;

/// Where the settings file lives: for the installed application base::prepare_settings_file()
/// (on Linux ~/.config/vemidrak/vemi_drak_settings.json; its folder created here, failures
/// ignored); for a development run "vemi_drak_gui.json" beside the executable.
std::filesystem::path settings_path();

}  // namespace gui
