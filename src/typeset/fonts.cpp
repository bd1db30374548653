/*
 * Locates Japanese fonts in two ways. find_font picks one usable path: an explicit path, then a
 * fixed candidate list, then fc-list output. list_japanese_fonts walks the existing font folders
 * and opens every font file, keeping the faces that map both あ and 漢. Both searches start from the
 * resource folder, whose fonts/ subfolder holds the design's own font and, in some builds, a
 * shipped standard font; when that copy is absent, fontconfig is asked once per process for the
 * installed file. Folder walking, file deduplication by canonical path and name deduplication run
 * in that order, so the first folder and file found decide which path a display name gets.
 */
#include "typeset/fonts.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "base/error.h"
#include "base/resources.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "typeset/freetype.h"

namespace typeset {

namespace fs = std::filesystem;

namespace {

// A face counts as Japanese only when it maps both of these characters, so kana-only and
// kanji-only fonts are left out.
inline constexpr char32_t KANA_A = 0x3042;  // あ
inline constexpr char32_t KANJI = 0x6F22;   // 漢
// Cap on subfolder nesting below each search root; folders deeper than this are not walked.
inline constexpr int MAX_FOLDER_DEPTH = 16;

// The font scan runs on a thread of its own: the user's entry is read with getpwuid_r.
fs::path home_dir() {
  // A set but empty HOME falls through to the password entry; an empty result tells callers to
  // skip every home-based folder.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r writes the entry's strings into this caller-owned buffer, so pw is valid only while
  // buf lives, hence the path copy made on return.
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir)
    return pw.pw_dir;
  return {};
}

// A system font of macOS, in a long asset folder.
inline constexpr const char* MAC_MIDASHI_GOTHIC =
    "/System/Library/AssetsV2/com_apple_MobileAsset_Font8/"
    "c6dd5dda81ed310c2248630a4e62f4fd71316d91.asset/AssetData/"
    "ToppanBunkyuMidashiGothicStdN-ExtraBold.otf";

// Changes ASCII letters only; every byte of a UTF-8 multibyte sequence is above 0x7F and passes
// through, so Japanese names keep their byte order when compared.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Case-insensitive suffix test, e.g. "i_astral.TTF" lowers to "i_astral.ttf" and matches ".ttf"; a
// name shorter than an ending never matches it.
bool ends_with_any(const std::string& s, std::initializer_list<const char*> endings) {
  const std::string l = lower_ascii(s);
  for (const char* e : endings) {
    const std::string_view ev(e);
    if (l.size() >= ev.size() && l.compare(l.size() - ev.size(), ev.size(), ev) == 0) return true;
  }
  return false;
}

// The error_code overload turns permission errors and dangling links into false instead of an
// exception; a link to a regular file counts as a file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Only collection files are asked for their face count; any other font file is opened as its
// single face 0.
bool is_collection(const fs::path& p) {
  return ends_with_any(p.filename().string(), {".ttc", ".otc"});
}

// The Japanese faces of one file, as (display name, face number). Nothing for a file that
// cannot be read.
std::vector<std::pair<std::string, int>> japanese_faces(const fs::path& path) {
  std::vector<std::pair<std::string, int>> out;
  const int faces = is_collection(path) ? FontFace::count_faces(path.string()) : 1;
  for (int i = 0; i < faces; ++i) {
    try {
      FontFace face(path.string(), i);
      if (!face.has_char(KANA_A) || !face.has_char(KANJI)) continue;
      // Name fallback: record 4, then record 1, then the file's stem. A blank record 4 and a
      // record 1 of "  Echo  " give "Echo", and a file with no name records is listed under its
      // stem.
      std::string name = face.name(4);
      if (base::strip(name).empty()) name = face.name(1);
      if (base::strip(name).empty()) name = path.stem().string();
      name = base::strip(name);
      // Names starting with a dot are dropped, as is a name still empty after every fallback.
      if (name.empty() || name[0] == '.') continue;
      out.emplace_back(std::move(name), i);
    } catch (const base::UserError&) {
      // An unreadable face (or file) is passed over.
    }
  }
  return out;
}

// Font files of `dir`, sorted by name, then those of its subfolders in name order. Folders
// already walked (through another path or a link) are not walked again.
void collect_font_files(const fs::path& dir, int depth, std::set<fs::path>& walked,
                        std::vector<fs::path>& out) {
  std::error_code ec;
  // Deduplication keys on the canonical folder, so a link back to an ancestor, or a root already
  // walked inside an earlier one, stops here; `walked` is shared across all roots of one listing.
  const fs::path real = fs::canonical(dir, ec);
  if (ec || !walked.insert(real).second) return;
  std::vector<fs::path> entries;
  // An iteration error ends the loop through ec, and the whole folder is then dropped, including
  // the entries read before the error.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) return;  // a folder that cannot be listed is skipped
  // Byte order of UTF-8 names is code point order.
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  std::vector<fs::path> subdirs;
  for (const fs::path& p : entries) {
    // Selection goes by extension only; a link to a font file is kept under the link's path, and
    // list_fonts_in later drops files whose canonical target was already seen.
    if (detail::is_font_file(p)) {
      out.push_back(p);
    } else if (fs::is_directory(p, ec) && depth < MAX_FOLDER_DEPTH) {
      subdirs.push_back(p);
    }
  }
  // Subfolders are walked only after all of this folder's files were added, so a folder's files
  // precede every file of its subfolders.
  for (const fs::path& d : subdirs) collect_font_files(d, depth + 1, walked, out);
}

}  // namespace

namespace detail {

fs::path resource_dir() {
  if (auto dir = base::resource_dir()) return fs::absolute(*dir);
  // No resource folder: name where it would be, so the own font paths simply do not exist.
  return base::executable_dir() / "share/vemidrak";
}

std::vector<fs::path> font_dirs() {
  // home_dir may be empty; the home-based candidates are then left out.
  const fs::path home = home_dir();
  std::vector<fs::path> cands = {
      resource_dir() / "fonts",
      "/System/Library/Fonts",
      "/System/Library/Fonts/Supplemental",
      "/Library/Fonts",
  };
  if (!home.empty()) cands.push_back(home / "Library" / "Fonts");
  cands.push_back("C:\\Windows\\Fonts");
  if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
    cands.push_back(fs::path(local) / "Microsoft" / "Windows" / "Fonts");
  cands.push_back("/usr/share/fonts");
  if (!home.empty()) {
    cands.push_back(home / ".fonts");
    cands.push_back(home / ".local" / "share" / "fonts");
  }
  std::vector<fs::path> out;
  // Only existing folders are kept. Repeats are judged after lexical normalisation, so "/a/./b"
  // and "/a/b" merge, but two paths reaching one folder through a link do not; collect_font_files
  // catches those by canonical path.
  for (const fs::path& d : cands) {
    std::error_code ec;
    if (!fs::is_directory(d, ec)) continue;
    const fs::path norm = d.lexically_normal();
    if (std::find(out.begin(), out.end(), norm) == out.end()) out.push_back(norm);
  }
  return out;
}

bool is_font_file(const fs::path& path) {
  return ends_with_any(path.filename().string(), {".ttf", ".otf", ".ttc", ".otc"});
}

std::string find_font_in(const std::string& explicit_path,
                         const std::vector<std::string>& candidates,
                         const std::string& fc_list_program) {
  if (!explicit_path.empty()) {
    // An explicit path wins outright: a missing one is an error, never a fallback to the
    // candidates.
    if (is_file(explicit_path)) return explicit_path;
    throw base::InputError("指定フォントが見つかりません: " + explicit_path);
  }
  for (const std::string& c : candidates)
    if (is_file(c)) return c;

  // An empty program name skips the process run; the default result then goes through the same
  // success check as a real run.
  const std::string program = base::which(fc_list_program);
  const base::RunResult r =
      program.empty() ? base::RunResult{}
                      : base::run_capture({program, ":lang=ja", "file"}, std::chrono::seconds(10));
  if (r.started && !r.timed_out && r.status == 0) {
    std::istringstream lines(base::utf8_replace_invalid(r.output));
    for (std::string line; std::getline(lines, line);) {
      // Each fc-list line is the file followed by a colon; the trimmed text before the first colon
      // is taken, and only existing .otf, .ttf and .ttc files are accepted, first line first.
      const std::string path = base::strip(line.substr(0, line.find(':')));
      if (ends_with_any(path, {".otf", ".ttf", ".ttc"}) && is_file(path)) return path;
    }
  }
  throw base::ProcessingError(
      "日本語フォントが見つかりませんでした。\n"
      "  scripts/fonts/GenEiAntiqueNv6-M.ttf が存在するか確認するか、--font "
      "でパスを指定してください。");
}

std::vector<FontEntry> list_fonts_in(const std::vector<fs::path>& dirs,
                                     const std::string& lead_path) {
  std::vector<fs::path> files;
  std::set<fs::path> walked;
  // Files arrive in root order, then name order within a folder, which decides which file wins a
  // repeated name.
  for (const fs::path& d : dirs) collect_font_files(d, 0, walked, files);

  std::vector<FontEntry> entries;
  std::set<std::string> names;
  std::set<fs::path> seen;
  for (const fs::path& f : files) {
    std::error_code ec;
    const fs::path real = fs::canonical(f, ec);
    // Links and repeated folders reaching one file yield it once, under the first path met.
    if (ec || !seen.insert(real).second) continue;
    for (auto& [name, index] : japanese_faces(f)) {
      if (!names.insert(name).second) continue;  // the first face of a name wins
      entries.push_back({std::move(name), f.string(), index});
    }
  }
  // Stable, so names equal apart from ASCII case keep folder order; non-ASCII names sort by UTF-8
  // bytes after all ASCII ones.
  std::stable_sort(entries.begin(), entries.end(), [](const FontEntry& a, const FontEntry& b) {
    return lower_ascii(a.name) < lower_ascii(b.name);
  });
  if (!lead_path.empty()) {
    const fs::path lead = fs::absolute(lead_path).lexically_normal();
    // Moves entries for the lead file's face 0 to the front and keeps the sorted order on both
    // sides. With lead ".../a/3.ttf", Alpha, beta, Charlie, Zulu becomes Zulu, Alpha, beta,
    // Charlie. The comparison is lexical, so a lead reached through a link matches only its listed
    // path.
    std::stable_partition(entries.begin(), entries.end(), [&](const FontEntry& e) {
      return e.index == 0 && fs::absolute(e.path).lexically_normal() == lead;
    });
  }
  return entries;
}

std::string fontconfig_face_zero(const std::string& pattern, const std::string& fc_list_program) {
  const std::string program = base::which(fc_list_program);
  if (program.empty()) return "";
  const base::RunResult r =
      base::run_capture({program, pattern, "-f", "%{file}|%{index}\n"}, std::chrono::seconds(10));
  if (!r.started || r.timed_out || r.status != 0) return "";
  std::istringstream lines(base::utf8_replace_invalid(r.output));
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    const size_t bar = line.rfind('|');
    // Lines for later faces of a collection are skipped, so a file whose matching face is not its
    // first is never returned.
    if (bar == std::string::npos || line.substr(bar + 1) != "0") continue;
    const std::string path = line.substr(0, bar);
    if (is_file(path)) found.push_back(path);
  }
  // fc-list's order follows its cache; the smallest path keeps the choice stable.
  std::sort(found.begin(), found.end());
  return found.empty() ? "" : found.front();
}

}  // namespace detail

std::string own_font_path() { return (detail::resource_dir() / "fonts" / OWN_FONT_FILE).string(); }

std::string shipped_font_path() {
  const fs::path copy = detail::resource_dir() / "fonts" / SHIPPED_FONT_FILE;
  // The resource copy is checked on every call, so a copy placed later is picked up; only the
  // fontconfig answer is cached.
  if (is_file(copy.string())) return copy.string();
  // Where the system has the font, the package does not carry a second copy: fontconfig
  // names the installed one (asked once per process).
  static const std::string installed =
      detail::fontconfig_face_zero(SHIPPED_FONT_PATTERN, "fc-list");
  return installed.empty() ? copy.string() : installed;
}

std::string standard_font_path() {
  const std::string own = own_font_path();
  // The shipped path returned here may itself not exist.
  return is_file(own) ? own : shipped_font_path();
}

std::string default_font_name() {
  // Uses the same own-font check as standard_font_path, so label and path agree unless the file
  // appears or vanishes between calls.
  return is_file(own_font_path()) ? "源暎アンチック" : "Noto Sans CJK JP";
}

std::string default_font_label() { return "標準（" + default_font_name() + "）"; }

std::vector<std::string> font_candidates() {
  const fs::path home = home_dir();
  // Order is priority: find_font_in returns the first entry that is an existing regular file.
  return {
      own_font_path(),
      shipped_font_path(),
      (home / "Library" / "Fonts" / OWN_FONT_FILE).string(),
      "C:\\Windows\\Fonts\\GenEiAntiqueNv6-M.ttf",
      MAC_MIDASHI_GOTHIC,
      "/System/Library/Fonts/Hiragino Sans GB.ttc",
      "C:\\Windows\\Fonts\\YuGothM.ttc",
      "C:\\Windows\\Fonts\\meiryo.ttc",
      "/System/Library/Fonts/Supplemental/Osaka.ttf",
      "/Library/Fonts/Arial Unicode.ttf",
  };
}

std::string find_font(const std::string& explicit_path) {
  return detail::find_font_in(explicit_path, font_candidates(), "fc-list");
}

std::vector<FontEntry> list_japanese_fonts(bool own_font_first) {
  // With own_font_first, the standard font's path becomes the lead, so its face 0 heads the list
  // when that file is among those listed.
  return detail::list_fonts_in(detail::font_dirs(), own_font_first ? standard_font_path() : "");
}

}  // namespace typeset
