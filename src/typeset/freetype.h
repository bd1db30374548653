#pragma once
/// FreeType behind one move-only type: an opened face of a font file, with the character map,
/// name table and glyph rendering that the typesetting needs. Each FontFace owns its own
/// FreeType library instance, so faces used on different threads share nothing; one FontFace
/// must not be used by two threads at once.
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace typeset {

/// A text's box as the font engine reports it for drawing with the origin at (0, 0), the
/// origin being the left end of the ascender line: horizontally from min(0, leftmost ink) to
/// max(advance width, rightmost ink), vertically the ink (top = bottom = 0 without ink).
struct GlyphBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

/// A glyph with colours of its own (a colour emoji), already scaled to the text size.
struct ColourGlyph {
  cv::Mat rgba;  ///< CV_8UC4, R, G, B, straight alpha
  cv::Point at;  ///< top-left corner relative to the drawing origin
};

/// The coverage (8-bit grey, 255 = fully inked) of a drawn text and where it lies.
struct TextImage {
  cv::Mat coverage;  ///< CV_8UC1; empty when nothing is inked
  cv::Point offset;  ///< top-left corner of `coverage` relative to the drawing origin
  GlyphBox box;      ///< the box of the text without its outline
  std::vector<ColourGlyph> colour;  ///< drawn over the coverage, in the text's order
};

class FontFace {
 public:
  /// Opens face `index` of a font file (collections hold several faces) and selects its most
  /// complete Unicode character map. Throws base::ProcessingError naming the file.
  explicit FontFace(const std::string& path, int index = 0);
  ~FontFace();
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  /// Number of faces in a font file (1 for a single-face file); 0 when it cannot be read.
  static int count_faces(const std::string& path);

  const std::string& path() const { return path_; }
  int index() const { return index_; }

  /// Character map look-ups (false / empty when the face has no Unicode map).
  bool has_char(char32_t c) const;
  /// True when this face or an installed fallback font draws `c`, or `c` draws nothing by
  /// design (controls, joiners, variation selectors).
  bool can_draw(char32_t c) const;
  /// Every code point of the Unicode map, ascending.
  std::vector<char32_t> code_points() const;
  /// Name record `name_id` (1 family, 4 full name) as UTF-8. Records in Japanese come first,
  /// then US English, then any other Unicode-encoded record; empty when there is none.
  std::string name(int name_id) const;

  /// Font size in pixels (the em square); throws base::ProcessingError when the size is refused.
  void set_size(int pixels);
  int size() const { return size_; }
  /// Distance from the ascender line to the baseline, in pixels, at the current size.
  int ascender() const;
  /// Sum of the advance widths of the text, in pixels (fractions of 1/64 kept).
  double advance(std::u32string_view text) const;
  /// Renders the text at the current size. `stroke` > 0 adds an outline of that many pixels
  /// on every side of each glyph (a thickened, synthetic bold). Characters this face lacks are
  /// taken, one by one, from the first installed font that has them (see fallback_fonts);
  /// colour emoji come out in colour, scaled to the size, and get no outline.
  TextImage render(std::u32string_view text, int stroke = 0) const;

 private:
  struct Handles;
  /// The face that draws `c` at the current size: this one, or a fallback (nullptr for none).
  const FontFace* face_for(char32_t c) const;
  std::unique_ptr<Handles> h_;
  std::string path_;
  int index_ = 0;
  int size_ = 0;
};

/// True for characters that draw nothing by design: controls, zero-width joiners and
/// variation selectors (an emoji's U+FE0F).
bool draws_nothing(char32_t c);

/// The installed fonts consulted for characters a face lacks, in order: the application's own
/// fonts, the CJK fonts, colour emoji fonts, then every other font in the font folders. Listed
/// once per process; character maps are read only when a character is looked for. Safe to call
/// from several threads. Returns the (path, face number) that has `c`, if any.
std::optional<std::pair<std::string, int>> fallback_font_for(char32_t c);

/// Draws an RGBA picture over an RGB one through its alpha at `at`, clipped.
void blend_rgba(cv::Mat& rgb, const cv::Mat& rgba, cv::Point at);

/// Adds a coverage picture into an 8-bit coverage or alpha plane at `at` ("over": a + b − ab),
/// clipped to the plane.
void add_coverage(cv::Mat& plane, const cv::Mat& coverage, cv::Point at);
/// Blends `color` into an RGB picture through a coverage picture placed at `at`, clipped.
void blend_coverage(cv::Mat& rgb, const cv::Mat& coverage, cv::Point at, cv::Vec3b color);

}  // namespace typeset
