#include "panels/fixtures.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace panels::fixtures {

namespace {

// Layouts are written on a page of 1000 × 1414 units and drawn at the asked size.
constexpr double UW = 1000;
constexpr double UH = 1414;

using Poly = std::vector<cv::Point2d>;

Poly rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

class Drawer {
 public:
  Drawer(cv::Size size, uint64_t seed, bool dark = false)
      : rng_(seed * 7919 + 17),
        sx_(size.width / UW),
        sy_(size.height / UH),
        line_(std::max(1, static_cast<int>(std::lround(4.5 * sx_)))),
        paper_(dark ? cv::Scalar(18, 18, 22) : cv::Scalar(255, 255, 255)),
        ink_(dark ? cv::Scalar(235, 235, 235) : cv::Scalar(0, 0, 0)) {
    img = cv::Mat(size, CV_8UC3, paper_);
    // The art: blotchy mid-grey noise with dark strokes and a few light patches (away from the
    // page's edges, where a bleeding panel would open them to the gutters).
    cv::Mat grey(size, CV_8U);
    rng_.fill(grey, cv::RNG::UNIFORM, 60, 200);
    cv::GaussianBlur(grey, grey, cv::Size(), 1.5 * sx_);
    for (int i = 0; i < 40; ++i) {
      const cv::Point a = px(rng_.uniform(0.0, UW), rng_.uniform(0.0, UH));
      const cv::Point b = a + cv::Point(rng_.uniform(-120, 120), rng_.uniform(-120, 120)) * sx_;
      cv::line(grey, a, b, cv::Scalar(rng_.uniform(10, 50)),
               std::max(1, static_cast<int>(rng_.uniform(1.0, 4.0) * sx_)), cv::LINE_AA);
    }
    for (int i = 0; i < 12; ++i) {
      const cv::Point c = px(rng_.uniform(120.0, UW - 120), rng_.uniform(120.0, UH - 120));
      cv::ellipse(grey, c,
                  cv::Size(static_cast<int>(rng_.uniform(15, 50) * sx_),
                           static_cast<int>(rng_.uniform(15, 50) * sx_)),
                  0, 0, 360, cv::Scalar(rng_.uniform(225, 250)), cv::FILLED, cv::LINE_AA);
    }
    cv::cvtColor(grey, art_, cv::COLOR_GRAY2RGB);
  }

  cv::Point px(double x, double y) const {
    return {static_cast<int>(std::lround(x * sx_)), static_cast<int>(std::lround(y * sy_))};
  }

  // A panel: art inside the outline, a border on every side that is not on the page's edge
  // (a bleeding side has none). Returns its box in pixels.
  cv::Rect panel(const Poly& poly, bool border = true) {
    std::vector<cv::Point> pts;
    for (const cv::Point2d& p : poly) pts.push_back(px(p.x, p.y));
    cv::Mat mask = cv::Mat::zeros(img.size(), CV_8U);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255), cv::LINE_AA);
    art_.copyTo(img, mask);
    return outline(poly, pts, border);
  }

  // A panel drawn as manga often is: white paper inside with one figure in the middle.
  cv::Rect white_panel(const Poly& poly) {
    std::vector<cv::Point> pts;
    for (const cv::Point2d& p : poly) pts.push_back(px(p.x, p.y));
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, paper_, cv::LINE_AA);
    const cv::Rect box = cv::boundingRect(pts);
    const cv::Point mid = (box.tl() + box.br()) / 2;
    cv::ellipse(img, mid, cv::Size(box.width / 5, box.height / 4), 0, 0, 360,
                cv::Scalar(90, 90, 90), cv::FILLED, cv::LINE_AA);
    return outline(poly, pts, true);
  }

  // The panel's border and its box in pixels.
  cv::Rect outline(const Poly& poly, const std::vector<cv::Point>& pts, bool border) {
    const auto on_edge = [](const cv::Point2d& a, const cv::Point2d& b) {
      return (a.x <= 0 && b.x <= 0) || (a.x >= UW && b.x >= UW) || (a.y <= 0 && b.y <= 0) ||
             (a.y >= UH && b.y >= UH);
    };
    if (border) {
      for (size_t i = 0; i < poly.size(); ++i) {
        const size_t j = (i + 1) % poly.size();
        if (!on_edge(poly[i], poly[j])) cv::line(img, pts[i], pts[j], ink_, line_, cv::LINE_AA);
      }
    }
    const int half = border ? line_ / 2 : 0;
    cv::Rect box = cv::boundingRect(pts);
    box = cv::Rect(box.x - half, box.y - half, box.width + 2 * half, box.height + 2 * half);
    return box & cv::Rect(0, 0, img.cols, img.rows);
  }

  // Paper over whatever is there.
  void blank(const Poly& poly) {
    std::vector<cv::Point> pts;
    for (const cv::Point2d& p : poly) pts.push_back(px(p.x, p.y));
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, paper_);
  }

  // A speech bubble: a white ellipse with a black outline, drawn over whatever is there.
  void bubble(double cx, double cy, double ax, double ay) {
    const cv::Size axes(static_cast<int>(ax * sx_), static_cast<int>(ay * sy_));
    cv::ellipse(img, px(cx, cy), axes, 0, 0, 360, cv::Scalar(255, 255, 255), cv::FILLED,
                cv::LINE_AA);
    cv::ellipse(img, px(cx, cy), axes, 0, 0, 360, cv::Scalar(0, 0, 0), std::max(1, line_ * 2 / 3),
                cv::LINE_AA);
  }

  // A line of small text with its baseline at (x, y), `height` units tall.
  void text(const std::string& s, double x, double y, double height) {
    const double scale = height * sy_ / 22.0;
    cv::putText(img, s, px(x, y), cv::FONT_HERSHEY_SIMPLEX, scale, ink_,
                std::max(1, static_cast<int>(std::lround(scale * 2))), cv::LINE_AA);
  }

  // Dark art (hair, a speed line) poking out of a panel across a gutter.
  void spike(const Poly& poly) {
    std::vector<cv::Point> pts;
    for (const cv::Point2d& p : poly) pts.push_back(px(p.x, p.y));
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(25, 25, 25),
                 cv::LINE_AA);
  }

  // A small logo: a ring and a bar.
  void logo(double x, double y) {
    cv::circle(img, px(x, y), static_cast<int>(14 * sx_), ink_, line_, cv::LINE_AA);
    cv::rectangle(img, px(x + 22, y - 6), px(x + 90, y + 6), ink_, cv::FILLED);
  }

  cv::RNG& rng() { return rng_; }

  cv::Mat img;

 private:
  cv::RNG rng_;
  double sx_, sy_;
  int line_;
  cv::Scalar paper_, ink_;
  cv::Mat art_;
};

Page make(std::string name, Drawer& d, std::vector<cv::Rect> rtl, std::vector<int> ltr_order) {
  Page p;
  p.name = std::move(name);
  p.rgb = d.img;
  p.rtl = std::move(rtl);
  for (int i : ltr_order) p.ltr.push_back(p.rtl[i]);
  return p;
}

// Three rows with gutters of 40, 20 and 14 units; two, one and three panels.
Page straight(cv::Size size, uint64_t seed, double shift = 0) {
  Drawer d(size, seed);
  const double g = shift;
  std::vector<cv::Rect> r{
      d.panel(rect(520 + g, 70, 940, 470)),   d.panel(rect(60, 70, 500 + g, 470)),
      d.panel(rect(60, 510, 940, 820 - g)),   d.panel(rect(686, 840 - g, 940, 1344)),
      d.panel(rect(373, 840 - g, 672, 1344)), d.panel(rect(60, 840 - g, 359, 1344))};
  d.bubble(300, 200, 70, 90);
  d.bubble(800, 640, 60, 80);
  d.text("12", 485, 1395, 22);
  return make("straight", d, r, {1, 0, 2, 5, 4, 3});
}

// A grid of three rows of two with equal gutters: rows come before columns.
Page grid(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r;
  for (int row = 0; row < 3; ++row) {
    const double y0 = 70 + row * 430, y1 = y0 + 405;
    r.push_back(d.panel(rect(512, y0, 940, y1)));
    r.push_back(d.panel(rect(60, y0, 487, y1)));
  }
  return make("grid", d, r, {1, 0, 3, 2, 5, 4});
}

// A tall panel on the left beside two short ones, then a wide one under all three.
Page tall_beside_two(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.panel(rect(505, 70, 940, 470)), d.panel(rect(505, 492, 940, 900)),
                          d.panel(rect(60, 70, 485, 900)), d.panel(rect(60, 935, 940, 1344))};
  d.bubble(720, 300, 60, 70);
  return make("tall_beside_two", d, r, {2, 0, 1, 3});
}

// White panels (a figure on white paper): only their borders tell their rows from gutters.
// The tall one on the right beside two stacked on the left.
Page white_art(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.white_panel(rect(520, 70, 940, 900)), d.panel(rect(60, 70, 500, 470)),
                          d.white_panel(rect(60, 490, 500, 900)),
                          d.white_panel(rect(60, 930, 940, 1344))};
  d.bubble(700, 250, 60, 90);
  return make("white_art", d, r, {1, 2, 0, 3});
}

// Slanted gutters: the first row's panels part along a slant, the first two rows too.
Page slanted(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  // The slanted gutter under the first row runs from y 430 (left) to 490 (right), 30 wide.
  const auto top_of_gutter = [](double x) { return 430 + 60 * (x - 60) / 880; };
  const auto bottom_of_gutter = [&](double x) { return top_of_gutter(x) + 30; };
  std::vector<cv::Rect> r{
      d.panel({{540, 70}, {940, 70}, {940, top_of_gutter(940)}, {460, top_of_gutter(460)}}),
      d.panel({{60, 70}, {518, 70}, {438, top_of_gutter(438)}, {60, top_of_gutter(60)}}),
      d.panel({{60, bottom_of_gutter(60)}, {940, bottom_of_gutter(940)}, {940, 830}, {60, 790}}),
      d.panel({{470, 835}, {940, 875}, {940, 1344}, {560, 1344}}),
      d.panel({{60, 810}, {448, 833}, {538, 1344}, {60, 1344}})};
  d.bubble(492, 250, 70, 50);  // across the slanted column gutter
  d.text("7", 490, 1395, 22);
  return make("slanted", d, r, {1, 0, 2, 4, 3});
}

// Panels bleeding off the page: the first over the top and both sides, one off the right
// edge, the last off the bottom and the left edge.
Page bleed(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.panel(rect(0, 0, UW, 430)), d.panel(rect(520, 460, UW, 900)),
                          d.panel(rect(60, 460, 500, 900)), d.panel(rect(0, 930, 940, UH))};
  d.bubble(250, 680, 60, 80);
  return make("bleed", d, r, {0, 2, 1, 3});
}

// Bubbles and dark art crossing the gutters (the gutters stay clear elsewhere).
Page crossing(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.panel(rect(520, 70, 940, 470)),   d.panel(rect(60, 70, 500, 470)),
                          d.panel(rect(60, 505, 940, 820)),   d.panel(rect(686, 850, 940, 1344)),
                          d.panel(rect(373, 850, 672, 1344)), d.panel(rect(60, 850, 359, 1344))};
  d.bubble(640, 487, 70, 95);  // across the first row gutter
  d.bubble(510, 280, 75, 55);  // across the column gutter of the first row
  d.spike({{200, 790}, {250, 790}, {235, 880}, {215, 880}});  // art across the second
  d.bubble(680, 1100, 40, 110);  // across the column gutter of the last row
  d.text("13", 485, 1395, 22);
  return make("crossing", d, r, {1, 0, 2, 5, 4, 3});
}

// Black paper: dark gutters and margins, panels without borders.
Page dark(cv::Size size, uint64_t seed) {
  Drawer d(size, seed, true);
  std::vector<cv::Rect> r{
      d.panel(rect(515, 60, 950, 560), false), d.panel(rect(50, 60, 490, 560), false),
      d.panel(rect(50, 595, 950, 940), false), d.panel(rect(515, 975, 950, 1354), false),
      d.panel(rect(50, 975, 490, 1354), false)};
  d.text("3", 490, 1400, 20);
  return make("dark", d, r, {1, 0, 2, 4, 3});
}

// Marks outside the panels: a caption in the top margin, a logo, a page number, a short
// column of text in the side margin.
Page marks(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.panel(rect(80, 110, 920, 520)), d.panel(rect(510, 545, 920, 1300)),
                          d.panel(rect(80, 545, 490, 1300))};
  d.text("CHAPTER 3  THE LONG ROAD", 300, 80, 24);
  d.logo(90, 1360);
  d.text("24", 880, 1370, 22);
  for (int i = 0; i < 6; ++i) d.text("X", 950, 700 + i * 30, 18);
  return make("marks", d, r, {0, 2, 1});
}

// A large panel with an inset panel inside it (in a white frame, as insets are drawn), read
// after it; and a tiny inset in a lower panel, too small to be a panel.
Page inset(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.panel(rect(60, 70, 940, 900))};
  d.blank(rect(628, 98, 912, 342));
  r.push_back(d.panel(rect(640, 110, 900, 330)));
  r.push_back(d.panel(rect(520, 930, 940, 1344)));
  r.push_back(d.panel(rect(60, 930, 500, 1344)));
  d.blank(rect(552, 962, 668, 1048));
  d.panel(rect(560, 970, 660, 1040));
  return make("inset", d, r, {0, 1, 3, 2});
}

// A splash page: one picture with a margin round it.
Page splash(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> r{d.panel(rect(45, 50, 955, 1350))};
  d.bubble(700, 300, 80, 110);
  d.text("1", 495, 1395, 20);
  return make("splash", d, r, {0});
}

// 4-koma: two columns of four stacked panels; the right column is read first.
Page koma4(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  std::vector<cv::Rect> right, left;
  for (int i = 0; i < 4; ++i) {
    // The gutter between the columns (40) is hardly wider than those between rows (30): the
    // grid is read by columns because it is four rows deep.
    const double y0 = 110 + i * 305, y1 = y0 + 275;
    right.push_back(d.panel(rect(520, y0, 910, y1)));
    left.push_back(d.panel(rect(90, y0, 480, y1)));
  }
  std::vector<cv::Rect> r = right;
  r.insert(r.end(), left.begin(), left.end());
  return make("koma4", d, r, {4, 5, 6, 7, 0, 1, 2, 3});
}

// A full-bleed illustration: art to every edge and no gutter. Shown whole.
Page full_bleed(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  d.panel(rect(0, 0, UW, UH), false);
  d.bubble(600, 400, 90, 120);
  Page p = make("full_bleed", d, {}, {});
  p.confident = false;
  p.why = "枠の境目が見つかりません";
  return p;
}

// A page of text (an afterword) with a small drawing. Shown whole.
Page text_page(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  static const char* const WORDS[] = {"the", "long", "road", "home",  "was",   "quiet",
                                      "and", "we",   "drew", "every", "night", "until"};
  for (int line = 0; line < 34; ++line) {
    std::string s;
    while (s.size() < 40) s += std::string(WORDS[d.rng().uniform(0, 12)]) + " ";
    d.text(s, 80, 110 + line * 36 + (line >= 17 ? 40 : 0), 20);
  }
  d.panel(rect(700, 1330, 900, 1390));
  Page p = make("text", d, {}, {});
  p.confident = false;
  p.why = "文字や小さな絵だけで、枠が見つかりません";
  return p;
}

// An afterword: one drawing above many lines of text. A page of text, shown whole.
Page afterword(cv::Size size, uint64_t seed) {
  Drawer d(size, seed);
  d.panel(rect(100, 90, 900, 600));
  for (int line = 0; line < 20; ++line)
    d.text("the long road home was quiet and we drew", 100, 680 + line * 34, 20);
  Page p = make("afterword", d, {}, {});
  p.confident = false;
  p.why = "文字の多いページです";
  return p;
}

}  // namespace

namespace {

using Layout = Page (*)(cv::Size, uint64_t);
struct Named {
  const char* name;
  Layout draw;
};
// The table, each drawn with the seed plus its place.
constexpr Named LAYOUTS[] = {
    {"straight", [](cv::Size s, uint64_t seed) { return straight(s, seed); }},
    {"grid", grid},
    {"tall_beside_two", tall_beside_two},
    {"slanted", slanted},
    {"bleed", bleed},
    {"crossing", crossing},
    {"dark", dark},
    {"marks", marks},
    {"inset", inset},
    {"splash", splash},
    {"koma4", koma4},
    {"full_bleed", full_bleed},
    {"text", text_page},
    {"white_art", white_art},
    {"afterword", afterword},
};

}  // namespace

std::vector<Page> pages(cv::Size size, uint64_t seed) {
  std::vector<Page> out;
  for (uint64_t i = 0; i < std::size(LAYOUTS); ++i) out.push_back(LAYOUTS[i].draw(size, seed + i));
  return out;
}

Page page(const std::string& name, cv::Size size, uint64_t seed) {
  for (uint64_t i = 0; i < std::size(LAYOUTS); ++i) {
    if (name == LAYOUTS[i].name) return LAYOUTS[i].draw(size, seed + i);
  }
  throw std::invalid_argument("no fixture page named " + name);
}

Page sample_page(cv::Size size, uint64_t seed) {
  return straight(size, seed, static_cast<double>(seed % 7) * 4 - 12);
}

double iou(cv::Rect a, cv::Rect b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  return uni > 0 ? inter / uni : 0.0;
}

}  // namespace panels::fixtures
