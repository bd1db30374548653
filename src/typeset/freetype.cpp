/*
 * Wraps FreeType so text can be measured and rendered into an 8-bit coverage plane plus separate
 * colour-glyph pictures. Characters the face lacks are drawn from fallback faces. Fallbacks are
 * found through a process-wide, mutex-guarded scan of installed font files and cached per face in
 * its Handles. render walks the text, asks face_for which face draws each character, optionally
 * strokes an outline, and merges the resulting pieces with add_coverage. set_size must have been
 * called before fallbacks are used, since face_for returns this face while the size is below 1.
 */
#include "typeset/freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SFNT_NAMES_H
#include FT_STROKER_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <unordered_map>

#include "base/error.h"
#include "base/text.h"
#include "typeset/fonts.h"

namespace typeset {

// Owns one FreeType library and one face from it. The destructor clears fallbacks first, each of
// which owns its own library, and then releases the face before the library it was created from.
struct FontFace::Handles {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // True only when a Unicode charmap was selected; has_char, code_points and face_for all act as
  // if the face has no characters without it.
  bool unicode = false;
  double bitmap_scale = 0;  // > 0: a face of fixed-size colour strikes, scaled by this much
  // Fallback faces opened for characters this face lacks, by (path, face number).
  std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> fallbacks;
  ~Handles() {
    fallbacks.clear();
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

namespace {

std::string open_error(const std::string& path) { return "フォントを開けません: " + path; }

// A stroker and a glyph copy, released on every way out of the call that made them.
struct StrokerDone {
  void operator()(FT_Stroker s) const { FT_Stroker_Done(s); }
};
using StrokerPtr = std::unique_ptr<FT_StrokerRec_, StrokerDone>;
struct GlyphDone {
  void operator()(FT_Glyph g) const { FT_Done_Glyph(g); }
};
using GlyphPtr = std::unique_ptr<FT_GlyphRec_, GlyphDone>;

// A new glyph made from `g` by `make` (which leaves `g` as it is), or null when it fails.
template <typename Make>
GlyphPtr derived_glyph(const GlyphPtr& g, Make make) {
  // The FreeType calls passed as `make` replace `*x` with a new glyph on success. If a call
  // succeeds but leaves the pointer unchanged, wrapping it would give `g`'s glyph a second owner,
  // so null is returned instead.
  FT_Glyph out = g.get();
  if (make(&out) != 0 || out == g.get()) return nullptr;
  return GlyphPtr(out);
}

// 26.6 fixed point to whole pixels, rounding up (as glyph positions are placed).
int ceil_px(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

// Decodes a UTF-16BE name record (surrogate pairs joined; broken ones become U+FFFD).
std::string utf16be_to_utf8(const FT_Byte* s, FT_UInt len) {
  std::u32string out;
  // Reads big-endian 16-bit units; a trailing odd byte is ignored. Example: D83D DE00 gives
  // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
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
    // A high surrogate without a following low one, or a lone low surrogate, becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    out.push_back(u);
  }
  return base::to_utf8(out);
}

// Rank of a name record (lower is better); -1 for records that are not UTF-16BE text.
int name_rank(const FT_SfntName& n) {
  // Microsoft Unicode, UCS-4 and symbol records are UTF-16BE. Japanese ranks 0, US English 1,
  // other languages 2, and Apple Unicode records 3.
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

// Every installed font file, in the order fallbacks are tried, with the character maps of
// their faces read on first need. One per process.
class FallbackFonts {
 public:
  // A function-local static, initialized once even when first reached from several threads.
  static FallbackFonts& get() {
    static FallbackFonts fonts;
    return fonts;
  }

  // The first call lists the files under the lock. Each answer, including a miss stored as -1, is
  // memoized so a character is searched for only once. The search stops at the first face, in rank
  // order, whose map holds `c`, reading maps only as far as it goes.
  std::optional<std::pair<std::string, int>> find(char32_t c) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!listed_) list();
    auto it = found_.find(c);
    if (it == found_.end()) {
      int hit = -1;
      for (size_t i = 0; i < faces_.size() && hit < 0; ++i) {
        if (!faces_[i].read) read(faces_[i]);
        if (std::binary_search(faces_[i].cmap.begin(), faces_[i].cmap.end(), c))
          hit = static_cast<int>(i);
      }
      it = found_.emplace(c, hit).first;
    }
    if (it->second < 0) return std::nullopt;
    const Face& f = faces_[static_cast<size_t>(it->second)];
    return std::make_pair(f.path, f.index);
  }

 private:
  struct Face {
    std::string path;
    int index = 0;
    bool read = false;
    std::vector<char32_t> cmap;  // sorted
  };

  // Lower ranks are tried first. Paths equal to the application's own fonts rank 0, file names
  // containing "CJK" rank 1, those containing "Emoji" rank 2, and everything else ranks 3.
  static int rank(const std::filesystem::path& p) {
    const std::string s = p.string(), name = p.filename().string();
    if (s == own_font_path() || s == shipped_font_path()) return 0;
    if (name.find("CJK") != std::string::npos) return 1;
    if (name.find("Emoji") != std::string::npos) return 2;
    return 3;
  }

  void list() {
    namespace fs = std::filesystem;
    // Set before scanning so the folders are walked at most once per process.
    listed_ = true;
    std::vector<std::pair<int, fs::path>> files;
    for (const fs::path& dir : detail::font_dirs()) {
      std::error_code ec;
      // The error_code forms end the walk of an unreadable folder instead of throwing, and
      // permission-denied subfolders are skipped.
      for (fs::recursive_directory_iterator
               it(dir, fs::directory_options::skip_permission_denied, ec),
           end;
           !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec) && detail::is_font_file(it->path()))
          files.emplace_back(rank(it->path()), it->path());
      }
    }
    // Sorting by (rank, path) gives the fallback order. unique then drops a file reached twice
    // through overlapping folders, which has the same path and rank.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const auto& [r, path] : files) {
      // Every face of a collection becomes its own entry; an unreadable file counts 0 faces and
      // drops out.
      const int n = FontFace::count_faces(path.string());
      for (int i = 0; i < n; ++i) faces_.push_back({path.string(), i, false, {}});
    }
  }

  // Marked read first, so a face whose opening fails with base::UserError keeps an empty map,
  // never matches, and is not retried.
  static void read(Face& f) {
    f.read = true;
    try {
      f.cmap = FontFace(f.path, f.index).code_points();
    } catch (const base::UserError&) {
      f.cmap.clear();
    }
  }

  std::mutex mu_;
  bool listed_ = false;                      // guarded by mu_
  std::vector<Face> faces_;                  // guarded by mu_
  std::unordered_map<char32_t, int> found_;  // guarded by mu_: face index, or -1 for none
};

// A colour strike (premultiplied BGRA) as straight RGBA, scaled by `scale`.
cv::Mat colour_bitmap(const FT_Bitmap& bm, double scale) {
  // Wraps FreeType's buffer without copying, using its pitch as the row step. INTER_AREA is used
  // when shrinking and linear interpolation when enlarging.
  cv::Mat bgra(static_cast<int>(bm.rows), static_cast<int>(bm.width), CV_8UC4, bm.buffer,
               static_cast<size_t>(bm.pitch));
  cv::Mat scaled;
  const cv::Size to(std::max(1, static_cast<int>(std::lround(bm.width * scale))),
                    std::max(1, static_cast<int>(std::lround(bm.rows * scale))));
  cv::resize(bgra, scaled, to, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::Mat rgba(scaled.size(), CV_8UC4);
  for (int y = 0; y < scaled.rows; ++y) {
    const cv::Vec4b* s = scaled.ptr<cv::Vec4b>(y);
    cv::Vec4b* d = rgba.ptr<cv::Vec4b>(y);
    for (int x = 0; x < scaled.cols; ++x) {
      const int a = s[x][3];
      if (a == 0) {
        d[x] = {0, 0, 0, 0};
        continue;
      }
      for (int k = 0; k < 3; ++k)
        d[x][k] = static_cast<uint8_t>(std::min(255, (s[x][2 - k] * 255 + a / 2) / a));
      d[x][3] = static_cast<uint8_t>(a);
    }
  }
  return rgba;
}

}  // namespace

bool draws_nothing(char32_t c) {
  return c < 0x20 || c == 0x7F || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

std::optional<std::pair<std::string, int>> fallback_font_for(char32_t c) {
  return FallbackFonts::get().find(c);
}

// Only the part of the picture inside `rgb` is visited. Each channel becomes (d*(255-a) + p*a +
// 127)/255; with d=0, p=255 and a=128 that gives 128.
void blend_rgba(cv::Mat& rgb, const cv::Mat& rgba, cv::Point at) {
  const cv::Rect r = cv::Rect(at, rgba.size()) & cv::Rect(0, 0, rgb.cols, rgb.rows);
  for (int y = r.y; y < r.y + r.height; ++y) {
    cv::Vec3b* d = rgb.ptr<cv::Vec3b>(y);
    const cv::Vec4b* s = rgba.ptr<cv::Vec4b>(y - at.y);
    for (int x = r.x; x < r.x + r.width; ++x) {
      const cv::Vec4b& p = s[x - at.x];
      const int a = p[3];
      if (a == 0) continue;
      for (int k = 0; k < 3; ++k)
        d[x][k] = static_cast<uint8_t>((d[x][k] * (255 - a) + p[k] * a + 127) / 255);
    }
  }
}

// A negative index is refused before FreeType sees it. If the constructor throws, the
// already-built h_ is destroyed, which releases any library it initialized.
FontFace::FontFace(const std::string& path, int index)
    : h_(std::make_unique<Handles>()), path_(path), index_(index) {
  if (index < 0 || FT_Init_FreeType(&h_->lib) != 0 ||
      FT_New_Face(h_->lib, path.c_str(), index, &h_->face) != 0) {
    throw base::ProcessingError(open_error(path));
  }
  // A face without a Unicode charmap still opens; only its character look-ups come back empty.
  h_->unicode = FT_Select_Charmap(h_->face, FT_ENCODING_UNICODE) == 0;
}

FontFace::~FontFace() = default;
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;

// Index -1 opens the file just to read num_faces. The stack Handles releases the face and library
// on every return.
int FontFace::count_faces(const std::string& path) {
  Handles h;
  if (FT_Init_FreeType(&h.lib) != 0) return 0;
  if (FT_New_Face(h.lib, path.c_str(), -1, &h.face) != 0) return 0;
  return static_cast<int>(std::max<FT_Long>(h.face->num_faces, 0));
}

bool FontFace::has_char(char32_t c) const {
  return h_->unicode && FT_Get_Char_Index(h_->face, c) != 0;
}

// May trigger the process-wide font scan and charmap reads through fallback_font_for.
bool FontFace::can_draw(char32_t c) const {
  return draws_nothing(c) || has_char(c) || fallback_font_for(c).has_value();
}

// The fallback is cached in h_->fallbacks, keyed by (path, face number), through the const
// pointer. A scalable fallback is resized to this face's size. A bitmap-only one selects its
// largest strike, and bitmap_scale = size_ / (y_ppem / 64); a 109-pixel strike at size 32 scales
// by about 0.294.
const FontFace* FontFace::face_for(char32_t c) const {
  if (!h_->unicode || has_char(c) || size_ < 1) return this;
  const auto found = fallback_font_for(c);
  if (!found || (found->first == path_ && found->second == index_)) return this;
  // operator[] creates an empty slot. When a strike cannot be selected, the opened face stays
  // cached but unsized and sizing is tried again on the next call.
  std::unique_ptr<FontFace>& slot = h_->fallbacks[*found];
  try {
    if (!slot) slot = std::make_unique<FontFace>(found->first, found->second);
    if (slot->size_ != size_) {
      FT_Face f = slot->h_->face;
      if (FT_IS_SCALABLE(f)) {
        slot->set_size(size_);
      } else if (FT_HAS_FIXED_SIZES(f) && f->num_fixed_sizes > 0) {
        // Colour emoji come as fixed strikes: take the largest and scale its bitmaps.
        int best = 0;
        for (int i = 1; i < f->num_fixed_sizes; ++i)
          if (f->available_sizes[i].y_ppem > f->available_sizes[best].y_ppem) best = i;
        if (FT_Select_Size(f, best) != 0) return this;
        slot->h_->bitmap_scale =
            size_ / (static_cast<double>(f->available_sizes[best].y_ppem) / 64.0);
        slot->size_ = size_;
      } else {
        return this;
      }
    }
  } catch (const base::UserError&) {
    // Dropping the slot makes the next call try to open the file again.
    slot.reset();
    return this;
  }
  return slot.get();
}

std::vector<char32_t> FontFace::code_points() const {
  std::vector<char32_t> out;
  if (!h_->unicode) return out;
  FT_UInt gi = 0;
  // Walks the charmap with FreeType's first/next calls until glyph index 0. The result is sorted
  // because FallbackFonts looks characters up with binary_search.
  for (FT_ULong c = FT_Get_First_Char(h_->face, &gi); gi != 0;
       c = FT_Get_Next_Char(h_->face, c, &gi))
    out.push_back(static_cast<char32_t>(c));
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps the record of strictly lowest rank, so among equal ranks the first wins. A record that
// decodes to empty text is skipped so a lower-ranked one can still be chosen.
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

// size_ changes only after FreeType accepts the size; width 0 tells FreeType to use the height.
void FontFace::set_size(int pixels) {
  if (pixels < 1 || FT_Set_Pixel_Sizes(h_->face, 0, static_cast<FT_UInt>(pixels)) != 0)
    throw base::ProcessingError("フォントの大きさを設定できません: " + path_);
  size_ = pixels;
}

// Rounds the 26.6 value up: an ascender of 1000/64 = 15.625 px gives (1000+63) >> 6 = 16.
int FontFace::ascender() const { return ceil_px(h_->face->size->metrics.ascender); }

// Invisible characters count only when this face has a glyph for them. A colour fallback's advance
// is scaled by bitmap_scale, and glyphs that fail to load add nothing.
double FontFace::advance(std::u32string_view text) const {
  double pen = 0;
  for (char32_t c : text) {
    if (draws_nothing(c) && !has_char(c)) continue;
    const FontFace* f = face_for(c);
    const double scale = f->h_->bitmap_scale;
    if (FT_Load_Char(f->h_->face, c, scale > 0 ? FT_LOAD_COLOR : FT_LOAD_DEFAULT) != 0) continue;
    pen += static_cast<double>(f->h_->face->glyph->advance.x) * (scale > 0 ? scale : 1.0);
  }
  return pen / 64.0;
}

TextImage FontFace::render(std::u32string_view text, int stroke) const {
  const int asc = ascender();
  TextImage out;

  // Glyph bitmaps in pixel coordinates relative to the origin (ascender line, y down).
  struct Piece {
    cv::Mat cov;
    cv::Point at;
    // Pieces are kept in drawing order; `glyph` ties an outline ring to the fill of the same
    // character.
    bool outline;  // a stroke ring: combined with its own glyph by maximum
    size_t glyph;
  };
  std::vector<Piece> pieces;
  // One stroker per FreeType library: a fallback face has a library of its own.
  std::vector<std::pair<FT_Library, StrokerPtr>> strokers;
  // A stroker is made from a library, so one is created lazily per library and reused. A failed
  // creation is cached as null, and that library's glyphs then draw without an outline. The radius
  // is stroke*64 in 26.6 units, i.e. `stroke` pixels.
  const auto stroker_for = [&](FT_Library lib) -> FT_Stroker {
    if (stroke <= 0) return nullptr;
    for (const auto& [l, st] : strokers)
      if (l == lib) return st.get();
    FT_Stroker st = nullptr;
    if (FT_Stroker_New(lib, &st) != 0) st = nullptr;
    StrokerPtr owned(st);
    if (st)
      FT_Stroker_Set(st, static_cast<FT_Fixed>(stroke) * 64, FT_STROKER_LINECAP_ROUND,
                     FT_STROKER_LINEJOIN_ROUND, 0);
    strokers.emplace_back(lib, std::move(owned));
    return st;
  };
  size_t glyph = 0;
  // Only non-empty 8-bit grey bitmaps become pieces. The pixels are cloned because the glyph
  // slot's buffer is reused by the next load and stroked bitmap glyphs are freed at the end of the
  // iteration.
  const auto take_bitmap = [&](const FT_Bitmap& bm, int left, int top, FT_Pos pen, bool outline) {
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    cv::Mat m(static_cast<int>(bm.rows), static_cast<int>(bm.width), CV_8UC1, bm.buffer,
              static_cast<size_t>(bm.pitch));
    pieces.push_back({m.clone(), {ceil_px(pen) + left, asc - top}, outline, glyph});
  };

  GlyphBox box;
  // Sentinels until some ink is seen. Only fills and colour glyphs widen them, so the box excludes
  // the outline.
  int ink_left = INT_MAX, ink_top = INT_MAX, ink_right = INT_MIN, ink_bottom = INT_MIN;
  FT_Pos pen = 0;
  for (char32_t c : text) {
    if (draws_nothing(c) && !has_char(c)) continue;
    const FontFace* from = face_for(c);
    const FT_Face face = from->h_->face;
    const FT_UInt gi = FT_Get_Char_Index(face, c);
    // Colour glyphs get no outline. The pen moves by the advance scaled and rounded to whole 26.6
    // units.
    if (const double scale = from->h_->bitmap_scale; scale > 0) {
      // A colour glyph: its own pixels, scaled to the text size, on the same baseline.
      if (FT_Load_Glyph(face, gi, FT_LOAD_COLOR) != 0) continue;
      const FT_GlyphSlot s = face->glyph;
      if (s->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && s->bitmap.width > 0 && s->bitmap.rows > 0) {
        cv::Mat rgba = colour_bitmap(s->bitmap, scale);
        const cv::Point at(ceil_px(pen) + static_cast<int>(std::lround(s->bitmap_left * scale)),
                           asc - static_cast<int>(std::lround(s->bitmap_top * scale)));
        ink_left = std::min(ink_left, at.x);
        ink_right = std::max(ink_right, at.x + rgba.cols);
        ink_top = std::min(ink_top, at.y);
        ink_bottom = std::max(ink_bottom, at.y + rgba.rows);
        out.colour.push_back({std::move(rgba), at});
      }
      pen += static_cast<FT_Pos>(std::lround(static_cast<double>(s->advance.x) * scale));
      ++glyph;
      continue;
    }
    const FT_Stroker stroker = stroker_for(from->h_->lib);
    // Stroking needs a vector outline, so embedded bitmap strikes are not loaded when a stroker
    // exists.
    const FT_Int32 flags = stroker ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
    if (FT_Load_Glyph(face, gi, flags) != 0) continue;
    // Taken before rendering replaces the slot's contents.
    const FT_Pos adv = face->glyph->advance.x;
    if (stroker) {
      FT_Glyph copy = nullptr;
      // The outline ring is pushed before its fill, so the merge loop below finds it directly
      // ahead of the fill.
      const GlyphPtr g(FT_Get_Glyph(face->glyph, &copy) == 0 ? copy : nullptr);
      const GlyphPtr ring =
          g ? derived_glyph(g, [&](FT_Glyph* x) { return FT_Glyph_Stroke(x, stroker, 0); })
            : nullptr;
      const GlyphPtr bitmap =
          ring ? derived_glyph(ring,
                               [](FT_Glyph* x) {
                                 return FT_Glyph_To_Bitmap(x, FT_RENDER_MODE_NORMAL, nullptr, 0);
                               })
               : nullptr;
      if (bitmap) {
        auto* bg = reinterpret_cast<FT_BitmapGlyph>(bitmap.get());
        take_bitmap(bg->bitmap, bg->left, bg->top, pen, true);
      }
    }
    // Ink extents count every non-empty bitmap, but take_bitmap keeps only grey ones.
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

  // The right edge is at least the pen advance; without ink, left, top and bottom stay 0.
  box.right = ceil_px(pen);
  if (ink_left != INT_MAX) {
    box.left = std::min(0, ink_left);
    box.right = std::max(box.right, ink_right);
    box.top = ink_top;
    box.bottom = ink_bottom;
  }

  out.box = box;
  // With no grey pieces, coverage stays empty while colour glyphs are still returned.
  if (pieces.empty()) return out;
  cv::Rect all(pieces[0].at, pieces[0].cov.size());
  for (const Piece& p : pieces) all |= cv::Rect(p.at, p.cov.size());
  out.offset = all.tl();
  out.coverage = cv::Mat::zeros(all.size(), CV_8UC1);
  // A glyph and its outline overlap by design: join them by maximum, then lay glyphs "over"
  // one another.
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    // Adding the ring and its fill with "over" would darken their shared anti-aliased edge, since
    // 128 over 128 gives 192. Taking the maximum keeps it at 128, and the joined pair is then
    // added as one piece.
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
      // Computes a + b - ab/255 with rounding, which never exceeds 255; zero source pixels leave
      // the plane unchanged.
      if (b) d[x] = static_cast<uint8_t>(a + b - (a * b + 127) / 255);
    }
  }
}

// The same rounded blend as blend_rgba, with one colour and the coverage as alpha.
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
