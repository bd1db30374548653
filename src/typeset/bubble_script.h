#pragma once
/// The dialogue script (script.yaml): pages, their panels and the lines spoken in them.
///
/// A UTF-8 YAML stream, possibly pasted inside a Markdown code fence (lines starting with three
/// backquotes are dropped). Page entries come from each mapping document in order: the items of
/// its "pages" list, or else the document itself when it has a "page" key. The first entry
/// whose "page" equals the asked number counts. A page entry holds "panels", each with an
/// optional "panel_id" and a "dialogue" list of lines with "text", "speaker" and "bubble_type".
///
/// Errors are base::InputError (not YAML, a "page" that is not a whole number, a panel or line
/// that is not a mapping, a field that should be text holding a list or mapping, a script too
/// large or with too many alias references) or base::ProcessingError (the file cannot be read),
/// each naming the file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

inline constexpr const char* DEFAULT_BUBBLE_TYPE = "Normal";

/// One line of dialogue.
struct ScriptLine {
  std::string text;
  std::string speaker;               ///< empty when not given
  std::optional<std::string> panel;  ///< the panel's "panel_id"
  std::string bubble_type;           ///< filled by load_page_dialogue only
  bool operator==(const ScriptLine&) const = default;
};

/// The page's lines in panel order, then dialogue order, each text with every line break
/// removed and white space (U+3000 included) trimmed from both ends; empty texts are skipped.
/// An empty list when the page has no lines, nothing when no entry has that number.
std::optional<std::vector<ScriptLine>> load_page_texts(const std::filesystem::path& script,
                                                       int page);

/// The same, keeping line breaks inside a text (only the ends are trimmed) and reading each
/// line's "bubble_type" (DEFAULT_BUBBLE_TYPE when not given).
std::optional<std::vector<ScriptLine>> load_page_dialogue(const std::filesystem::path& script,
                                                          int page);

/// The page number a file name carries: the first run of digits in its stem (any digits
/// base::digit_value reads), at most its first three digits. P012_x.jpg → 12, P1234.jpg → 123,
/// cover.jpg → nothing.
std::optional<int> page_from_name(const std::filesystem::path& path);

/// The text without the lines whose first non-blank characters are three backquotes.
std::string strip_code_fences(std::string_view text);

}  // namespace typeset
