#pragma once
/// The window's settings file: one UTF-8 JSON object holding the form variables (texts as
/// typed, booleans and `human` as JSON values), the per-page sounds and the two card texts.
///
/// The window reads it (anything wrong keeps the defaults; a file that cannot be read is kept
/// aside and the user told where) and writes it before every build and at closing; the command
/// line starts a job from it and reports what is wrong with it. Nothing here touches a display.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/form.h"
#include "video/options.h"

namespace form {

/// Tk's reading of a boolean text: numbers (0 is false) and the words yes/no, on/off,
/// true/false in any letter case. nullopt when the text is none of these.
std::optional<bool> parse_bool(std::string_view text);

/// The allowed values of a choice key (empty for keys that take any value).
std::vector<std::string> allowed_values(std::string_view key);

/// A form variable's default in the text form the settings reader gives values: texts as they
/// are, booleans as "1"/"0", the decimal as its shortest text with a point ("1.0").
std::string default_text(const Field& field);

/// What a settings file sets, in the file's order.
struct LoadedSettings {
  /// (key, value) for each accepted form variable, value in the variable's text form.
  std::vector<std::pair<std::string, std::string>> values;
  std::optional<std::map<std::string, video::PageSfx>> page_sfx;
  std::optional<std::string> intro_text;
  std::optional<std::string> outro_text;
  /// False when the bytes are not a JSON object (damaged or cut short): nothing was read.
  bool readable = true;
};

/// Reads the bytes of a settings file (UTF-8, UTF-16 or CP932, as base::decode_text reads
/// them). Anything that is not a JSON object gives an empty
/// result (every setting keeps its default); disallowed or malformed entries are skipped one by
/// one. Never throws.
LoadedSettings parse_settings(std::string_view bytes);

/// The loaded values put into a form: texts as they are, booleans through parse_bool, the
/// decimal as a number; the per-page sounds and card texts replace the form's when present.
void apply_settings(const LoadedSettings& s, Form& f);

/// A settings file read into a form over the defaults, for a job started from it. Throws
/// base::InputError naming the file when it cannot be read, is not JSON (the parser's words on
/// the next line) or does not hold a JSON object. Entries the window would skip are skipped.
Form read_settings_file(const std::filesystem::path& path);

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

}  // namespace form
