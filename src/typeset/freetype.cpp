#include "typeset/freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SFNT_NAMES_H
#include FT_STROKER_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <climits>

#include "base/error.h"
#include "base/text.h"

namespace typeset {

struct FontFace::Handles {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  bool unicode = false;
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

namespace {

std::string open_error(const std::string& path) { return "フォントを開けません: " + path; }

// 26.6 fixed point to whole pixels, rounding up (as glyph positions are placed).
int ceil_px(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

// Decodes a UTF-16BE name record (surrogate pairs joined; broken ones become U+FFFD).
std::string utf16be_to_utf8(const FT_Byte* s, FT_UInt len) {
  std::u32string out;
  for (FT_UInt i = 0; i + 1 < len; i += 2) {
    char32_t u = (char32_t(s[i]) << 8) | s[i + 1];
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < len) {
      char32_t lo = (char32_t(s[i + 2]) << 8) | s[i + 3];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    out.push_back(u);
  }
  return base::to_utf8(out);
}

// Rank of a name record (lower is better); -1 for records that are not UTF-16BE text.
int name_rank(const FT_SfntName& n) {
  if (n.platform_id == TT_PLATFORM_MICROSOFT) {
    if (n.encoding_id != TT_MS_ID_UNICODE_CS && n.encoding_id != TT_MS_ID_UCS_4 &&
        n.encoding_id != TT_MS_ID_SYMBOL_CS)
      return -1;
    if (n.language_id == TT_MS_LANGID_JAPANESE_JAPAN) return 0;
    if (n.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) return 1;
    return 2;
  }
  if (n.platform_id == TT_PLATFORM_APPLE_UNICODE) return 3;
  return -1;  // Macintosh records use legacy encodings
}

}  // namespace

FontFace::FontFace(const std::string& path, int index)
    : h_(std::make_unique<Handles>()), path_(path), index_(index) {
  if (index < 0 || FT_Init_FreeType(&h_->lib) != 0 ||
      FT_New_Face(h_->lib, path.c_str(), index, &h_->face) != 0) {
    throw base::ProcessingError(open_error(path));
  }
  h_->unicode = FT_Select_Charmap(h_->face, FT_ENCODING_UNICODE) == 0;
}

FontFace::~FontFace() = default;
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;

int FontFace::count_faces(const std::string& path) {
  Handles h;
  if (FT_Init_FreeType(&h.lib) != 0) return 0;
  if (FT_New_Face(h.lib, path.c_str(), -1, &h.face) != 0) return 0;
  return static_cast<int>(std::max<FT_Long>(h.face->num_faces, 0));
}

bool FontFace::has_char(char32_t c) const {
  return h_->unicode && FT_Get_Char_Index(h_->face, c) != 0;
}

std::vector<char32_t> FontFace::code_points() const {
  std::vector<char32_t> out;
  if (!h_->unicode) return out;
  FT_UInt gi = 0;
  for (FT_ULong c = FT_Get_First_Char(h_->face, &gi); gi != 0;
       c = FT_Get_Next_Char(h_->face, c, &gi))
    out.push_back(static_cast<char32_t>(c));
  std::sort(out.begin(), out.end());
  return out;
}

std::string FontFace::name(int name_id) const {
  const FT_UInt count = FT_Get_Sfnt_Name_Count(h_->face);
  int best_rank = INT_MAX;
  std::string best;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(h_->face, i, &n) != 0 || n.name_id != name_id) continue;
    const int rank = name_rank(n);
    if (rank < 0 || rank >= best_rank) continue;
    std::string text = utf16be_to_utf8(n.string, n.string_len);
    if (text.empty()) continue;
    best_rank = rank;
    best = std::move(text);
  }
  return best;
}

void FontFace::set_size(int pixels) {
  if (pixels < 1 || FT_Set_Pixel_Sizes(h_->face, 0, static_cast<FT_UInt>(pixels)) != 0)
    throw base::ProcessingError("フォントの大きさを設定できません: " + path_);
  size_ = pixels;
}

int FontFace::ascender() const { return ceil_px(h_->face->size->metrics.ascender); }

double FontFace::advance(std::u32string_view text) const {
  FT_Pos pen = 0;
  for (char32_t c : text) {
    if (FT_Load_Char(h_->face, c, FT_LOAD_DEFAULT) != 0) continue;
    pen += h_->face->glyph->advance.x;
  }
  return static_cast<double>(pen) / 64.0;
}

TextImage FontFace::render(std::u32string_view text, int stroke) const {
  FT_Face face = h_->face;
  const int asc = ascender();

  // Glyph bitmaps in pixel coordinates relative to the origin (ascender line, y down).
  struct Piece {
    cv::Mat cov;
    cv::Point at;
    bool outline;  // a stroke ring: combined with its own glyph by maximum
    size_t glyph;
  };
  std::vector<Piece> pieces;
  FT_Stroker stroker = nullptr;
  if (stroke > 0) {
    if (FT_Stroker_New(h_->lib, &stroker) != 0) stroker = nullptr;
    if (stroker)
      FT_Stroker_Set(stroker, static_cast<FT_Fixed>(stroke) * 64, FT_STROKER_LINECAP_ROUND,
                     FT_STROKER_LINEJOIN_ROUND, 0);
  }
  size_t glyph = 0;
  const auto take_bitmap = [&](const FT_Bitmap& bm, int left, int top, FT_Pos pen, bool outline) {
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    cv::Mat m(static_cast<int>(bm.rows), static_cast<int>(bm.width), CV_8UC1, bm.buffer,
              static_cast<size_t>(bm.pitch));
    pieces.push_back({m.clone(), {ceil_px(pen) + left, asc - top}, outline, glyph});
  };

  GlyphBox box;
  int ink_left = INT_MAX, ink_top = INT_MAX, ink_right = INT_MIN, ink_bottom = INT_MIN;
  FT_Pos pen = 0;
  for (char32_t c : text) {
    const FT_UInt gi = FT_Get_Char_Index(face, c);
    const FT_Int32 flags = stroker ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
    if (FT_Load_Glyph(face, gi, flags) != 0) continue;
    const FT_Pos adv = face->glyph->advance.x;
    if (stroker) {
      FT_Glyph g = nullptr;
      if (FT_Get_Glyph(face->glyph, &g) == 0) {
        if (FT_Glyph_Stroke(&g, stroker, 1) == 0 &&
            FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
          auto* bg = reinterpret_cast<FT_BitmapGlyph>(g);
          take_bitmap(bg->bitmap, bg->left, bg->top, pen, true);
        }
        FT_Done_Glyph(g);
      }
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot s = face->glyph;
      if (s->bitmap.width > 0 && s->bitmap.rows > 0) {
        const int l = ceil_px(pen) + s->bitmap_left, t = asc - s->bitmap_top;
        ink_left = std::min(ink_left, l);
        ink_right = std::max(ink_right, l + static_cast<int>(s->bitmap.width));
        ink_top = std::min(ink_top, t);
        ink_bottom = std::max(ink_bottom, t + static_cast<int>(s->bitmap.rows));
      }
      take_bitmap(s->bitmap, s->bitmap_left, s->bitmap_top, pen, false);
    }
    pen += adv;
    ++glyph;
  }
  if (stroker) FT_Stroker_Done(stroker);

  box.right = ceil_px(pen);
  if (ink_left != INT_MAX) {
    box.left = std::min(0, ink_left);
    box.right = std::max(box.right, ink_right);
    box.top = ink_top;
    box.bottom = ink_bottom;
  }

  TextImage out;
  out.box = box;
  if (pieces.empty()) return out;
  cv::Rect all(pieces[0].at, pieces[0].cov.size());
  for (const Piece& p : pieces) all |= cv::Rect(p.at, p.cov.size());
  out.offset = all.tl();
  out.coverage = cv::Mat::zeros(all.size(), CV_8UC1);
  // A glyph and its outline overlap by design: join them by maximum, then lay glyphs "over"
  // one another.
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (p.outline && i + 1 < pieces.size() && pieces[i + 1].glyph == p.glyph) {
      const Piece& fill = pieces[i + 1];
      cv::Rect r = cv::Rect(p.at, p.cov.size()) | cv::Rect(fill.at, fill.cov.size());
      cv::Mat joined = cv::Mat::zeros(r.size(), CV_8UC1);
      p.cov.copyTo(joined(cv::Rect(p.at - r.tl(), p.cov.size())));
      cv::Mat dst = joined(cv::Rect(fill.at - r.tl(), fill.cov.size()));
      cv::max(dst, fill.cov, dst);
      add_coverage(out.coverage, joined, r.tl() - all.tl());
      ++i;
    } else {
      add_coverage(out.coverage, p.cov, p.at - all.tl());
    }
  }
  return out;
}

void add_coverage(cv::Mat& plane, const cv::Mat& coverage, cv::Point at) {
  const cv::Rect r = cv::Rect(at, coverage.size()) & cv::Rect(0, 0, plane.cols, plane.rows);
  for (int y = r.y; y < r.y + r.height; ++y) {
    uint8_t* d = plane.ptr<uint8_t>(y);
    const uint8_t* s = coverage.ptr<uint8_t>(y - at.y);
    for (int x = r.x; x < r.x + r.width; ++x) {
      const int a = d[x], b = s[x - at.x];
      if (b) d[x] = static_cast<uint8_t>(a + b - (a * b + 127) / 255);
    }
  }
}

void blend_coverage(cv::Mat& rgb, const cv::Mat& coverage, cv::Point at, cv::Vec3b color) {
  const cv::Rect r = cv::Rect(at, coverage.size()) & cv::Rect(0, 0, rgb.cols, rgb.rows);
  for (int y = r.y; y < r.y + r.height; ++y) {
    cv::Vec3b* d = rgb.ptr<cv::Vec3b>(y);
    const uint8_t* s = coverage.ptr<uint8_t>(y - at.y);
    for (int x = r.x; x < r.x + r.width; ++x) {
      const int a = s[x - at.x];
      if (a == 0) continue;
      for (int k = 0; k < 3; ++k)
        d[x][k] = static_cast<uint8_t>((d[x][k] * (255 - a) + color[k] * a + 127) / 255);
    }
  }
}

}  // namespace typeset
