#include "engine/card.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <qrcodegen/qrcodegen.hpp>
#include <set>

#include "base/error.h"
#include "base/numeric.h"
#include "base/text.h"
#include "typeset/fonts.h"
#include "typeset/text_box.h"
#include "typeset/vertical.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool is_collection(const std::string& p) {
  const std::string l = base::ascii_lower(fs::path(p).extension().string());
  return l == ".ttc" || l == ".otc";
}

std::unique_ptr<typeset::FontFace> try_open(const std::string& path, int index, int size) {
  if (!is_file(path)) return nullptr;
  try {
    auto f = std::make_unique<typeset::FontFace>(path, index);
    f->set_size(size);
    return f;
  } catch (const base::UserError&) {
    return nullptr;
  }
}

// The Hershey font draws ASCII only; anything else shows as "?".
std::string hershey_text(std::u32string_view text) {
  std::string s;
  for (char32_t c : text) s.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return s;
}

constexpr int HERSHEY = cv::FONT_HERSHEY_SIMPLEX;

int hershey_thickness(int size) { return std::max(1, size / 12); }
double hershey_scale(int size) {
  return cv::getFontScaleFromHeight(HERSHEY, std::max(1, size * 7 / 10), hershey_thickness(size));
}

// Character maps of examined faces: the sorted code points, or nothing when unreadable.
struct CmapCache {
  std::mutex mu;
  std::map<std::pair<std::string, int>, std::optional<std::vector<char32_t>>> maps;  // guarded
};
CmapCache& cmap_cache() {
  static CmapCache cache;
  return cache;
}

}  // namespace

CardColours card_colours(CardStyle style) {
  switch (style) {
    case CardStyle::Navy:
      return {{11, 18, 32}, {240, 244, 255}};
    case CardStyle::White:
      return {{248, 246, 240}, {28, 28, 32}};
    case CardStyle::Black:
      break;
  }
  return {{0, 0, 0}, {246, 246, 246}};
}

bool can_vertical() { return true; }

cv::Mat make_qr_tile(const std::string& url, int size) {
  using qrcodegen::QrCode;
  std::optional<QrCode> qr;
  try {
    qr = QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(url.c_str()),
                                QrCode::Ecc::MEDIUM, 1, 40, -1, false);
  } catch (const std::exception&) {
    throw base::ProcessingError("QRコードを作れません（URLが長すぎます）: " + url);
  }
  const int modules = qr->getSize();
  const int n = modules + 8;
  const int k = std::max<int>(1, static_cast<int>(base::floor_div(size, n)));
  cv::Mat small(n, n, CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x)
      if (qr->getModule(x, y)) small.at<uint8_t>(y + 4, x + 4) = 0;
  cv::Mat big, rgb;
  cv::resize(small, big, cv::Size(n * k, n * k), 0, 0, cv::INTER_NEAREST);
  cv::cvtColor(big, rgb, cv::COLOR_GRAY2RGB);
  return rgb;
}

std::string missing_glyphs(const std::string& text, const std::string& font_path, int font_index) {
  const std::string path = is_file(font_path) ? font_path : detail::first_font_path();
  if (path.empty()) return "";

  CmapCache& cache = cmap_cache();
  std::vector<char32_t> have;
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto key = std::make_pair(path, font_index);
    auto it = cache.maps.find(key);
    if (it == cache.maps.end()) {
      std::optional<std::vector<char32_t>> cps;
      try {
        cps = typeset::FontFace(path, is_collection(path) ? font_index : 0).code_points();
      } catch (const base::UserError&) {
        cps = std::nullopt;
      }
      it = cache.maps.emplace(key, std::move(cps)).first;
    }
    if (!it->second) return "";
    have = *it->second;  // a copy, so the lookup below runs without the lock
  }
  // Characters the font lacks are drawn from other installed fonts when one has them: only
  // those that no font has come out as boxes.
  std::set<char32_t> missing;
  for (char32_t c : base::to_u32(text))
    if (!base::is_space(c) && !typeset::draws_nothing(c) &&
        !std::binary_search(have.begin(), have.end(), c) && !typeset::fallback_font_for(c))
      missing.insert(c);
  return base::to_utf8(std::u32string(missing.begin(), missing.end()));
}

namespace detail {

std::vector<std::string> font_candidates() {
  return {
      typeset::own_font_path(),
      typeset::shipped_font_path(),
      "/System/Library/Fonts/ヒラギノ角ゴシック W7.ttc",
      "/System/Library/Fonts/ヒラギノ角ゴシック W6.ttc",
      "C:/Windows/Fonts/YuGothB.ttc",
      "C:/Windows/Fonts/meiryob.ttc",
      "C:/Windows/Fonts/msgothic.ttc",
  };
}

std::string first_font_path() {
  for (const std::string& c : font_candidates())
    if (is_file(c)) return c;
  try {
    return typeset::find_font();
  } catch (const base::UserError&) {
    return "";
  }
}

CardFont::CardFont(std::unique_ptr<typeset::FontFace> face, int size) : face_(std::move(face)) {
  set_size(size);
}

CardFont::CardFont(int size) { set_size(size); }

void CardFont::set_size(int size) {
  size = std::max(1, size);
  if (size == size_) return;
  if (face_) face_->set_size(size);
  size_ = size;
  advances_.clear();
}

double CardFont::advance(std::u32string_view text) const {
  if (!face_) {
    int base_line = 0;
    return cv::getTextSize(hershey_text(text), HERSHEY, hershey_scale(size_),
                           hershey_thickness(size_), &base_line)
        .width;
  }
  double w = 0;
  for (char32_t c : text) {
    auto it = advances_.find(c);
    if (it == advances_.end()) it = advances_.emplace(c, face_->advance({&c, 1})).first;
    w += it->second;
  }
  return w;
}

void CardFont::draw(cv::Mat& rgb, std::u32string_view text, double x, double top,
                    cv::Vec3b color) const {
  const int ix = static_cast<int>(base::iround(x)), iy = static_cast<int>(base::iround(top));
  if (!face_) {
    const std::string s = hershey_text(text);
    int base_line = 0;
    const cv::Size ts =
        cv::getTextSize(s, HERSHEY, hershey_scale(size_), hershey_thickness(size_), &base_line);
    cv::putText(rgb, s, {ix, iy + (size_ + ts.height) / 2}, HERSHEY, hershey_scale(size_),
                cv::Scalar(color[0], color[1], color[2]), hershey_thickness(size_), cv::LINE_AA);
    return;
  }
  const typeset::TextImage img = face_->render(text);
  if (!img.coverage.empty())
    typeset::blend_coverage(rgb, img.coverage, cv::Point(ix, iy) + img.offset, color);
  for (const typeset::ColourGlyph& g : img.colour)
    typeset::blend_rgba(rgb, g.rgba, cv::Point(ix, iy) + g.at);
}

CardFont load_font(int size, const std::string& path, int index) {
  size = std::max(1, size);
  if (!path.empty())
    if (auto f = try_open(path, index, size)) return CardFont(std::move(f), size);
  for (const std::string& c : font_candidates())
    if (auto f = try_open(c, 0, size)) return CardFont(std::move(f), size);
  // Without the card's own fonts: what font discovery finds, then any Japanese face at all.
  try {
    if (auto f = try_open(typeset::find_font(), 0, size)) return CardFont(std::move(f), size);
  } catch (const base::UserError&) {
  }
  for (const typeset::FontEntry& e : typeset::list_japanese_fonts())
    if (auto f = try_open(e.path, e.index, size)) return CardFont(std::move(f), size);
  return CardFont(size);
}

namespace {

// Closing and opening brackets of every kind beyond the vertical setting's few: lenticular,
// tortoise-shell, white, half-width corner, quotation marks, Latin brackets and guillemets.
constexpr std::u32string_view MORE_CLOSING = U"】〕〗〙｣’”〟)]}»›";
constexpr std::u32string_view MORE_OPENING = U"【〔〖〘｢‘“〝([{«‹";

// Characters that may not begin a horizontal line: those of the vertical setting, every other
// closing bracket, and the ellipses, which may not be split from the text before them either.
bool no_line_start(char32_t c) {
  return typeset::in_set(typeset::NO_LINE_START, c) || typeset::in_set(MORE_CLOSING, c) ||
         c == U'…' || c == U'‥';
}

// Characters that may not end a horizontal line: every opening bracket.
bool no_line_end(char32_t c) {
  return typeset::in_set(typeset::NO_LINE_END, c) || typeset::in_set(MORE_OPENING, c);
}

// Greedy breaking under the Japanese line-breaking rules: a comma or full stop that does not fit
// hangs at the end of the line (unless a closing mark follows it); otherwise the break moves
// back while the next line would begin with a character that may not begin one, or this line
// would end with an opening bracket. A line keeps at least one character.
std::vector<std::u32string> greedy(const std::u32string& line, const CardFont& font, double limit) {
  std::vector<std::u32string> out;
  const size_t n = line.size();
  size_t i = 0;
  do {
    size_t j = i;
    double w = 0;
    while (j < n) {
      const double cw = font.advance({&line[j], 1});
      if (j > i && w + cw > limit) break;
      w += cw;
      ++j;
    }
    if (j < n) {
      if (typeset::in_set(typeset::HANGING, line[j]) &&
          (j + 1 == n || !no_line_start(line[j + 1]))) {
        ++j;
      } else {
        size_t k = j;
        while (k - i > 1 && (no_line_start(line[k]) || no_line_end(line[k - 1]))) --k;
        j = k;
      }
    }
    out.push_back(line.substr(i, j - i));
    i = j;
  } while (i < n);
  return out;
}

}  // namespace

std::vector<std::u32string> wrap(const std::u32string& line, const CardFont& font, double maxw) {
  std::vector<std::u32string> lines = greedy(line, font, maxw);
  if (lines.size() <= 1) return lines;
  const size_t count = lines.size();
  double lo = maxw / static_cast<double>(count), hi = maxw;
  for (int i = 0; i < 14; ++i) {
    const double mid = (lo + hi) / 2;
    if (greedy(line, font, mid).size() <= count)
      hi = mid;
    else
      lo = mid;
  }
  return greedy(line, font, hi);
}

void fill_rect(cv::Mat& img, double x0, double y0, double x1, double y1, cv::Vec3b color) {
  const int ax = static_cast<int>(std::trunc(std::min(x0, x1)));
  const int ay = static_cast<int>(std::trunc(std::min(y0, y1)));
  const int bx = static_cast<int>(std::trunc(std::max(x0, x1)));
  const int by = static_cast<int>(std::trunc(std::max(y0, y1)));
  const cv::Rect r =
      cv::Rect(cv::Point(ax, ay), cv::Point(bx + 1, by + 1)) & cv::Rect(0, 0, img.cols, img.rows);
  if (!r.empty()) img(r).setTo(cv::Scalar(color[0], color[1], color[2]));
}

HorizontalText card_horizontal(cv::Mat& img, const std::string& text, int W, int H, cv::Vec3b fg,
                               const std::string& font_path, int font_index, double size_pct) {
  // Lines: line breaks trimmed from both ends, then split.
  std::u32string t = base::to_u32(text);
  const auto is_break = [](char32_t c) { return c == U'\n' || c == U'\r'; };
  while (!t.empty() && is_break(t.back())) t.pop_back();
  size_t start = 0;
  while (start < t.size() && is_break(t[start])) ++start;
  t.erase(0, start);
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') continue;
    if (is_break(t[i]))
      lines.emplace_back();
    else
      lines.back().push_back(t[i]);
  }

  const double maxw = 0.84 * W;
  int size;
  bool needs_wrap;
  CardFont font = load_font(std::max(12, static_cast<int>(H * 0.07)), font_path, font_index);
  const auto widest = [&]() {
    double w = 0;
    for (const auto& l : lines) w = std::max(w, font.advance(l));
    return w;
  };
  if (size_pct > 0) {
    size = std::max(12, static_cast<int>(H * size_pct / 100));
    font.set_size(size);
    needs_wrap = true;
  } else {
    size = static_cast<int>(0.07 * H);
    const int floor_size = static_cast<int>(0.035 * H);
    needs_wrap = true;
    while (size > floor_size) {
      font.set_size(size);
      if (widest() <= maxw) {
        needs_wrap = false;
        break;
      }
      size -= 2;
    }
    font.set_size(size);
  }
  const std::vector<std::u32string> given = lines;
  const auto break_lines = [&] {
    std::vector<std::u32string> broken;
    for (const auto& l : given) {
      if (font.advance(l) <= maxw) {
        broken.push_back(l);
      } else {
        for (auto& part : wrap(l, font, maxw)) broken.push_back(std::move(part));
      }
    }
    lines = std::move(broken);
  };
  if (needs_wrap) break_lines();
  // A long text must still fit the frame's height: shrink it, as vertical setting does, and
  // break the lines again at each smaller size (a size the user gave is reduced too).
  const int asked = size;
  const auto block_height = [&] {
    return static_cast<double>(static_cast<int>(1.55 * size)) * static_cast<double>(lines.size());
  };
  while (block_height() > CARD_TEXT_HEIGHT * H && size > CARD_MIN_SIZE) {
    size = std::max(CARD_MIN_SIZE, size - std::max(1, size / 24));
    font.set_size(size);
    break_lines();
  }

  const int lh = static_cast<int>(1.55 * size);
  const double y = (H - static_cast<double>(lh) * static_cast<double>(lines.size())) / 2;
  const int bar_w = static_cast<int>(0.1 * W);
  const int bar_h = std::max<int>(3, static_cast<int>(base::floor_div(size, 14)));
  const double bar_top = y - 0.75 * size;
  if (bar_top >= 16)
    fill_rect(img, W / 2.0 - bar_w / 2.0, bar_top, W / 2.0 + bar_w / 2.0, bar_top + bar_h, ACCENT);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double w = font.advance(lines[i]);
    font.draw(img, lines[i], (W - w) / 2, y + static_cast<double>(i) * lh + (lh - size) / 2.0, fg);
  }
  bool cut = block_height() > H;
  for (const auto& l : lines) cut = cut || font.advance(l) > W;
  const int floor_size = size_pct > 0 ? asked : static_cast<int>(0.035 * H);
  return {size, lines, size_pct > 0 && size < asked ? asked : 0, size < floor_size, cut};
}

bool card_vertical(cv::Mat& img, const std::string& text, int W, int H, cv::Vec3b fg,
                   const std::string& font_path, int font_index, double size_pct,
                   HorizontalText* fit) {
  std::string font = font_path;
  int index = font_index;
  if (!is_file(font)) {
    font = first_font_path();
    index = 0;
  }
  if (!can_vertical() || font.empty()) return false;

  const int x = static_cast<int>(0.08 * W), y = static_cast<int>(0.1 * H);
  const int w = static_cast<int>(0.84 * W), h = static_cast<int>(0.8 * H);
  std::optional<typeset::TextBoxResult> r;
  const int asked = size_pct > 0 ? std::max(12, static_cast<int>(H * size_pct / 100))
                                 : static_cast<int>(0.07 * H);
  if (size_pct > 0) {
    r = typeset::draw_text_in_box(img, {x, y, w, h}, text, font, asked, true, fg, index);
  } else {
    r = typeset::draw_text_in_box(img, {x, y, w, h}, text, font, asked, false, fg, index);
  }
  if (fit) {
    *fit = {};
    if (r) {
      fit->size = r->size;
      fit->shrunk = r->size < asked;
      if (size_pct > 0 && fit->shrunk) fit->reduced_from = asked;
      fit->cut =
          r->cols * r->size * typeset::COL_PITCH > W || static_cast<double>(r->rows) * r->size > H;
    } else {
      fit->cut = !base::is_blank(text);
    }
  }
  if (r) {
    const double block_w = r->cols * r->size * typeset::COL_PITCH;
    const double block_h = static_cast<double>(r->rows) * r->size;
    const double ox = x + (w - block_w) / 2, oy = y + (h - block_h) / 2;
    const double ax = std::min(W - 8.0, ox + block_w + 0.75 * r->size);
    const int k = std::max<int>(3, static_cast<int>(base::floor_div(r->size, 14)));
    fill_rect(img, ax - k / 2.0, oy, ax + k / 2.0, oy + std::min(block_h, 0.08 * H), ACCENT);
  }
  return true;
}

}  // namespace detail

Page make_card_page(const std::string& text, int W, int H, CardStyle style,
                    const std::string& font_path, int font_index, double size_pct, bool vertical,
                    const std::string& qr_url) {
  if (W <= 0 || H <= 0)
    throw base::ProcessingError("カードの大きさが正しくありません: " + std::to_string(W) + "×" +
                                std::to_string(H));
  const CardColours colors = card_colours(style);
  const cv::Scalar bg(colors.bg[0], colors.bg[1], colors.bg[2]);
  cv::Mat card(H, W, CV_8UC3, bg);

  cv::Mat tile;
  const std::string url = base::strip(qr_url);
  if (!url.empty()) {
    try {
      tile = make_qr_tile(url, static_cast<int>(std::min(0.5 * W, 0.27 * H)));
    } catch (const std::exception&) {
      tile = cv::Mat();  // a card without a code
    }
  }
  const int th = tile.empty() ? H : static_cast<int>(0.66 * H);
  cv::Mat area = tile.empty() ? card : cv::Mat(th, W, CV_8UC3, bg);
  const double sp = size_pct > 0 ? size_pct * H / th : 0;

  const bool done =
      vertical && detail::card_vertical(area, text, W, th, colors.fg, font_path, font_index, sp);
  if (!done) detail::card_horizontal(area, text, W, th, colors.fg, font_path, font_index, sp);

  if (!tile.empty()) {
    area.copyTo(card(cv::Rect(0, 0, W, th)));
    const cv::Point at(static_cast<int>(base::floor_div(W - tile.cols, 2)),
                       th + static_cast<int>(base::floor_div(H - th - tile.rows, 2)));
    const cv::Rect dst = cv::Rect(at, tile.size()) & cv::Rect(0, 0, W, H);
    if (!dst.empty()) tile(cv::Rect(dst.tl() - at, dst.size())).copyTo(card(dst));
  }
  return Page{cv::Mat(H, W, CV_8UC3, bg), card, cv::Rect(0, 0, W, H)};
}

CardTextFit card_text_fit(const std::string& text, int W, int H, const std::string& font_path,
                          int font_index, double size_pct, bool vertical,
                          const std::string& qr_url) {
  if (W <= 0 || H <= 0) return {};
  // The same steps as make_card_page, on a scratch picture.
  bool tile = false;
  const std::string url = base::strip(qr_url);
  if (!url.empty()) {
    try {
      tile = !make_qr_tile(url, static_cast<int>(std::min(0.5 * W, 0.27 * H))).empty();
    } catch (const std::exception&) {
    }
  }
  const int th = tile ? static_cast<int>(0.66 * H) : H;
  const double sp = size_pct > 0 ? size_pct * H / th : 0;
  cv::Mat area(th, W, CV_8UC3, cv::Scalar::all(0));
  detail::HorizontalText h;
  if (!vertical ||
      !detail::card_vertical(area, text, W, th, {255, 255, 255}, font_path, font_index, sp, &h))
    h = detail::card_horizontal(area, text, W, th, {255, 255, 255}, font_path, font_index, sp);
  const bool unreadable = h.shrunk && h.size > 0 && h.size < CARD_READABLE_SHARE * H;
  return {h.size, h.reduced_from, unreadable, h.cut};
}

}  // namespace engine
