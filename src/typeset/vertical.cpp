#include "typeset/vertical.h"

#include <algorithm>

#include "base/text.h"

namespace typeset {
namespace {

// CR LF, then any lone CR, become LF.
std::u32string normalise_line_ends(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r') {
      out.push_back(U'\n');
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A cell that consists of one character of `set` (two-digit cells never match).
bool single_char_in(const Cell& cell, std::u32string_view set) {
  return cell.kind == CellKind::Char && cell.text.size() == 1 && in_set(set, cell.text[0]);
}

}  // namespace

std::vector<Cell> build_cells(std::string_view text) {
  const std::u32string s = normalise_line_ends(base::to_u32(text));

  // Emphasis pieces: split at every asterisk when there is an even number (two or more) of
  // them; the pieces at odd positions are emphasised.
  struct Piece {
    std::u32string_view text;
    bool emph;
  };
  std::vector<Piece> pieces;
  const auto stars = std::count(s.begin(), s.end(), U'*');
  if (stars >= 2 && stars % 2 == 0) {
    size_t start = 0;
    bool emph = false;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == U'*') {
        pieces.push_back({std::u32string_view(s).substr(start, i - start), emph});
        emph = !emph;
        start = i + 1;
      }
    }
  } else {
    pieces.push_back({s, false});
  }

  std::vector<Cell> cells;
  for (const Piece& piece : pieces) {
    const std::u32string_view p = piece.text;
    for (size_t i = 0; i < p.size();) {
      if (p[i] == U'\n') {
        cells.push_back({CellKind::Br, U"\n", piece.emph});
        ++i;
      } else if (is_ascii_digit(p[i])) {
        size_t j = i;
        while (j < p.size() && is_ascii_digit(p[j])) ++j;
        if (j - i == 2) {
          cells.push_back({CellKind::Tcy, std::u32string(p.substr(i, 2)), piece.emph});
        } else {
          for (size_t k = i; k < j; ++k)
            cells.push_back({CellKind::Char, std::u32string(1, p[k]), piece.emph});
        }
        i = j;
      } else {
        cells.push_back({CellKind::Char, std::u32string(1, p[i]), piece.emph});
        ++i;
      }
    }
  }
  return cells;
}

namespace detail {

std::optional<Columns> wrap_run(const std::vector<Cell>& cells, int max_rows) {
  if (max_rows < 1) return std::nullopt;
  Columns cols;
  const size_t n = cells.size();
  const size_t rows = static_cast<size_t>(max_rows);
  size_t i = 0;
  while (i < n) {
    size_t end = std::min(i + rows, n);
    if (end < n) {
      if (single_char_in(cells[end], HANGING)) {
        // The comma or full stop hangs below the last row; no other rule applies here.
        ++end;
      } else {
        while (end - i > 1 && (single_char_in(cells[end], NO_LINE_START) ||
                               single_char_in(cells[end - 1], NO_LINE_END)))
          --end;
      }
    }
    cols.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(i),
                      cells.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  return cols;
}

}  // namespace detail

std::optional<Columns> wrap_cells(const std::vector<Cell>& cells, int max_rows) {
  if (max_rows < 1) return std::nullopt;
  std::vector<std::vector<Cell>> runs(1);
  for (const Cell& c : cells) {
    if (c.kind == CellKind::Br)
      runs.emplace_back();
    else
      runs.back().push_back(c);
  }
  if (runs.size() == 1) return detail::wrap_run(runs[0], max_rows);

  Columns cols;
  for (const auto& run : runs) {
    if (run.empty()) {
      cols.emplace_back();
    } else {
      Columns part = *detail::wrap_run(run, max_rows);
      for (Column& c : part) cols.push_back(std::move(c));
    }
  }
  return cols;
}

}  // namespace typeset
