#include "typeset/vertical.h"

#include <gtest/gtest.h>

#include <set>

#include "base/text.h"

namespace typeset {
namespace {

// A cell written compactly: "時", "[12]" for two digits side by side, "*強" for emphasis,
// "|" for a forced break.
std::string show(const Cell& c) {
  std::string s = c.emph ? "*" : "";
  switch (c.kind) {
    case CellKind::Br:
      return s + "|";
    case CellKind::Tcy:
      return s + "[" + base::to_utf8(c.text) + "]";
    case CellKind::Char:
      return s + base::to_utf8(c.text);
  }
  return s;
}

std::vector<std::string> show(const std::vector<Cell>& cells) {
  std::vector<std::string> out;
  for (const Cell& c : cells) out.push_back(show(c));
  return out;
}

// Each column as the concatenation of its cells.
std::vector<std::string> show(const Columns& cols) {
  std::vector<std::string> out;
  for (const Column& col : cols) {
    std::string s;
    for (const Cell& c : col) s += show(c);
    out.push_back(s);
  }
  return out;
}

using Strings = std::vector<std::string>;

// The sets are checked by code point: several members have look-alikes (ー/ｰ, –/—/―/‐/−, ~/～).
TEST(Vertical, CharacterSetsHaveTheExactCodePoints) {
  const struct {
    const char* name;
    std::u32string_view set;
    std::vector<char32_t> code_points;
  } cases[] = {
      {"ROTATE_CHARS", ROTATE_CHARS, {0x30FC, 0x301C, 0xFF5E, 0xFF08, 0xFF09, 0x0028, 0x0029,
                                      0x300C, 0x300D, 0x300E, 0x300F, 0x3010, 0x3011, 0x3014,
                                      0x3015, 0xFF3B, 0xFF3D, 0xFF5B, 0xFF5D, 0x3008, 0x3009,
                                      0x300A, 0x300B, 0x2026, 0x2025, 0x2015, 0x2010, 0x2013,
                                      0x2014, 0x2212, 0xFF70, 0x007E, 0x003C, 0x003E}},
      {"BAR_CHARS",
       BAR_CHARS,
       {0x30FC, 0x301C, 0xFF5E, 0x2015, 0x2010, 0x2013, 0x2014, 0x2212, 0xFF70, 0x007E, 0x2026,
        0x2025}},
      {"TOPRIGHT_CHARS", TOPRIGHT_CHARS, {0x3001, 0x3002, 0xFF0C, 0xFF0E}},
      {"SMALL_KANA", SMALL_KANA, {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085,
                                  0x3087, 0x308E, 0x3095, 0x3096, 0x30A1, 0x30A3, 0x30A5, 0x30A7,
                                  0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6}},
      {"NO_LINE_START",
       NO_LINE_START,
       {0x3001, 0x3002, 0xFF0C, 0xFF0E, 0x300D, 0x300F, 0xFF09, 0xFF3D, 0xFF5D, 0x3009, 0x300B,
        0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1,
        0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6,
        0x30FC, 0x3047, 0xFF01, 0xFF1F, 0x0021, 0x003F, 0x30FB, 0x003A, 0x003B}},
      {"NO_LINE_END", NO_LINE_END, {0x300C, 0x300E, 0xFF08, 0xFF3B, 0xFF5B, 0x3008, 0x300A}},
      {"HANGING", HANGING, {0x3001, 0x3002, 0xFF0C, 0xFF0E}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::vector<char32_t>(c.set.begin(), c.set.end()), c.code_points) << c.name;
  }
  EXPECT_EQ(std::set<char32_t>(NO_LINE_START.begin(), NO_LINE_START.end()).size(), 41u);
  for (char32_t c : BAR_CHARS) EXPECT_TRUE(in_set(ROTATE_CHARS, c)) << uint32_t(c);
  // The documented irregularities.
  EXPECT_FALSE(in_set(NO_LINE_START, U'ゕ'));
  EXPECT_FALSE(in_set(NO_LINE_START, U'】'));
  EXPECT_FALSE(in_set(NO_LINE_END, U'【'));
  EXPECT_FALSE(in_set(NO_LINE_END, U'('));
}

TEST(Vertical, BuildCells) {
  const struct {
    const char* text;
    Strings cells;
  } cases[] = {
      {"12時", {"[12]", "時"}},
      {"2024年", {"2", "0", "2", "4", "年"}},
      {"３０", {"３", "０"}},
      {"7日", {"7", "日"}},
      {"a12b345", {"a", "[12]", "b", "3", "4", "5"}},
      {"*強調*です", {"*強", "*調", "で", "す"}},
      {"5*3", {"5", "*", "3"}},
      {"**", {}},
      {"a*b*c*", {"a", "*", "b", "*", "c", "*"}},  // odd count: asterisks stay
      // The emphasis split comes before digit grouping: 1 and 2 are not one tcy cell.
      {"1*2*", {"1", "*2"}},
      {"*12*3", {"*[12]", "3"}},
      {"あ\r\nい\rう\nえ", {"あ", "|", "い", "|", "う", "|", "え"}},
      {"*あ\nい*", {"*あ", "*|", "*い"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(show(build_cells(c.text)), c.cells) << c.text;
}

TEST(Vertical, WrapCells) {
  const struct {
    const char* text;
    int rows;
    Strings cols;
  } cases[] = {
      // A hanging full stop extends the column to max_rows + 1.
      {"あいう。えお", 3, {"あいう。", "えお"}},
      // After a hanging mark no other rule applies: the small っ still begins the next column.
      {"あいう、っえ", 3, {"あいう、", "っえ"}},
      // An opening bracket is not left at the foot of a column.
      {"あい「うえ", 3, {"あい", "「うえ"}},
      // A long mark does not begin a column.
      {"あいうー", 3, {"あい", "うー"}},
      // Rules repeat: the column shrinks until neither holds.
      {"あ「「ーー", 3, {"あ", "「", "「ーー"}},
      // Never below one cell.
      {"ーーーー", 1, {"ー", "ー", "ー", "ー"}},
      {"「「「「", 2, {"「", "「", "「「"}},
      // Brackets outside the sets are not moved.
      {"あい【う", 3, {"あい【", "う"}},
      {"あいう】", 3, {"あいう", "】"}},
      // Two-digit cells never match the rules.
      {"あいう12", 3, {"あいう", "[12]"}},
      // Forced breaks: an empty line is an empty column; a trailing break adds one.
      {"あ\n\nい", 3, {"あ", "", "い"}},
      {"あ\n", 3, {"あ", ""}},
      {"\nあ", 3, {"", "あ"}},
      {"あいうえ\nお", 3, {"あいう", "え", "お"}},
      {"", 3, {}},
  };
  for (const auto& c : cases) {
    auto cols = wrap_cells(build_cells(c.text), c.rows);
    ASSERT_TRUE(cols) << c.text;
    EXPECT_EQ(show(*cols), c.cols) << c.text << " rows " << c.rows;
  }
}

TEST(Vertical, WrapWithoutBreaksIsOneRunAndZeroRowsFails) {
  const auto cells = build_cells("今日は「いい天気」ですね。ーーお出かけしましょう！");
  for (int rows = 1; rows <= 8; ++rows)
    EXPECT_EQ(wrap_cells(cells, rows), detail::wrap_run(cells, rows)) << rows;
  EXPECT_FALSE(wrap_cells(cells, 0));
  EXPECT_FALSE(detail::wrap_run(cells, 0));
  EXPECT_FALSE(wrap_cells({}, -1));
  EXPECT_TRUE(is_ascii_digit(U'7'));
  EXPECT_FALSE(is_ascii_digit(U'７'));
}

}  // namespace
}  // namespace typeset
