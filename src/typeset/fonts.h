#pragma once
/// Japanese font discovery: the application's own fonts in the resource folder, the usual font
/// folders of macOS, Windows and Linux, and fontconfig's `fc-list` as the last resort.
#include <filesystem>
#include <string>
#include <vector>

namespace typeset {

/// One installed Japanese face: display name, the file's path as found in its folder (links not
/// resolved) and the face number inside a collection file (0 for a single-face file).
struct FontEntry {
  std::string name, path;
  int index = 0;
  bool operator==(const FontEntry&) const = default;
};

/// The design's own font: used first whenever a user places it in the resource folder's fonts/.
inline constexpr const char* OWN_FONT_FILE = "GenEiAntiqueNv6-M.ttf";
/// The standard font where the build ships it in the same folder (Noto Sans CJK JP Bold is
/// face 0); builds for systems that have the font installed ship none.
inline constexpr const char* SHIPPED_FONT_FILE = "NotoSansCJK-Bold.ttc";
/// The same face as fontconfig knows it on a system that has it installed.
inline constexpr const char* SHIPPED_FONT_PATTERN = "Noto Sans CJK JP:style=Bold";

/// <resource folder>/fonts/GenEiAntiqueNv6-M.ttf.
std::string own_font_path();
/// <resource folder>/fonts/NotoSansCJK-Bold.ttc when the build shipped it; otherwise the
/// installed file whose face 0 is Noto Sans CJK JP Bold, as fontconfig names it; when the
/// system has none either, the (missing) resource path.
std::string shipped_font_path();
/// The application's standard font: the design's file when present, otherwise the shipped one.
std::string standard_font_path();
/// How the standard font is named to the user: "標準（源暎アンチック）" when the design's file is
/// present, otherwise "標準（Noto Sans CJK JP）".
std::string default_font_label();
/// The standard font's name alone: "源暎アンチック" or "Noto Sans CJK JP".
std::string default_font_name();

/// FONT_CANDIDATES: the fonts the typesetting tries, in order (the own and shipped fonts, then
/// well-known Japanese fonts of macOS and Windows). Paths need not exist.
std::vector<std::string> font_candidates();

/// One font path for setting Japanese: `explicit_path` when given (it must exist, or
/// base::InputError "指定フォントが見つかりません: <path>"), else the first existing candidate,
/// else the first Japanese font that `fc-list :lang=ja file` names (10-second limit), else
/// base::ProcessingError with the message that tells where to put a font.
std::string find_font(const std::string& explicit_path = "");

/// Every Japanese face (one having both あ and 漢) in the font folders and their subfolders,
/// reading only character maps and name tables. One entry per display name (the first found
/// wins), sorted by lower-cased name; with `own_font_first` the standard font's entry leads.
/// Never fails: unreadable folders, files and faces are passed over. Keeps no state.
std::vector<FontEntry> list_japanese_fonts(bool own_font_first = true);

namespace detail {

/// The application's resource folder (where fonts/ lives), absolute.
std::filesystem::path resource_dir();

/// The font folders that exist, in search order, without repeats: the resource folder's fonts,
/// the macOS and Windows folders, /usr/share/fonts, ~/.fonts and ~/.local/share/fonts.
std::vector<std::filesystem::path> font_dirs();

/// The installed font file whose face 0 matches the fontconfig `pattern` (`fc-list PATTERN`,
/// 10-second limit); empty when there is none or the program is missing.
std::string fontconfig_face_zero(const std::string& pattern, const std::string& fc_list_program);

/// True for .ttf, .otf, .ttc and .otc (any letter case).
bool is_font_file(const std::filesystem::path& path);

/// find_font with the candidates and the fontconfig lister given.
std::string find_font_in(const std::string& explicit_path,
                         const std::vector<std::string>& candidates,
                         const std::string& fc_list_program);

/// list_japanese_fonts over the given folders (searched with their subfolders); entries whose
/// path is `lead_path` with face 0 come first when `lead_path` is not empty.
std::vector<FontEntry> list_fonts_in(const std::vector<std::filesystem::path>& dirs,
                                     const std::string& lead_path);

}  // namespace detail
}  // namespace typeset
