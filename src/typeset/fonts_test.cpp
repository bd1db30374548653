/*
 * Tests font discovery with tiny TrueType files built in memory and written to temporary folders,
 * so names, character maps, extensions and folder layouts are fully controlled. make_font
 * assembles the tables, write_font stores them, and names_of reduces a listing to its display
 * names. Other tests use the CJK collection files installed under /usr/share/fonts and the fc-list
 * program; they stop on a missing collection and skip on a missing program. Expectations about the
 * standard font assume a build whose resource folder lacks the design's own font.
 */
#include "typeset/fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/error.h"
#include "base/files.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "tests/support/env.h"
#include "tests/support/skips.h"
#include "typeset/freetype.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

// The real-font tests depend on this installed location; face 0 of the Bold collection is the face
// SHIPPED_FONT_PATTERN names.
const std::string NOTO_DIR = "/usr/share/fonts/opentype/noto";
const std::string NOTO_BOLD = NOTO_DIR + "/NotoSansCJK-Bold.ttc";
const std::string NOTO_REGULAR = NOTO_DIR + "/NotoSansCJK-Regular.ttc";

// ---- A minimal TrueType file, written by the test: empty glyphs, a format-4 character map
// with the given characters and Windows name records. Enough for FreeType to open the face
// and for discovery to read its character map and names.

struct NameRec {
  // Name ID as in the name table; japanese_faces reads 4, the full name, and 1, the family name.
  int name_id;
  int language;  // Windows language id (0x0409 English, 0x0411 Japanese)
  std::u16string text;
};

// Big-endian, as every sfnt field is; only the low 16 bits of v are written, so negative values
// must arrive as their two's-complement uint16.
void put16(std::string& s, uint32_t v) {
  s.push_back(char((v >> 8) & 0xFF));
  s.push_back(char(v & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

// The sorted characters get glyphs 1 to n in order, with glyph 0 as the missing glyph, hence
// glyphs = n + 1; tables are filled into a map and laid out at the end.
std::string make_font(std::vector<char32_t> chars, const std::vector<NameRec>& names) {
  // Sorted because format-4 segments must ascend by end code.
  std::sort(chars.begin(), chars.end());
  const uint32_t glyphs = uint32_t(chars.size()) + 1;
  std::map<std::string, std::string> t;

  std::string& head = t["head"];
  // Version, revision, a zero checksum adjustment and the head table's fixed magic number, then
  // flags 0 and 1000 units per em.
  put32(head, 0x00010000), put32(head, 0x00010000), put32(head, 0), put32(head, 0x5F0F3CF5);
  put16(head, 0), put16(head, 1000);
  for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
  put16(head, 0), put16(head, 0), put16(head, 1000), put16(head, 1000);
  // The 2 is the font direction hint; the zero after it selects short loca offsets, matching the
  // 16-bit loca entries written below.
  put16(head, 0), put16(head, 8), put16(head, 2), put16(head, 0), put16(head, 0);

  std::string& hhea = t["hhea"];
  // Ascender 880 and descender -120, the latter cast so put16 writes its two's-complement bytes;
  // line gap 0.
  put32(hhea, 0x00010000), put16(hhea, 880), put16(hhea, uint16_t(-120)), put16(hhea, 0);
  put16(hhea, 1000), put16(hhea, 0), put16(hhea, 0), put16(hhea, 1000);
  put16(hhea, 1), put16(hhea, 0), put16(hhea, 0);
  for (int i = 0; i < 4; ++i) put16(hhea, 0);
  // The last field gives every glyph its own advance entry in hmtx.
  put16(hhea, 0), put16(hhea, glyphs);

  std::string& maxp = t["maxp"];
  put32(maxp, 0x00010000), put16(maxp, glyphs);
  // The 13 remaining version-1.0 fields are zero except the fifth, the zone count, set to 2.
  for (int i = 0; i < 13; ++i) put16(maxp, i == 4 ? 2 : 0);

  std::string& hmtx = t["hmtx"];
  // Each glyph advances 1000 units with left side bearing 0.
  for (uint32_t g = 0; g < glyphs; ++g) put16(hmtx, 1000), put16(hmtx, 0);
  std::string& loca = t["loca"];
  // glyphs + 1 zero offsets make every glyph empty, so glyf needs only its 4 padding bytes.
  for (uint32_t g = 0; g <= glyphs; ++g) put16(loca, 0);
  t["glyf"] = std::string(4, '\0');

  std::string sub;  // format 4: one segment per character, then the closing 0xFFFF segment
  const uint32_t segs = uint32_t(chars.size()) + 1;
  std::vector<uint32_t> ends, starts, deltas;
  for (size_t i = 0; i < chars.size(); ++i) {
    ends.push_back(chars[i]), starts.push_back(chars[i]);
    // idDelta maps a segment's single character to glyph i + 1 modulo 65536. あ (0x3042) at i = 0
    // gives (1 - 0x3042) & 0xFFFF = 0xCFBF, and 0x3042 + 0xCFBF = 0x10001, which wraps to glyph 1.
    deltas.push_back((uint32_t(i + 1) - chars[i]) & 0xFFFF);
  }
  // The closing segment that format 4 requires; delta 1 sends 0xFFFF to 0x10000, which wraps to
  // glyph 0.
  ends.push_back(0xFFFF), starts.push_back(0xFFFF), deltas.push_back(1);
  // The length is 16 + 8 × segs: 14 header bytes, the 2-byte pad after the end codes and four
  // arrays of segs 16-bit values; the segment count is stored doubled.
  put16(sub, 4), put16(sub, 16 + 8 * segs), put16(sub, 0), put16(sub, segs * 2);
  put16(sub, 2), put16(sub, 0), put16(sub, 0);  // search hints (unused by FreeType)
  for (uint32_t v : ends) put16(sub, v);
  // Reserved pad between the end codes and the start codes.
  put16(sub, 0);
  for (uint32_t v : starts) put16(sub, v);
  for (uint32_t v : deltas) put16(sub, v);
  // Zero range offsets, so glyphs come from the deltas alone.
  for (uint32_t i = 0; i < segs; ++i) put16(sub, 0);
  std::string& cmap = t["cmap"];
  // One encoding record, platform 3 encoding 1, whose subtable starts at byte 12, after the 4-byte
  // header and the 8-byte record; this subtable maps only characters up to U+FFFF.
  put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
  cmap += sub;

  std::string& name = t["name"];
  std::string strings;
  // Format 0 header: record count, then the strings' offset of 6 header bytes plus 12 bytes per
  // record.
  put16(name, 0), put16(name, uint32_t(names.size())), put16(name, 6 + 12 * uint32_t(names.size()));
  for (const NameRec& n : names) {
    put16(name, 3), put16(name, 1), put16(name, n.language), put16(name, n.name_id);
    // Length in bytes, two per UTF-16 unit, then the offset into the string storage; a surrogate
    // pair is written as two units.
    put16(name, uint32_t(n.text.size() * 2)), put16(name, uint32_t(strings.size()));
    for (char16_t c : n.text) put16(strings, c);
  }
  name += strings;

  std::string& post = t["post"];
  // Version 3.0 carries no glyph names; the seven zero words fill the 32-byte header.
  put32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) put32(post, 0);

  std::string out;
  put32(out, 0x00010000), put16(out, uint32_t(t.size()));
  // For the 9 tables: search range 128 (8 × 16), entry selector 3 and range shift 9 × 16 - 128 =
  // 16; these constants fit only table counts from 8 to 15.
  put16(out, 128), put16(out, 3), put16(out, uint32_t(t.size()) * 16 - 128);
  // The body starts after the 12-byte offset table and one 16-byte record per table, 156 bytes
  // here.
  uint32_t offset = 12 + 16 * uint32_t(t.size());
  std::string body;
  for (const auto& [tag, data] : t) {  // std::map keeps the tags sorted, as required
    out += tag;
    // Checksums are left 0; each offset points into the body as it grows.
    put32(out, 0), put32(out, offset + uint32_t(body.size())), put32(out, uint32_t(data.size()));
    body += data;
    // Pads each table to a 4-byte boundary so the next offset stays aligned.
    body.resize((body.size() + 3) & ~size_t(3), '\0');
  }
  return out + body;
}

void write_font(const fs::path& p, const std::vector<char32_t>& chars,
                const std::vector<NameRec>& names) {
  fs::create_directories(p.parent_path());
  base::write_file_atomic(p, make_font(chars, names));
}

// All three lie below U+FFFF and include あ and 漢, so a face built with them passes the Japanese
// check.
const std::vector<char32_t> JAPANESE = {U'あ', U'漢', U'字'};

std::vector<std::string> names_of(const std::vector<FontEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.name);
  return out;
}

TEST(Fonts, SyntheticFontIsReadable) {
  base::TempDir dir;
  const fs::path p = dir.path() / "a.ttf";
  write_font(p, JAPANESE, {{4, 0x0409, u"Synth Full"}, {4, 0x0411, u"合成フォント"}});
  FontFace f(p.string());
  EXPECT_TRUE(f.has_char(U'あ'));
  EXPECT_FALSE(f.has_char(U'い'));
  // code_points come in code point order: あ U+3042, 字 U+5B57, 漢 U+6F22.
  EXPECT_EQ(f.code_points(), (std::vector<char32_t>{U'あ', U'字', U'漢'}));
  EXPECT_EQ(f.name(4), "合成フォント");  // the Japanese record wins over English
  // No record 1 exists, so the family name is empty.
  EXPECT_EQ(f.name(1), "");
}

TEST(Fonts, ListingReadsNamesAndSetsAndSkipsNonJapanese) {
  base::TempDir dir;
  const fs::path d = dir.path();
  write_font(d / "b_full.ttf", JAPANESE, {{1, 0x0409, u"Family B"}, {4, 0x0409, u"Bee Full"}});
  write_font(d / "c_family.ttf", JAPANESE, {{1, 0x0411, u"しーファミリー"}});
  write_font(d / "d_noname.otf", JAPANESE, {});
  write_font(d / "e_blank.ttf", JAPANESE, {{4, 0x0409, u"   "}, {1, 0x0409, u"  Echo  "}});
  write_font(d / "f_dot.ttf", JAPANESE, {{4, 0x0409, u".Hidden"}});
  write_font(d / "g_kana_only.ttf", {U'あ', U'い'}, {{4, 0x0409, u"Kana Only"}});
  write_font(d / "h_chinese.ttf", {U'漢', U'中'}, {{4, 0x0409, u"Chinese Only"}});
  // A surrogate pair (U+20B9F 𠮟) in a name record.
  write_font(d / "i_astral.TTF", JAPANESE, {{4, 0x0411, u"\xD842\xDF9F字"}});
  write_font(d / "j_notfont.txt", JAPANESE, {{4, 0x0409, u"Not A Font File"}});
  base::write_file_atomic(d / "k_broken.ttf", "not a font at all");

  // Expected: "Bee Full" from record 4, "d_noname" from the stem, "Echo" via record 1 after a
  // blank record 4, and the Japanese family name from record 1. The dot name, the kana-only and
  // kanji-only faces, the .txt file and the broken file are absent. ASCII names sort first, and し
  // (UTF-8 E3…) precedes 𠮟 (F0…).
  const auto got = detail::list_fonts_in({d}, "");
  EXPECT_EQ(names_of(got),
            (std::vector<std::string>{"Bee Full", "d_noname", "Echo", "しーファミリー", "𠮟字"}));
  for (const auto& e : got) {
    EXPECT_EQ(e.index, 0) << e.name;
    EXPECT_EQ(fs::path(e.path).parent_path(), d) << e.name;
  }
}

TEST(Fonts, ListingSortsCaselessFirstNameWinsAndLeadsWithOwnFont) {
  base::TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  write_font(a / "1.ttf", JAPANESE, {{4, 0x0409, u"beta"}});
  write_font(a / "2.ttf", JAPANESE, {{4, 0x0409, u"Alpha"}});
  write_font(a / "3.ttf", JAPANESE, {{4, 0x0409, u"Zulu"}});
  write_font(b / "0.ttf", JAPANESE, {{4, 0x0409, u"beta"}});  // same name in a later folder
  write_font(b / "9.ttf", JAPANESE, {{4, 0x0409, u"Charlie"}});

  // "beta" from a/1.ttf beats b/0.ttf because folder a is walked first.
  auto got = detail::list_fonts_in({a, b}, "");
  EXPECT_EQ(names_of(got), (std::vector<std::string>{"Alpha", "beta", "Charlie", "Zulu"}));
  EXPECT_EQ(got[1].path, (a / "1.ttf").string());

  // The lead moves Zulu to the front while the others keep their sorted order.
  got = detail::list_fonts_in({a, b}, (a / "3.ttf").string());
  EXPECT_EQ(names_of(got), (std::vector<std::string>{"Zulu", "Alpha", "beta", "Charlie"}));
}

TEST(Fonts, CollectionGivesEveryFaceAndLinksAndSubfoldersAreListedOnce) {
  ASSERT_TRUE(fs::exists(NOTO_BOLD)) << "fonts-noto-cjk is required";
  base::TempDir dir;
  const fs::path top = dir.path() / "fonts";
  fs::create_directories(top / "sub" / "deeper");
  // A folder's own files come before its subfolders'.
  fs::create_symlink(NOTO_BOLD, top / "sub" / "z-first.ttc");
  fs::create_symlink(NOTO_BOLD, top / "sub" / "deeper" / "a-again.ttc");  // the same file
  fs::create_directory_symlink(top / "sub", top / "zz-loop");             // folder cycle
  fs::create_directory_symlink(top, top / "sub" / "up");

  // The walk reaches sub through top first, listing z-first.ttc and then deeper/a-again.ttc; up,
  // zz-loop and the second root lead only to folders already walked. Both files resolve to one
  // canonical file, so only z-first.ttc yields entries, one per face of the collection.
  const auto got = detail::list_fonts_in({top, top / "sub"}, "");
  ASSERT_EQ(got.size(), 10u);
  std::set<int> faces;
  for (const auto& e : got) {
    EXPECT_EQ(e.path, (top / "sub" / "z-first.ttc").string()) << e.name;
    faces.insert(e.index);
  }
  EXPECT_EQ(faces.size(), 10u);
  // The caseless sort puts the HK face before the JP face, and the JP Bold face is face 0 of the
  // collection.
  EXPECT_EQ(got[0].name, "Noto Sans CJK HK Bold");
  EXPECT_EQ(got[1], (FontEntry{"Noto Sans CJK JP Bold", got[0].path, 0}));
}

// The standard font comes from the system where the build ships none: fontconfig names the
// file whose face 0 is the face asked for, never a later face of a collection.
TEST(Fonts, FontconfigNamesTheInstalledFaceZero) {
  ASSERT_TRUE(fs::exists(NOTO_BOLD)) << "fonts-noto-cjk is required";
  if (base::which("fc-list").empty()) SKIP_FOR_MISSING("no fc-list");
  // Each case gives a pattern, a lister program and the expected file; an empty expectation means
  // no face-0 match or no program.
  const struct {
    const char* pattern;
    const char* program;
    std::string expected;
  } cases[] = {
      {SHIPPED_FONT_PATTERN, "fc-list", NOTO_BOLD},
      // Noto Sans CJK KR Bold is face 1 of the same collection: not usable as face 0.
      {"Noto Sans CJK KR:style=Bold", "fc-list", ""},
      {"No Such Family 12345", "fc-list", ""},
      {SHIPPED_FONT_PATTERN, "no-such-fc-list-program", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::fontconfig_face_zero(c.pattern, c.program), c.expected) << c.pattern;
  // Checked only where the resource folder has no copy, since a copy takes precedence.
  if (!fs::exists(detail::resource_dir() / "fonts" / SHIPPED_FONT_FILE)) {
    EXPECT_EQ(shipped_font_path(), NOTO_BOLD) << "the build ships no copy: the system's is used";
  }
}

TEST(Fonts, RealListingFindsSystemFontsInSubfoldersAndShippedFontFirst) {
  ASSERT_TRUE(fs::exists(NOTO_REGULAR)) << "fonts-noto-cjk is required";
  ASSERT_TRUE(fs::exists(shipped_font_path())) << "neither shipped nor installed";
  // The default own_font_first puts the standard font first; expecting the shipped face there
  // assumes the design's own font is absent.
  const auto got = list_japanese_fonts();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], (FontEntry{"Noto Sans CJK JP Bold", shipped_font_path(), 0}));
  std::set<std::string> names;
  bool regular = false;
  for (const auto& e : got) {
    EXPECT_TRUE(names.insert(e.name).second) << "listed twice: " << e.name;
    // The regular face must come from its file inside a subfolder of /usr/share/fonts, which shows
    // the walk goes below each root.
    if (e.name == "Noto Sans CJK JP") regular = e.path == NOTO_REGULAR;
    // A family without kana or kanji must not be listed.
    EXPECT_EQ(e.name.find("DejaVu"), std::string::npos);
  }
  EXPECT_TRUE(regular) << "fonts in subfolders of /usr/share/fonts are found";
  EXPECT_TRUE(names.count("Noto Serif CJK JP Bold"));
  // Without a lead the list is purely sorted; the size must match, since leading only reorders.
  const auto plain = list_japanese_fonts(false);
  EXPECT_EQ(plain.size(), got.size());
  for (size_t i = 1; i < plain.size(); ++i) {
    std::string a = plain[i - 1].name, b = plain[i].name;
    for (auto* s : {&a, &b})
      for (char& c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LE(a, b);
  }
}

TEST(Fonts, FontDirsIncludeUserFolderAndDropRepeats) {
  base::TempDir home;
  fs::create_directories(home.path() / ".local/share/fonts");
  fs::create_directories(home.path() / ".fonts");
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  // home_dir reads HOME first, so the temporary folder becomes the home for this one call.
  testing_support::set_env("HOME", home.path().c_str());
  const auto dirs = detail::font_dirs();
  // HOME is restored before any assertion, so a failing check cannot leave the process with the
  // temporary home.
  if (old)
    testing_support::set_env("HOME", saved.c_str());
  else
    testing_support::unset_env("HOME");

  ASSERT_GE(dirs.size(), 3u);
  // Requires the resource font folder to exist, as it is the first candidate.
  EXPECT_EQ(dirs[0], detail::resource_dir() / "fonts");
  // The two home folders are appended last, ~/.fonts before ~/.local/share/fonts.
  EXPECT_EQ(dirs[dirs.size() - 2], home.path() / ".fonts");
  EXPECT_EQ(dirs.back(), home.path() / ".local/share/fonts");
  EXPECT_NE(std::find(dirs.begin(), dirs.end(), fs::path("/usr/share/fonts")), dirs.end());
  // Normalised repeats were dropped, so the set is as large as the list.
  EXPECT_EQ(std::set<fs::path>(dirs.begin(), dirs.end()).size(), dirs.size());
}

TEST(Fonts, FindFont) {
  base::TempDir dir;
  const std::string have = (dir.path() / "have.ttf").string();
  write_font(have, JAPANESE, {});
  const std::string missing = (dir.path() / "missing.ttf").string();

  // An explicit path that does not exist fails even though candidates exist.
  try {
    detail::find_font_in(missing, {have}, "fc-list");
    ADD_FAILURE() << "no error";
  } catch (const base::InputError& e) {
    EXPECT_STREQ(e.what(), ("指定フォントが見つかりません: " + missing).c_str());
  }
  EXPECT_EQ(detail::find_font_in(have, {}, "fc-list"), have);
  // The missing file and the folder are both passed over, since only regular files count.
  EXPECT_EQ(detail::find_font_in("", {missing, dir.path().string(), have}, "fc-list"), have);

  try {
    // A lister name that resolves to no program leads straight to the error.
    detail::find_font_in("", {missing}, "no-such-font-lister");
    ADD_FAILURE() << "no error";
  } catch (const base::ProcessingError& e) {
    EXPECT_STREQ(e.what(),
                 "日本語フォントが見つかりませんでした。\n  scripts/fonts/GenEiAntiqueNv6-M.ttf "
                 "が存在するか確認するか、--font でパスを指定してください。");
  }

  if (!base::which("fc-list").empty()) {
    // A single missing candidate forces the fc-list fallback; its result must be an existing file
    // that maps あ.
    const std::string found = detail::find_font_in("", {missing}, "fc-list");
    EXPECT_TRUE(fs::exists(found)) << found;
    FontFace f(found);
    EXPECT_TRUE(f.has_char(U'あ')) << found;
  }
  // The default search: the shipped font of the build tree.
  EXPECT_EQ(find_font(), shipped_font_path());
  EXPECT_EQ(default_font_label(), "標準（Noto Sans CJK JP）");
}

}  // namespace
}  // namespace typeset
