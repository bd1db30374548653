#include "panels/panels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace panels {

namespace {

// The working copy: its longest side is at most this many pixels.
constexpr int WORK_SIDE = 720;
// Grey levels a pixel may differ from the paper and still be paper. A one-pixel black line of a
// page reduced five times averages to 204 on white paper: still ink.
constexpr int PAPER_TOLERANCE = 32;
// A panel covers at least this share of the page, and of each of its sides.
constexpr double MIN_PANEL_AREA = 0.03;
constexpr double MIN_PANEL_SIDE = 0.06;
// Share of a panel's box that is drawn (not gutter): slanted panels fill less than upright ones,
// a block of text much less.
constexpr double MIN_PANEL_FILL = 0.45;
// A line across a region is clear (part of a gutter) when at least this share of it is gutter
// reached from the page's edge and this share is paper-coloured: a speech bubble crossing the
// gutter is paper inside its outline (it may cover up to half the gutter's length), art
// crossing it is not. The first share keeps lines through white art inside a panel of half
// the region's width or more from being taken for gutters.
constexpr double CLEAR_GUTTER = 0.5;
constexpr double CLEAR_PAPER = 0.88;
// Gutters narrower than this (working pixels) are not cut along.
constexpr int MIN_BAND = 2;
// A shape whose box holds at least this share of gutter may be panels joined by a bubble;
// lines up to twice this wide (working pixels) are thinned away to see whether it parts.
constexpr double INTRUDING_GUTTER = 0.005;
constexpr int THIN_LINE = 2;
// Columns are cut first when their gutter is this much wider than the widest row gutter.
constexpr double COLUMNS_WIDER = 1.5;
// A grid of this many rows or more beside a column gutter is read column by column (4-koma).
constexpr int KOMA4_ROWS = 4;
// A page whose reachable gutter is less than this share has no layout to speak of.
constexpr double MIN_GUTTER_SHARE = 0.02;
// Ink outside every panel beyond this share means the page is not mainly panels.
constexpr double MAX_INK_OUTSIDE = 0.35;
// Drawn regions too small to be panels (lines of text, captions) may take at most this share
// of the area of those and the panels together: more is a page of text with a picture.
constexpr double MAX_LOOSE = 0.25;
// The panels cover at least this share of the box around them all.
constexpr double MIN_COVER = 0.55;
// An inset panel is outlined by pixels darker than this on at least this share of each side,
// and covers at most this share of the panel it is drawn in.
constexpr int INSET_LINE = 60;
constexpr double INSET_OUTLINE = 0.9;
constexpr double INSET_MAX = 0.6;
// A page with less drawn than this share is blank.
constexpr double BLANK_INK = 0.002;
// Results below this confidence show the page whole; a page declined for another reason is
// given at most DECLINED.
constexpr double CONFIDENT = 0.5;
constexpr double DECLINED = 0.45;

// Counts of a 0/1 mask over any rectangle, from its integral image.
struct Counts {
  cv::Mat sum;  // CV_32S, one larger than the mask each way
  explicit Counts(const cv::Mat& mask) { cv::integral(mask, sum, CV_32S); }
  int in(cv::Rect r) const {
    return sum.at<int>(r.y + r.height, r.x + r.width) - sum.at<int>(r.y, r.x + r.width) -
           sum.at<int>(r.y + r.height, r.x) + sum.at<int>(r.y, r.x);
  }
};

struct Work {
  cv::Size size;
  Counts gutter;         // paper reached from the page's edge
  Counts paper;          // paper-coloured anywhere
  cv::Mat ink;           // 1 where not gutter (CV_8U)
  cv::Mat paper_pixels;  // 1 where paper-coloured (CV_8U)
  int min_w = 0, min_h = 0;
  double min_area = 0;
};

// A run of clear lines across a region.
struct Band {
  int start = 0, end = 0;  // lines [start, end) from the region's first
  double clear = 0;        // mean gutter share of its lines
  int width() const { return end - start; }
};

struct Cut {
  std::vector<cv::Rect> panels;   // in reading order
  std::vector<double> cleanness;  // of every band cut along
  bool split_by_shape = false;    // panels told apart only by their outlines (slanted gutters)
  double loose = 0;               // area of drawn regions too small to be panels (text, marks)
};

cv::Rect line_of(cv::Rect r, bool rows, int i) {
  return rows ? cv::Rect(r.x, r.y + i, r.width, 1) : cv::Rect(r.x + i, r.y, 1, r.height);
}

// The region without its outer lines that hold no ink at all.
cv::Rect trim(const Work& w, cv::Rect r) {
  while (r.height > 0 && w.gutter.in(line_of(r, true, 0)) == r.width) ++r.y, --r.height;
  while (r.height > 0 && w.gutter.in(line_of(r, true, r.height - 1)) == r.width) --r.height;
  while (r.width > 0 && w.gutter.in(line_of(r, false, 0)) == r.height) ++r.x, --r.width;
  while (r.width > 0 && w.gutter.in(line_of(r, false, r.width - 1)) == r.height) --r.width;
  return r;
}

// The gutters running across the region (rows: horizontal ones), not counting clear lines at
// its ends (the region is trimmed, so those belong to a neighbour's bubble or a page edge).
std::vector<Band> bands_of(const Work& w, cv::Rect r, bool rows) {
  const int n = rows ? r.height : r.width;
  const double len = rows ? r.width : r.height;
  std::vector<Band> out;
  Band run;
  bool open = false;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    bool clear = false;
    double g = 0;
    if (i < n) {
      const cv::Rect line = line_of(r, rows, i);
      g = w.gutter.in(line) / len;
      clear = g >= CLEAR_GUTTER && w.paper.in(line) / len >= CLEAR_PAPER;
    }
    if (clear && !open) {
      open = true;
      run.start = i;
      sum = 0;
    }
    if (clear) sum += g;
    if (!clear && open) {
      open = false;
      run.end = i;
      run.clear = sum / run.width();
      if (run.start > 0 && run.end < n && run.width() >= MIN_BAND) out.push_back(run);
    }
  }
  return out;
}

int widest(const std::vector<Band>& bands) {
  int best = 0;
  for (const Band& b : bands) best = std::max(best, b.width());
  return best;
}

bool big_enough(const Work& w, cv::Rect box) {
  return box.width >= w.min_w && box.height >= w.min_h && box.area() >= w.min_area;
}

// Orders boxes that no gutter separates (slanted gutters): rows of boxes whose middle parts
// overlap vertically, top to bottom, then columns the same way; what still overlaps goes by
// its centre.
void order_boxes(std::vector<cv::Rect> boxes, Reading reading, std::vector<cv::Rect>& out) {
  if (boxes.size() <= 1) {
    out.insert(out.end(), boxes.begin(), boxes.end());
    return;
  }
  for (const bool rows : {true, false}) {
    // Each box's extent along the axis, less a sixth at both ends: slanted neighbours overlap.
    auto lo = [&](cv::Rect b) { return rows ? b.y + b.height / 6 : b.x + b.width / 6; };
    auto hi = [&](cv::Rect b) { return rows ? b.br().y - b.height / 6 : b.br().x - b.width / 6; };
    std::sort(boxes.begin(), boxes.end(), [&](cv::Rect a, cv::Rect b) { return lo(a) < lo(b); });
    std::vector<std::vector<cv::Rect>> groups{{boxes[0]}};
    int reach = hi(boxes[0]);
    for (size_t i = 1; i < boxes.size(); ++i) {
      if (lo(boxes[i]) >= reach) groups.emplace_back();
      groups.back().push_back(boxes[i]);
      reach = std::max(reach, hi(boxes[i]));
    }
    if (groups.size() < 2) continue;
    if (!rows && reading == Reading::RightToLeft) std::reverse(groups.begin(), groups.end());
    for (auto& g : groups) order_boxes(std::move(g), reading, out);
    return;
  }
  std::sort(boxes.begin(), boxes.end(), [&](cv::Rect a, cv::Rect b) {
    const int ay = a.y + a.height / 2, by = b.y + b.height / 2;
    if (ay != by) return ay < by;
    const int ax = a.x + a.width / 2, bx = b.x + b.width / 2;
    return reading == Reading::RightToLeft ? ax > bx : ax < bx;
  });
  out.insert(out.end(), boxes.begin(), boxes.end());
}

// Panels joined only by thin lines or paper-coloured shapes (a speech bubble across a slanted
// gutter): gutter reaches into the shape's box, and what is left of the shape without its
// paper-coloured pixels and its thin lines falls apart into parts the size of panels. Their
// boxes, grown back by what the thinning took; none when the shape holds together.
std::vector<cv::Rect> parted(const Work& w, cv::Rect box) {
  std::vector<cv::Rect> parts;
  if (w.gutter.in(box) < INTRUDING_GUTTER * box.area()) return parts;
  cv::Mat solid = w.ink(box) & (1 - w.paper_pixels(box));
  const cv::Size thin(2 * THIN_LINE + 1, 2 * THIN_LINE + 1);
  cv::erode(solid, solid, cv::getStructuringElement(cv::MORPH_RECT, thin));
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(solid, labels, stats, centroids, 8, CV_32S);
  for (int i = 1; i < n; ++i) {
    const int grow = 2 * THIN_LINE;
    const cv::Rect part = cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT) + box.x - grow,
                                   stats.at<int>(i, cv::CC_STAT_TOP) + box.y - grow,
                                   stats.at<int>(i, cv::CC_STAT_WIDTH) + 2 * grow,
                                   stats.at<int>(i, cv::CC_STAT_HEIGHT) + 2 * grow) &
                          box;
    if (big_enough(w, part) && stats.at<int>(i, cv::CC_STAT_AREA) >= w.min_area / 2)
      parts.push_back(part);
  }
  if (parts.size() < 2) parts.clear();
  return parts;
}

// A region no gutter crosses: the drawn shapes in it that are large enough to be panels (two
// or more when slanted gutters part them).
void leaf_panels(const Work& w, cv::Rect r, Reading reading, Cut& cut) {
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(w.ink(r), labels, stats, centroids, 8, CV_32S);
  std::vector<cv::Rect> boxes;
  for (int i = 1; i < n; ++i) {
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT) + r.x,
                       stats.at<int>(i, cv::CC_STAT_TOP) + r.y, stats.at<int>(i, cv::CC_STAT_WIDTH),
                       stats.at<int>(i, cv::CC_STAT_HEIGHT));
    if (big_enough(w, box)) boxes.push_back(box);
  }
  // Shapes lying mostly inside another one (art parted by a leak of paper) belong to it.
  std::sort(boxes.begin(), boxes.end(), [](cv::Rect a, cv::Rect b) { return a.area() > b.area(); });
  std::vector<cv::Rect> kept;
  for (const cv::Rect& b : boxes) {
    bool inside = false;
    for (cv::Rect& k : kept) {
      if ((b & k).area() >= b.area() / 2) {
        k |= b;
        inside = true;
        break;
      }
    }
    if (!inside) kept.push_back(b);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    std::vector<cv::Rect> parts = parted(w, kept[i]);
    if (parts.empty()) continue;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(i), parts.begin(), parts.end());
    i += parts.size() - 1;
  }
  std::erase_if(
      kept, [&](cv::Rect b) { return (b.area() - w.gutter.in(b)) < MIN_PANEL_FILL * b.area(); });
  if (kept.size() > 1) cut.split_by_shape = true;
  if (kept.empty()) cut.loose += r.area();
  order_boxes(std::move(kept), reading, cut.panels);
}

// The recursive XY-cut: row gutters first (read top to bottom), then column gutters (read in
// the page's direction), down to regions no gutter crosses.
void split(const Work& w, cv::Rect r, Reading reading, Cut& cut) {
  r = trim(w, r);
  if (r.width < w.min_w || r.height < w.min_h || r.area() < w.min_area) {
    cut.loose += std::max(0, r.area());
    return;
  }
  const std::vector<Band> rows = bands_of(w, r, true);
  const std::vector<Band> cols = bands_of(w, r, false);
  if (rows.empty() && cols.empty()) return leaf_panels(w, r, reading, cut);
  bool by_rows = !rows.empty();
  if (!rows.empty() && !cols.empty()) {
    const bool koma4 = static_cast<int>(rows.size()) + 1 >= KOMA4_ROWS;
    by_rows = !koma4 && widest(cols) <= COLUMNS_WIDER * widest(rows);
  }
  const std::vector<Band>& bands = by_rows ? rows : cols;
  std::vector<cv::Rect> pieces;
  int from = 0;
  for (const Band& b : bands) {
    cut.cleanness.push_back(b.clear);
    pieces.push_back(by_rows ? cv::Rect(r.x, r.y + from, r.width, b.start - from)
                             : cv::Rect(r.x + from, r.y, b.start - from, r.height));
    from = b.end;
  }
  pieces.push_back(by_rows ? cv::Rect(r.x, r.y + from, r.width, r.height - from)
                           : cv::Rect(r.x + from, r.y, r.width - from, r.height));
  if (!by_rows && reading == Reading::RightToLeft) std::reverse(pieces.begin(), pieces.end());
  for (const cv::Rect& p : pieces) split(w, p, reading, cut);
}

// The grey level most common along the page's edge.
int edge_level(const cv::Mat& grey) {
  const int strip = std::max(2, std::min(grey.cols, grey.rows) / 100);
  std::array<int, 256> hist{};
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    const bool full = y < strip || y >= grey.rows - strip;
    for (int x = 0; x < grey.cols; ++x) {
      if (full || x < strip || x >= grey.cols - strip) ++hist[row[x]];
    }
  }
  int best = 0, best_count = -1;
  for (int v = 0; v < 256; ++v) {
    int c = 0;
    for (int d = std::max(0, v - 4); d <= std::min(255, v + 4); ++d) c += hist[d];
    if (c > best_count) best = v, best_count = c;
  }
  return best;
}

// The grey level below which `share` of the page lies.
int level_at(const cv::Mat& grey, double share) {
  std::array<int, 256> hist{};
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x) ++hist[row[x]];
  }
  const double want = share * static_cast<double>(grey.total());
  double seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += hist[v];
    if (seen >= want) return v;
  }
  return 255;
}

// The page's paper of grey level `paper`: paper-coloured pixels, and those of them connected to
// the page's edge (its outermost hundredth, so a frame line around the page does not wall the
// gutters in). Paper enclosed by a panel's border or a bubble's outline is not gutter.
Work prepare(const cv::Mat& grey, int paper_level) {
  cv::Mat paper;
  cv::inRange(grey, cv::Scalar(paper_level - PAPER_TOLERANCE),
              cv::Scalar(paper_level + PAPER_TOLERANCE), paper);
  paper &= 1;
  cv::Mat labels;
  const int n = cv::connectedComponents(paper, labels, 4, CV_32S);
  std::vector<uint8_t> reached(n, 0);
  const int strip = std::max(2, std::min(grey.cols, grey.rows) / 100);
  for (int y = 0; y < grey.rows; ++y) {
    const int* row = labels.ptr<int>(y);
    const bool full = y < strip || y >= grey.rows - strip;
    for (int x = 0; x < grey.cols; ++x) {
      if (full || x < strip || x >= grey.cols - strip) reached[row[x]] = 1;
    }
  }
  reached[0] = 0;
  cv::Mat gutter(grey.size(), CV_8U);
  for (int y = 0; y < grey.rows; ++y) {
    const int* l = labels.ptr<int>(y);
    uint8_t* g = gutter.ptr<uint8_t>(y);
    for (int x = 0; x < grey.cols; ++x) g[x] = reached[l[x]];
  }
  Work w{grey.size(), Counts(gutter), Counts(paper), 1 - gutter, paper, 0, 0, 0};
  w.min_w = static_cast<int>(std::ceil(MIN_PANEL_SIDE * grey.cols));
  w.min_h = static_cast<int>(std::ceil(MIN_PANEL_SIDE * grey.rows));
  w.min_area = MIN_PANEL_AREA * static_cast<double>(grey.total());
  return w;
}

// Whether the rectangle's outline is drawn: along each side, nearly every step has a line
// pixel on the side or one pixel either side of it.
bool outlined(const cv::Mat& lines, cv::Rect r) {
  const auto drawn = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < lines.cols && y < lines.rows && lines.at<uint8_t>(y, x);
  };
  const auto side = [&](cv::Point from, cv::Point step, cv::Point across, int n) {
    int hits = 0;
    for (int i = 0; i < n; ++i) {
      const cv::Point p = from + step * i;
      hits += drawn(p.x, p.y) || drawn(p.x + across.x, p.y + across.y) ||
              drawn(p.x - across.x, p.y - across.y);
    }
    return hits >= INSET_OUTLINE * n;
  };
  const int x1 = r.br().x - 1, y1 = r.br().y - 1;
  return side(r.tl(), {1, 0}, {0, 1}, r.width) && side({r.x, y1}, {1, 0}, {0, 1}, r.width) &&
         side(r.tl(), {0, 1}, {1, 0}, r.height) && side({x1, r.y}, {0, 1}, {1, 0}, r.height);
}

// Inset panels: rectangles outlined in ink inside a panel, clear of its own border, at least
// as large as a panel and at most INSET_MAX of their container.
std::vector<cv::Rect> insets_of(const Work& w, const cv::Mat& lines, cv::Rect panel) {
  const int margin = std::max(3, std::min(panel.width, panel.height) / 40);
  const cv::Rect inner(panel.x + margin, panel.y + margin, panel.width - 2 * margin,
                       panel.height - 2 * margin);
  std::vector<cv::Rect> out;
  if (inner.width <= 0 || inner.height <= 0) return out;
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(lines(inner), labels, stats, centroids, 8, CV_32S);
  for (int i = 1; i < n; ++i) {
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT) + inner.x,
                       stats.at<int>(i, cv::CC_STAT_TOP) + inner.y,
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    if (!big_enough(w, box) || box.area() > INSET_MAX * panel.area()) continue;
    if ((box & cv::Rect(inner.x + 1, inner.y + 1, inner.width - 2, inner.height - 2)) != box)
      continue;  // reaches the container's border
    if (outlined(lines, box)) out.push_back(box);
  }
  return out;
}

// The panels on the working copy for one guess of the paper's colour, judged.
Found judge(const cv::Mat& grey, int paper_level, Reading reading) {
  const Work w = prepare(grey, paper_level);
  const cv::Rect page(0, 0, grey.cols, grey.rows);
  Cut cut;
  split(w, page, reading, cut);
  Found f;
  // Insets are looked for on light paper, where their outlines are dark lines; each comes
  // after the panel it sits in.
  cv::Mat lines;
  if (paper_level >= 128) lines = grey < INSET_LINE;
  for (const cv::Rect& b : cut.panels) {
    f.boxes.push_back(b);
    if (!lines.empty()) {
      for (const cv::Rect& inset : insets_of(w, lines, b)) f.boxes.push_back(inset);
    }
  }
  const double gutter_share = static_cast<double>(w.gutter.in(page)) / page.area();
  const int ink_total = page.area() - w.gutter.in(page);
  cv::Mat covered = cv::Mat::zeros(grey.size(), CV_8U);
  cv::Rect around;
  for (const cv::Rect& b : cut.panels) {
    covered(b).setTo(1);
    around = around.empty() ? b : (around | b);
  }
  const int ink_in = cv::countNonZero(covered & w.ink);
  const double panel_area = cv::countNonZero(covered);
  const double outside = ink_total > 0 ? 1.0 - static_cast<double>(ink_in) / ink_total : 1.0;
  const double cover = around.empty() ? 0.0 : panel_area / around.area();
  double clean = 1.0;
  for (double c : cut.cleanness) clean = std::min(clean, c);
  if (cut.split_by_shape) clean = std::min(clean, 0.9);
  f.confidence = clean * std::clamp((cover - 0.5) / 0.4, 0.0, 1.0) *
                 std::clamp(1.0 - outside / (2 * MAX_INK_OUTSIDE), 0.0, 1.0);
  if (cut.panels.empty()) {
    f.why = ink_total < BLANK_INK * page.area() ? "何も描かれていないページです"
                                                : "文字や小さな絵だけで、枠が見つかりません";
    f.confidence = 0;
  } else if (gutter_share < MIN_GUTTER_SHARE && cut.cleanness.empty() && !cut.split_by_shape) {
    f.why = "枠の境目が見つかりません";
    f.confidence = std::min(f.confidence, 0.2);
  } else if (cut.loose > MAX_LOOSE * (cut.loose + panel_area)) {
    f.why = "文字の多いページです";
  } else if (outside > MAX_INK_OUTSIDE) {
    f.why = "枠の外の文字や絵が多すぎます";
  } else if (cover < MIN_COVER) {
    f.why = "コマ割りがはっきりしません";
  }
  f.confident = f.why.empty() && f.confidence >= CONFIDENT;
  if (f.confident) return f;
  if (f.why.empty()) f.why = "コマ割りがはっきりしません";
  f.confidence = std::min(f.confidence, DECLINED);
  f.boxes.clear();
  return f;
}

}  // namespace

Found find_panels(const cv::Mat& page_rgb, Reading reading) {
  if (page_rgb.type() != CV_8UC3 || page_rgb.empty())
    throw std::invalid_argument("find_panels: the page must be a non-empty CV_8UC3 picture");
  // The working copy: first an integer reduction of the page cut to a multiple of it (OpenCV's
  // fast area average) while the page is twice the working size or more, then an area average
  // to the working size.
  const int longest = std::max(page_rgb.cols, page_rgb.rows);
  const int k = std::max(1, std::min(longest / WORK_SIDE, std::min(page_rgb.cols, page_rgb.rows)));
  const cv::Rect used(0, 0, page_rgb.cols / k * k, page_rgb.rows / k * k);
  cv::Mat grey;
  cv::cvtColor(page_rgb(used), grey, cv::COLOR_RGB2GRAY);
  if (k > 1) cv::resize(grey, grey, used.size() / k, 0, 0, cv::INTER_AREA);
  if (longest > WORK_SIDE) {
    const double f = static_cast<double>(WORK_SIDE) / std::max(grey.cols, grey.rows);
    const cv::Size work(std::max(1, static_cast<int>(std::lround(grey.cols * f))),
                        std::max(1, static_cast<int>(std::lround(grey.rows * f))));
    if (work != grey.size()) cv::resize(grey, grey, work, 0, 0, cv::INTER_AREA);
  }

  // The paper is what the page's edge mostly shows. That may be black paper, or art where
  // panels bleed off most of the edge: the page's lightest common level is tried as paper as
  // well, and the clearer reading wins.
  const int edge = edge_level(grey);
  Found best = judge(grey, edge, reading);
  const int light = level_at(grey, 0.995);
  if (std::abs(light - edge) > PAPER_TOLERANCE) {
    Found other = judge(grey, light, reading);
    if (std::pair(other.confident, other.confidence) > std::pair(best.confident, best.confidence))
      best = std::move(other);
  }

  // Back to the page's pixels; boxes touching the working copy's far edges reach the page's.
  const double fx = static_cast<double>(used.width) / grey.cols;
  const double fy = static_cast<double>(used.height) / grey.rows;
  for (cv::Rect& b : best.boxes) {
    const int x0 = static_cast<int>(std::floor(b.x * fx));
    const int y0 = static_cast<int>(std::floor(b.y * fy));
    const int x1 =
        b.br().x >= grey.cols ? page_rgb.cols : static_cast<int>(std::ceil(b.br().x * fx));
    const int y1 =
        b.br().y >= grey.rows ? page_rgb.rows : static_cast<int>(std::ceil(b.br().y * fy));
    b = cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1));
  }
  best.page = page_rgb.size();
  return best;
}

}  // namespace panels
