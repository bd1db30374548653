#pragma once
/// Vertical text (tategaki): a text becomes a sequence of square cells, and the cells are
/// broken into columns under the Japanese line-breaking rules (kinsoku). Columns are listed
/// right to left (the first column is drawn rightmost), cells top to bottom.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

/// Glyphs turned a quarter turn clockwise in vertical setting (brackets, long marks, dashes).
inline constexpr std::u32string_view ROTATE_CHARS =
    U"ー〜～（）()「」『』【】〔〕［］｛｝〈〉《》…‥―‐–—−ｰ~<>";
/// Long marks, dashes and ellipses: re-centred by their ink after turning.
inline constexpr std::u32string_view BAR_CHARS = U"ー〜～―‐–—−ｰ~…‥";
/// Commas and full stops: moved to the top-right corner of their cell.
inline constexpr std::u32string_view TOPRIGHT_CHARS = U"、。，．";
/// Small kana: shifted up and to the right.
inline constexpr std::u32string_view SMALL_KANA =
    U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ";
/// May not begin a column. (Lacks ゕ and ゖ; ぇ is listed twice.)
inline constexpr std::u32string_view NO_LINE_START =
    U"、。，．」』）］｝〉》ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶーぇ！？!?・:;";
/// May not end a column.
inline constexpr std::u32string_view NO_LINE_END = U"「『（［｛〈《";
/// May hang below the last row of a column.
inline constexpr std::u32string_view HANGING = U"、。，．";

/// True when `c` is one of the members of `set`.
inline bool in_set(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

enum class CellKind {
  Char,  ///< one character
  Tcy,   ///< two ASCII digits set side by side in one cell (tate-chu-yoko)
  Br,    ///< a forced column break
};

struct Cell {
  CellKind kind = CellKind::Char;
  std::u32string text;  ///< the character, the two digits, or U"\n"
  bool emph = false;    ///< inside an emphasis pair (*…*)

  bool operator==(const Cell&) const = default;
};

using Column = std::vector<Cell>;
/// Columns in reading order: the first one is the rightmost when drawn. A column may be empty.
using Columns = std::vector<Column>;

/// "0" to "9" only; full-width digits are ordinary characters.
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

/// The cells of a UTF-8 text. CR LF and lone CR become line breaks ("br" cells). With an even
/// number (two or more) of asterisks the text is split at them and every second piece is
/// emphasised (the asterisks are dropped); otherwise asterisks are ordinary characters. A run
/// of exactly two ASCII digits inside a piece becomes one "tcy" cell; other digits stand one
/// per cell.
std::vector<Cell> build_cells(std::string_view text);

/// Breaks the cells into columns of at most `max_rows` cells (one more for a hanging comma or
/// full stop). Every "br" cell starts a new column; two breaks in a row, or a break at either
/// end, give an empty column. No result when max_rows < 1.
std::optional<Columns> wrap_cells(const std::vector<Cell>& cells, int max_rows);

namespace detail {

/// The columns of one run of cells without "br" cells: hanging punctuation first, otherwise
/// shortening the column while the next one would begin with a NO_LINE_START character or this
/// one would end with a NO_LINE_END character (never below one cell). No result when
/// max_rows < 1.
std::optional<Columns> wrap_run(const std::vector<Cell>& cells, int max_rows);

}  // namespace detail
}  // namespace typeset
