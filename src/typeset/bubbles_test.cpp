#include "typeset/bubbles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/image_io.h"
#include "base/rng.h"

namespace typeset {
namespace {

const cv::Vec3b MAGENTA{255, 0, 255};
const cv::Vec3b WHITE{255, 255, 255};

// ---------------------------------------------------------------------------------------------
// Synthetic generator pages: white paper, pink artwork, black-outlined bubbles whose magenta fill
// fades into a pale pink fringe before the outline. Everything is drawn as coverage at 4× and
// reduced (anti-aliasing), then stored as JPEG, so the page carries the same soft edges and
// compression noise as a generator's output.

constexpr int SS = 4;  // supersampling factor

struct Bubble {
  cv::Point2d c;    // centre
  cv::Size2d axes;  // half axes of the inner edge of the outline
  bool cloud = false;
};

// Inside of a bubble (inner edge of its outline) at 4×, grown by `grow` pixels (of the page).
void draw_shape(cv::Mat& layer, const Bubble& b, double grow) {
  auto P = [](double x, double y) { return cv::Point(cvRound(x * SS), cvRound(y * SS)); };
  if (!b.cloud) {
    cv::ellipse(layer, P(b.c.x, b.c.y),
                cv::Size(cvRound((b.axes.width + grow) * SS), cvRound((b.axes.height + grow) * SS)),
                0, 0, 360, cv::Scalar(255), cv::FILLED);
    return;
  }
  // A cloud: an ellipse with scallops, circles centred on a smaller ellipse.
  const double bump = 0.22 * std::min(b.axes.width, b.axes.height);
  const double a = b.axes.width - bump, c = b.axes.height - bump;
  cv::ellipse(layer, P(b.c.x, b.c.y), cv::Size(cvRound((a + grow) * SS), cvRound((c + grow) * SS)),
              0, 0, 360, cv::Scalar(255), cv::FILLED);
  const int n = 16;  // a scallop at each end of both axes
  for (int k = 0; k < n; ++k) {
    double t = 2 * std::numbers::pi * k / n;
    cv::circle(layer, P(b.c.x + a * std::cos(t), b.c.y + c * std::sin(t)),
               cvRound((bump + grow) * SS), cv::Scalar(255), cv::FILLED);
  }
}

struct Page {
  cv::Mat rgb;       // as decoded from the JPEG
  cv::Mat inside;    // CV_32F coverage of the bubbles' insides (inner edge of the outline)
  cv::Mat outer;     // CV_32F coverage of the bubbles with their outlines
  cv::Mat fill;      // CV_32F magenta amount
  cv::Mat pink_art;  // CV_8U pixels with pink artwork
};

cv::Mat coverage(const cv::Mat& big) {
  cv::Mat f, small;
  big.convertTo(f, CV_32F, 1.0 / 255);
  cv::resize(f, small, cv::Size(big.cols / SS, big.rows / SS), 0, 0, cv::INTER_AREA);
  return small;
}

Page make_page(cv::Size size, const std::vector<Bubble>& bubbles, double outline = 5,
               bool jpeg = true) {
  cv::Size big(size.width * SS, size.height * SS);
  cv::Mat in_big = cv::Mat::zeros(big, CV_8UC1), out_big = in_big.clone(),
          fill_big = in_big.clone(), art_big = in_big.clone();
  for (const Bubble& b : bubbles) {
    draw_shape(in_big, b, 0);
    draw_shape(out_big, b, outline);
    draw_shape(fill_big, b, -4);  // the magenta stops 4 px short of the outline
  }
  // Pink artwork outside the bubbles, some of it pressed against their outlines.
  for (const Bubble& b : bubbles) {
    cv::Point c(cvRound((b.c.x + b.axes.width + outline + 14) * SS), cvRound(b.c.y * SS));
    cv::circle(art_big, c, 16 * SS, cv::Scalar(255), cv::FILLED);
    cv::rectangle(art_big,
                  cv::Rect(cvRound((b.c.x - 30) * SS),
                           cvRound((b.c.y + b.axes.height + outline) * SS), 60 * SS, 12 * SS),
                  cv::Scalar(255), cv::FILLED);
  }
  art_big.setTo(0, out_big);

  Page p;
  p.inside = coverage(in_big);
  p.outer = coverage(out_big);
  p.fill = coverage(fill_big);
  cv::GaussianBlur(p.fill, p.fill, cv::Size(0, 0), 1.6);  // the pale pink fringe
  cv::min(p.fill, p.inside, p.fill);
  cv::Mat art = coverage(art_big);
  cv::compare(art, 0, p.pink_art, cv::CMP_GT);

  cv::Mat page(size, CV_8UC3);
  const cv::Vec3f pink(250, 150, 205);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      float o = p.outer.at<float>(y, x), i = p.inside.at<float>(y, x), f = p.fill.at<float>(y, x),
            a = art.at<float>(y, x);
      cv::Vec3f paper = cv::Vec3f(255, 255, 255) * (1 - a) + pink * a;
      cv::Vec3f v = paper * (1 - o) + cv::Vec3f(10, 10, 10) * (o - i) +
                    cv::Vec3f(255, 255, 255) * (i - f) + cv::Vec3f(255, 0, 255) * f;
      for (int c = 0; c < 3; ++c) page.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(v[c]);
    }
  if (jpeg) {
    std::string bytes = base::encode_jpeg(page, 90);
    page = base::decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                              "page.jpg", false);
  }
  p.rgb = page;
  return p;
}

bool pinkish(const cv::Vec3b& v) { return v[0] - v[1] > 24 && v[2] - v[1] > 24; }

// ---------------------------------------------------------------------------------------------

TEST(MagentaMasks, Thresholds) {
  const struct {
    cv::Vec3b px;
    bool strict, dark;
  } cases[] = {
      {{255, 0, 255}, true, false},   {{166, 95, 166}, true, false},
      {{166, 96, 166}, false, false},  // min(R, B) − G = 70
      {{165, 0, 255}, false, false},  {{255, 120, 255}, false, false},
      {{255, 119, 255}, true, false}, {{255, 200, 255}, false, false},  // pale fringe
      {{100, 100, 99}, false, true},  {{100, 100, 100}, false, false},
      {{10, 10, 10}, false, true},
  };
  for (const auto& c : cases) {
    cv::Mat img(1, 1, CV_8UC3, cv::Scalar(c.px[0], c.px[1], c.px[2]));
    MagentaMasks m = magenta_masks(img);
    EXPECT_EQ(m.strict.at<uint8_t>(0, 0) != 0, c.strict) << c.px;
    EXPECT_EQ(m.dark.at<uint8_t>(0, 0) != 0, c.dark) << c.px;
  }
}

cv::Mat from_rows(const std::vector<std::string>& rows) {
  cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.at<uint8_t>(y, x) = rows[y][x] == '#' ? 255 : 0;
  return m;
}

std::vector<std::string> to_rows(const cv::Mat& m) {
  std::vector<std::string> rows;
  for (int y = 0; y < m.rows; ++y) {
    std::string r;
    for (int x = 0; x < m.cols; ++x) r += m.at<uint8_t>(y, x) ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

TEST(Morphology, DiskAndFillHoles) {
  EXPECT_EQ(to_rows(disk(2.9)),
            (std::vector<std::string>{"..#..", ".###.", "#####", ".###.", "..#.."}));
  EXPECT_EQ(to_rows(disk(0.4)), (std::vector<std::string>{".#.", "###", ".#."}));
  EXPECT_EQ(disk(7).rows, 15);

  // The enclosed hole is filled; the pockets open to the border stay.
  // clang-format off
  cv::Mat m = from_rows({"######..",
                         "#....#..",
                         "#....#.#",
                         "######.#",
                         "......#.",
                         "......#."});
  EXPECT_EQ(to_rows(fill_holes(m)), (std::vector<std::string>{"######..",
                                                              "######..",
                                                              "######.#",
                                                              "######.#",
                                                              "......#.",
                                                              "......#."}));
  // clang-format on
  // Unset pixels enclosed along the four axes are holes even with diagonal gaps.
  cv::Mat diag = from_rows({".....", ".#.#.", "#.#.#", ".#.#.", "....."});
  EXPECT_EQ(to_rows(fill_holes(diag))[2], "#####");
}

TEST(EraseMask, GrowsFourteenStepsAndStopsAtDarkPixels) {
  cv::Mat strict = cv::Mat::zeros(60, 80, CV_8UC1), dark = strict.clone();
  strict.at<uint8_t>(30, 20) = 255;
  // A dark wall two pixels wide at x = 30..31: removing dark pixels only at the end would let
  // the growth jump it.
  dark(cv::Rect(30, 0, 2, 60)).setTo(255);
  cv::Mat e = build_erase_mask(strict, dark);
  // 14 steps of the 3×3 square: a 29×29 square around the seed, cut at the wall.
  EXPECT_EQ(cv::boundingRect(e), cv::Rect(6, 16, 24, 29));
  EXPECT_EQ(cv::countNonZero(e), 24 * 29);
  EXPECT_EQ(cv::countNonZero(e & dark), 0);
  EXPECT_EQ(cv::countNonZero(build_erase_mask(strict, dark, 3)), 49);
  // Holes in the magenta (a speck of ink, unreadable lettering) are erased with it.
  strict = cv::Mat::zeros(20, 20, CV_8UC1);
  strict(cv::Rect(5, 5, 10, 10)).setTo(255);
  strict(cv::Rect(8, 8, 4, 4)).setTo(0);
  EXPECT_EQ(cv::countNonZero(build_erase_mask(strict, cv::Mat::zeros(20, 20, CV_8UC1), 0)), 100);
}

// A magenta fill with a soft pink fringe, and artwork in greys and colours drawn over its
// lower edge (no outline between them), as when a figure overlaps a bubble.
struct OverlapPage {
  cv::Mat rgb;
  cv::Mat art;        // CV_8U: artwork pixels
  cv::Mat fill_area;  // CV_8U: pixels where any magenta was drawn
};

OverlapPage overlap_page(bool jpeg, bool magenta_like) {
  const cv::Size size(260, 140);
  cv::Mat fill = cv::Mat::zeros(size, CV_32F);
  fill(cv::Rect(30, 25, 200, 70)).setTo(1.0);
  cv::GaussianBlur(fill, fill, cv::Size(0, 0), 1.6);  // the pale pink fringe
  std::vector<cv::Vec3b> colours = {{110, 110, 110}, {150, 150, 150}, {200, 200, 200},
                                    {220, 40, 40},   {40, 80, 220},   {60, 170, 60},
                                    {240, 220, 40},  {250, 150, 40}};
  // Violet and pink lean toward magenta themselves: told apart from the fringe by R ≠ B, which
  // JPEG's shared colour samples blur where two of them meet.
  if (magenta_like) colours.insert(colours.end(), {{120, 60, 160}, {250, 150, 205}});
  OverlapPage p;
  p.rgb = cv::Mat(size, CV_8UC3);
  p.art = cv::Mat::zeros(size, CV_8UC1);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const float f = fill.at<float>(y, x);
      p.rgb.at<cv::Vec3b>(y, x) = {255, cv::saturate_cast<uint8_t>(255 * (1 - f)), 255};
    }
  for (int i = 0; i < static_cast<int>(colours.size()); ++i) {
    const cv::Rect block(40 + 18 * i, 88, 18, 40);  // 7 rows over the fill, the rest below
    p.rgb(block).setTo(cv::Scalar(colours[i][0], colours[i][1], colours[i][2]));
    p.art(block).setTo(255);
  }
  cv::compare(fill, 0.02, p.fill_area, cv::CMP_GT);
  p.fill_area.setTo(0, p.art);
  if (jpeg) {
    std::string bytes = base::encode_jpeg(p.rgb, 90);
    p.rgb = base::decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               "page.jpg", false);
  }
  return p;
}

TEST(EraseMask, ArtworkTouchingTheFillIsKept) {
  const struct {
    const char* name;
    bool jpeg, magenta_like;
    int art_margin;  // artwork this close to the fill may take on its colour in compression
  } cases[] = {{"lossless", false, true, 0}, {"JPEG", true, false, 2}};
  for (const auto& c : cases) {
    const OverlapPage p = overlap_page(c.jpeg, c.magenta_like);
    const BubbleDetection d = detect_bubbles(p.rgb);
    ASSERT_EQ(d.regions.size(), 1u) << c.name;
    const cv::Mat out = erase_area(p.rgb, d.erase_mask);
    // Where artwork and fill meet, compression mixes their colours within art_margin pixels.
    const cv::Mat near = cv::Mat::ones(2 * c.art_margin + 1, 2 * c.art_margin + 1, CV_8UC1);
    cv::Mat near_fill, near_art;
    cv::dilate(p.fill_area, near_fill, near);
    cv::dilate(p.art, near_art, near);
    int art_changed = 0, fill_left = 0;
    for (int y = 0; y < out.rows; ++y)
      for (int x = 0; x < out.cols; ++x) {
        const bool changed = out.at<cv::Vec3b>(y, x) != p.rgb.at<cv::Vec3b>(y, x);
        if (p.art.at<uint8_t>(y, x) && !near_fill.at<uint8_t>(y, x)) art_changed += changed;
        if (p.fill_area.at<uint8_t>(y, x) && !near_art.at<uint8_t>(y, x))
          fill_left += out.at<cv::Vec3b>(y, x) != WHITE;
      }
    EXPECT_EQ(art_changed, 0) << c.name;
    EXPECT_EQ(fill_left, 0) << c.name;  // every fringe pixel is still erased
    if (!c.jpeg) base::write_image(::testing::TempDir() + "overlap_erased.png", out);
  }
}

InscribedRect brute_force_best(const cv::Mat& m) {
  InscribedRect best;
  int best_area = 0;
  for (int t = 0; t < m.rows; ++t)
    for (int l = 0; l < m.cols; ++l)
      for (int b = t; b < m.rows; ++b)
        for (int r = l; r < m.cols; ++r) {
          int a = (b - t + 1) * (r - l + 1);
          if (a > best_area && cv::countNonZero(m(cv::Rect(l, t, r - l + 1, b - t + 1))) == a) {
            best_area = a;
            best = {t, l, b - t + 1, r - l + 1};
          }
        }
  return best;
}

TEST(LargestInscribedRect, MatchesExhaustiveSearch) {
  base::Rng rng(11);
  for (int trial = 0; trial < 150; ++trial) {
    int h = 1 + static_cast<int>(rng.below(9)), w = 1 + static_cast<int>(rng.below(9));
    double density = rng.uniform(0.3, 0.95);
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = rng.uniform(0, 1) < density ? 255 : 0;
    InscribedRect got = largest_inscribed_rect(m), want = brute_force_best(m);
    ASSERT_EQ(got.height * got.width, want.height * want.width) << trial;
    if (got.height > 0) {
      cv::Rect r(got.left, got.top, got.width, got.height);
      ASSERT_EQ(cv::countNonZero(m(r)), got.height * got.width) << trial;
    }
  }
  EXPECT_EQ(largest_inscribed_rect(cv::Mat::zeros(5, 5, CV_8UC1)), InscribedRect{});
}

TEST(LargestInscribedRect, FirstOfEqualAreasWins) {
  // 2×3 at the top left and 3×2 lower right, both 6 pixels: the upper one is found first.
  // clang-format off
  EXPECT_EQ(largest_inscribed_rect(from_rows({"###....",
                                              "###....",
                                              ".......",
                                              ".....##",
                                              ".....##",
                                              ".....##"})),
            (InscribedRect{0, 0, 2, 3}));
  // clang-format on
  // Within one row the scan closes the left bar first.
  EXPECT_EQ(largest_inscribed_rect(from_rows({"##.##", "##.##"})), (InscribedRect{0, 0, 2, 2}));
  // A tall thin and a wide flat rectangle of the same area in one L: the tall one closes
  // at its row before the wide one's row is reached.
  EXPECT_EQ(largest_inscribed_rect(from_rows({"#....", "#....", "#....", "#....", "#####"})),
            (InscribedRect{0, 0, 5, 1}));
}

// The text box computed with OpenCV's own morphology and the disk kernel.
InscribedRect reference_text_box(const cv::Mat& sub, double close_ratio, double inset_ratio) {
  int m = std::min(sub.rows, sub.cols);
  int cr = std::max(2, static_cast<int>(m * close_ratio));
  int ir = std::max(2, static_cast<int>(m * inset_ratio));
  int margin = cr + ir + 4;
  cv::Mat p, closed, inset;
  cv::copyMakeBorder(fill_holes(sub), p, margin, margin, margin, margin, cv::BORDER_CONSTANT, 0);
  cv::dilate(p, closed, disk(cr), {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
  cv::erode(closed, closed, disk(cr), {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
  cv::erode(closed, inset, disk(ir), {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
  if (cv::countNonZero(inset) == 0) inset = closed;
  InscribedRect r = largest_inscribed_rect(inset);
  r.top -= margin;
  r.left -= margin;
  return r;
}

TEST(TextBox, MatchesDiskMorphologyOnRandomBlobs) {
  base::Rng rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    int h = 20 + static_cast<int>(rng.below(120)), w = 20 + static_cast<int>(rng.below(120));
    cv::Mat m = cv::Mat::zeros(h, w, CV_8UC1);
    for (int k = 0; k < 4; ++k)
      cv::ellipse(
          m, cv::Point(static_cast<int>(rng.below(w)), static_cast<int>(rng.below(h))),
          cv::Size(3 + static_cast<int>(rng.below(w / 2)), 3 + static_cast<int>(rng.below(h / 2))),
          rng.uniform(0, 180), 0, 360, cv::Scalar(255), cv::FILLED);
    for (int k = 0; k < 30; ++k)  // nicks in the outline
      m.at<uint8_t>(static_cast<int>(rng.below(h)), static_cast<int>(rng.below(w))) = 0;
    InscribedRect got = text_box_from_mask(m), want = reference_text_box(m, 0.13, 0.06);
    ASSERT_EQ(got, want) << trial;
  }
}

TEST(TextBox, SmallestRadiiAndThinMasks) {
  const struct {
    int h, w;
    InscribedRect want;
  } cases[] = {
      // m × 0.13 and m × 0.06 below 2 still close and inset by 2.
      {10, 10, {2, 2, 6, 6}},
      {30, 30, {2, 2, 26, 26}},  // close 3, inset 2
      {50, 80, {3, 3, 44, 74}},  // close 6, inset 3
      {3, 40, {0, 0, 3, 40}},    // the inset leaves nothing: the closed mask is used
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_box_from_mask(cv::Mat(c.h, c.w, CV_8UC1, cv::Scalar(255))), c.want)
        << c.h << "x" << c.w;
}

cv::Mat white_page(int w, int h) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(255, 255, 255)); }

TEST(DetectBubbles, MinimumAreaIsInclusive) {
  cv::Mat page = white_page(200, 100);
  page(cv::Rect(10, 10, 29, 31)).setTo(cv::Scalar(255, 0, 255));   // 899 pixels
  page(cv::Rect(100, 10, 30, 30)).setTo(cv::Scalar(255, 0, 255));  // 900 pixels
  page(cv::Rect(150, 60, 40, 2)).setTo(cv::Scalar(255, 0, 255));   // a thin line: opened away
  BubbleDetection d = detect_bubbles(page);
  ASSERT_EQ(d.regions.size(), 1u);
  const BubbleRegion& r = d.regions[0];
  EXPECT_EQ(r.area, 900);
  EXPECT_EQ(r.bbox, (BBox{100, 10, 129, 39}));
  EXPECT_DOUBLE_EQ(r.cx, 114.5);
  EXPECT_DOUBLE_EQ(r.cy, 24.5);
  // close 3, inset 2 on a 30×30 square.
  EXPECT_EQ(r.box, cv::Rect(102, 12, 26, 26));
  EXPECT_EQ(detect_bubbles(page, 899).regions.size(), 2u);
  // The thin line is not a bubble but is still erased.
  EXPECT_EQ(d.erase_mask.at<uint8_t>(60, 170), 255);
  EXPECT_TRUE(detect_bubbles(white_page(50, 50)).regions.empty());
  EXPECT_EQ(cv::countNonZero(detect_bubbles(white_page(50, 50)).erase_mask), 0);
}

// Pixels strictly inside the outline, at least one pixel away from any outline coverage.
cv::Mat clear_inside(const Page& p) {
  cv::Mat ring = p.outer - p.inside, touched, in;
  cv::compare(ring, 0.001, touched, cv::CMP_GT);
  cv::dilate(touched, touched, cv::Mat::ones(3, 3, CV_8UC1));
  cv::compare(p.inside, 0.999, in, cv::CMP_GE);
  return in & ~touched;
}

TEST(DetectBubbles, SyntheticJpegPageIsErasedInsideTheOutlinesOnly) {
  std::vector<Bubble> bubbles = {
      {{600, 150}, {120, 90}},         // upper right
      {{250, 190}, {110, 80}},         // upper left, same band
      {{420, 440}, {170, 110}, true},  // cloud below
  };
  Page p = make_page({820, 600}, bubbles);
  BubbleDetection d = detect_bubbles(p.rgb);
  ASSERT_EQ(d.regions.size(), 3u);
  cv::Mat out = erase_area(p.rgb, d.erase_mask);

  cv::Mat inside = clear_inside(p);
  int magenta_left = 0, pink_left = 0, changed_outside = 0, dark_changed = 0, art_changed = 0;
  int fringe = 0;
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) {
      const cv::Vec3b& before = p.rgb.at<cv::Vec3b>(y, x);
      const cv::Vec3b& after = out.at<cv::Vec3b>(y, x);
      float f = p.fill.at<float>(y, x);
      if (inside.at<uint8_t>(y, x)) {
        if (f > 0.02f) magenta_left += after != WHITE;
        if (f > 0.02f && f < 0.5f) ++fringe;
        pink_left += pinkish(after);
      }
      if (p.outer.at<float>(y, x) == 0) changed_outside += after != before;
      if (before[0] + before[1] + before[2] < 300) dark_changed += after != before;
      if (p.pink_art.at<uint8_t>(y, x)) art_changed += after != before;
    }
  EXPECT_GT(fringe, 1000);  // the page does have a pale fringe to erase
  EXPECT_EQ(magenta_left, 0);
  EXPECT_EQ(pink_left, 0);
  EXPECT_EQ(changed_outside, 0);
  EXPECT_EQ(dark_changed, 0);
  EXPECT_EQ(art_changed, 0);

  // Every text box lies inside its bubble's outline.
  for (const BubbleRegion& r : d.regions) {
    ASSERT_GT(r.box.area(), 0);
    cv::Mat in_box = inside(r.box);
    EXPECT_EQ(cv::countNonZero(in_box), r.box.area()) << r.box;
  }

  // Reading order: right bubble, left bubble, then the cloud of the next band.
  std::vector<BubbleRegion> order = manga_reading_order(d.regions);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_NEAR(order[0].cx, 600, 3);
  EXPECT_NEAR(order[1].cx, 250, 3);
  EXPECT_NEAR(order[2].cx, 420, 3);
}

TEST(DetectBubbles, CloudBoxIsCloseToTheBoxOfAnEllipseOfTheSameSize) {
  const cv::Size page(600, 460);
  Page cloud = make_page(page, {{{300, 230}, {200, 150}, true}});
  Page ellipse = make_page(page, {{{300, 230}, {200, 150}}});
  BubbleDetection dc = detect_bubbles(cloud.rgb), de = detect_bubbles(ellipse.rgb);
  ASSERT_EQ(dc.regions.size(), 1u);
  ASSERT_EQ(de.regions.size(), 1u);
  const BubbleRegion &c = dc.regions[0], &e = de.regions[0];
  // Same outer size.
  EXPECT_NEAR(c.bbox.x1 - c.bbox.x0, e.bbox.x1 - e.bbox.x0, 4);
  EXPECT_NEAR(c.bbox.y1 - c.bbox.y0, e.bbox.y1 - e.bbox.y0, 4);
  double ratio = static_cast<double>(c.box.area()) / e.box.area();
  EXPECT_GT(ratio, 0.85) << c.box << " vs " << e.box;
  EXPECT_LT(ratio, 1.15) << c.box << " vs " << e.box;
  EXPECT_NEAR(c.box.x + c.box.width / 2.0, e.box.x + e.box.width / 2.0, 6);
  EXPECT_NEAR(c.box.y + c.box.height / 2.0, e.box.y + e.box.height / 2.0, 6);
  cv::Mat inside = clear_inside(cloud);
  EXPECT_EQ(cv::countNonZero(inside(c.box)), c.box.area());
}

BubbleRegion region(int x0, int y0, int x1, int y1, double cx) {
  BubbleRegion r;
  r.bbox = {x0, y0, x1, y1};
  r.cx = cx;
  return r;
}

TEST(ReadingOrder, BandsTopDownAndRightToLeftWithin) {
  EXPECT_TRUE(manga_reading_order({}).empty());
  // Height 100: a top 55 lower still joins the band (55 ≤ 100 − 45), 56 lower does not.
  for (int shift : {55, 56}) {
    auto out =
        manga_reading_order({region(0, 0, 50, 100, 25), region(200, shift, 250, shift + 100, 225)});
    ASSERT_EQ(out.size(), 2u);
    // One band: the lower right bubble first; two bands: the upper left one first.
    EXPECT_EQ(out[0].cx, shift == 55 ? 225 : 25) << shift;
  }
  // A lower left bubble first of the second band although it is left of the band's second.
  auto out = manga_reading_order({region(0, 300, 90, 400, 45),      // band 2, left
                                  region(300, 0, 400, 100, 350),    // band 1, right
                                  region(100, 20, 200, 120, 150),   // band 1, left
                                  region(200, 320, 290, 420, 245),  // band 2, right
                                  region(0, 500, 50, 540, 25), region(100, 500, 150, 540, 25)});
  std::vector<double> cxs;
  for (const auto& r : out) cxs.push_back(r.cx);
  EXPECT_EQ(cxs, (std::vector<double>{350, 150, 245, 45, 25, 25}));
  EXPECT_EQ(out[4].bbox.x0, 0);  // equal cx keep their order
  // A band's bottom moves down with a taller member, catching the next one.
  out = manga_reading_order(
      {region(0, 0, 10, 100, 5), region(20, 10, 30, 150, 25), region(40, 100, 50, 160, 45)});
  cxs.clear();
  for (const auto& r : out) cxs.push_back(r.cx);
  EXPECT_EQ(cxs, (std::vector<double>{45, 25, 5}));
}

// Two bubbles whose pale fringes meet (no outline between them) share one erased area; giving
// one back its pixels keeps the other erased, and leaves the page outside both untouched.
TEST(UneraseBubble, GivesBackOnlyItsOwnPart) {
  cv::Mat page(120, 200, CV_8UC3, cv::Scalar(200, 200, 200));  // grey paper: never fringe
  cv::rectangle(page, cv::Rect(20, 20, 160, 80), cv::Scalar(255, 255, 255), cv::FILLED);
  cv::rectangle(page, cv::Rect(30, 30, 60, 60), cv::Scalar(255, 0, 255), cv::FILLED);
  cv::rectangle(page, cv::Rect(100, 30, 60, 60), cv::Scalar(255, 0, 255), cv::FILLED);
  const BubbleDetection det = detect_bubbles(page);
  ASSERT_EQ(det.regions.size(), 2u);
  const BubbleRegion& left =
      det.regions[0].cx < det.regions[1].cx ? det.regions[0] : det.regions[1];
  const BubbleRegion& right = &left == &det.regions[0] ? det.regions[1] : det.regions[0];
  cv::Mat canvas = erase_area(page, det.erase_mask);
  unerase_bubble(canvas, page, det, left);
  // The left bubble and its fringe as they were, up to the middle of the gap.
  EXPECT_EQ(
      cv::norm(canvas(cv::Rect(16, 16, 83, 88)), page(cv::Rect(16, 16, 83, 88)), cv::NORM_INF), 0);
  // The right bubble still white.
  const cv::Rect r(right.bbox.x0, right.bbox.y0, right.bbox.x1 - right.bbox.x0 + 1,
                   right.bbox.y1 - right.bbox.y0 + 1);
  EXPECT_EQ(cv::countNonZero(magenta_masks(canvas(r)).strict), 0);
  EXPECT_EQ(canvas.at<cv::Vec3b>(60, 101), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(canvas.at<cv::Vec3b>(5, 5), page.at<cv::Vec3b>(5, 5));
  // Giving back the right one too restores the whole page.
  unerase_bubble(canvas, page, det, right);
  EXPECT_EQ(cv::norm(canvas, page, cv::NORM_INF), 0);
}

TEST(EraseArea, MaskBoxAndClipping) {
  cv::Mat img(10, 10, CV_8UC3, cv::Scalar(1, 2, 3));
  cv::Mat mask = cv::Mat::zeros(10, 10, CV_8UC1);
  mask.at<uint8_t>(0, 0) = 1;
  cv::Mat out = erase_area(img, mask, cv::Rect(-5, 8, 7, 10), cv::Vec3b(9, 8, 7));
  EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));  // input unchanged
  EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 8, 7));
  EXPECT_EQ(out.at<cv::Vec3b>(9, 1), cv::Vec3b(9, 8, 7));
  EXPECT_EQ(out.at<cv::Vec3b>(9, 2), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(out.at<cv::Vec3b>(7, 0), cv::Vec3b(1, 2, 3));
  cv::Mat same = erase_area(img, {}, cv::Rect(20, 20, 5, 5));
  EXPECT_EQ(cv::norm(same, img, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(erase_area(img, {}, cv::Rect(2, 2, -3, 4)), img, cv::NORM_INF), 0);
}

// A lettered page: white margin, a grey panel with a white bubble carrying black text.
cv::Mat lettered_page() {
  cv::Mat page = white_page(300, 400);
  page(cv::Rect(20, 20, 260, 360)).setTo(cv::Scalar(90, 90, 90));
  cv::ellipse(page, cv::Point(150, 120), cv::Size(70, 50), 0, 0, 360, cv::Scalar(0, 0, 0), 3);
  cv::ellipse(page, cv::Point(150, 120), cv::Size(67, 47), 0, 0, 360, cv::Scalar(255, 255, 255),
              cv::FILLED);
  cv::rectangle(page, cv::Rect(140, 90, 6, 60), cv::Scalar(0, 0, 0), cv::FILLED);  // a stroke
  page(cv::Rect(60, 300, 10, 10)).setTo(cv::Scalar(255, 255, 255));  // a 10×10 white spot
  return page;
}

TEST(BubbleMaskAt, PicksTheWhiteBubbleWithItsLettering) {
  cv::Mat page = lettered_page();
  BubblePick p = bubble_mask_at(page, 100, 120);
  ASSERT_FALSE(p.mask.empty()) << p.reason;
  EXPECT_TRUE(p.reason.empty());
  EXPECT_EQ(p.mask.size(), page.size());
  EXPECT_EQ(p.mask.at<uint8_t>(120, 142), 255);  // the black stroke is included
  EXPECT_EQ(p.mask.at<uint8_t>(120, 30), 0);
  cv::Rect bb = cv::boundingRect(p.mask);
  EXPECT_NEAR(bb.width, 135, 2);
  // On the stroke itself the point snaps to the bubble around it.
  BubblePick snapped = bubble_mask_at(page, 142, 120);
  ASSERT_FALSE(snapped.mask.empty()) << snapped.reason;
  EXPECT_EQ(cv::norm(snapped.mask, p.mask, cv::NORM_INF), 0);
}

TEST(BubbleMaskAt, ReasonsForFailures) {
  cv::Mat page = lettered_page();
  cv::Mat big = white_page(300, 400);
  big(cv::Rect(20, 20, 260, 360)).setTo(cv::Scalar(0, 0, 0));
  big(cv::Rect(40, 40, 200, 200)).setTo(cv::Scalar(255, 255, 255));  // 33 % of the page
  const struct {
    const cv::Mat* img;
    int x, y;
    const char* reason;
  } cases[] = {
      {&page, -1, 5, PICK_OUTSIDE},      {&page, 300, 5, PICK_OUTSIDE},
      {&page, 5, 5, PICK_WHOLE_PAGE},     // the white margin touches every edge
      {&page, 64, 304, PICK_TOO_SMALL},   // the 10×10 spot
      {&page, 200, 300, PICK_NOT_LIGHT},  // grey panel, nothing light nearby
      {&big, 100, 100, PICK_TOO_LARGE},
  };
  for (const auto& c : cases) {
    BubblePick p = bubble_mask_at(*c.img, c.x, c.y);
    EXPECT_TRUE(p.mask.empty()) << c.x << "," << c.y;
    EXPECT_EQ(p.reason, c.reason) << c.x << "," << c.y;
  }
  // A background touching only two edges but spanning nine tenths both ways is the page too.
  cv::Mat corner(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
  corner(cv::Rect(95, 0, 5, 100)).setTo(cv::Scalar(0, 0, 0));
  corner(cv::Rect(0, 95, 100, 5)).setTo(cv::Scalar(0, 0, 0));
  EXPECT_EQ(bubble_mask_at(corner, 50, 50).reason, PICK_WHOLE_PAGE);
}

TEST(AutoFillColor, PaperColourIgnoresLettering) {
  const cv::Vec3b cream(250, 232, 200);
  cv::Mat page(200, 200, CV_8UC3, cv::Scalar(cream[0], cream[1], cream[2]));
  base::Rng rng(3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      cv::Vec3b& v = page.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) v[c] = static_cast<uint8_t>(v[c] - rng.below(4));  // noise
    }
  cv::putText(page, "ABC", {30, 120}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0, 0, 0), 8);
  cv::Vec3b got = auto_fill_color(page, {}, cv::Rect(0, 0, 200, 200));
  // The noise takes 0..3 off every channel, all within one bin: medians 1 or 2 below.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], cream[c] - 1.5, 0.5) << c;

  // Exact medians: a 2×2 box with values 240, 241, 243, 247 in one bin gives (241 + 243) / 2.
  cv::Mat tiny(2, 2, CV_8UC3);
  int vals[] = {240, 241, 243, 247};
  for (int i = 0; i < 4; ++i) tiny.at<cv::Vec3b>(i / 2, i % 2) = cv::Vec3b(vals[i], 0, 0);
  EXPECT_EQ(auto_fill_color(tiny, {}, cv::Rect(0, 0, 2, 2)), cv::Vec3b(242, 0, 0));
  // Two bins of equal size: the lower key wins.
  tiny.at<cv::Vec3b>(0, 0) = tiny.at<cv::Vec3b>(0, 1) = cv::Vec3b(10, 10, 10);
  EXPECT_EQ(auto_fill_color(tiny, {}, cv::Rect(0, 0, 2, 2)), cv::Vec3b(10, 10, 10));

  // A mask selects pixels; nothing selected, an empty box or neither gives the fallback.
  cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
  mask(cv::Rect(0, 0, 20, 20)).setTo(255);
  page(cv::Rect(0, 0, 20, 20)).setTo(cv::Scalar(30, 60, 90));
  EXPECT_EQ(auto_fill_color(page, mask), cv::Vec3b(30, 60, 90));
  const cv::Vec3b fb(1, 2, 3);
  EXPECT_EQ(auto_fill_color(page, cv::Mat::zeros(200, 200, CV_8UC1), {}, fb), fb);
  EXPECT_EQ(auto_fill_color(page, {}, cv::Rect(300, 0, 10, 10), fb), fb);
  EXPECT_EQ(auto_fill_color(page, {}, cv::Rect(5, 5, 0, 10), fb), fb);
  EXPECT_EQ(auto_fill_color(page, {}, std::nullopt, fb), fb);
}

// A picture or mask of the wrong kind is the caller's fault, reported like every other error
// of the system: one of the three kinds, with one Japanese sentence.
TEST(Bubbles, WrongPictureKindsAreProcessingErrors) {
  const cv::Mat rgb(20, 30, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat grey(20, 30, CV_8UC1, cv::Scalar::all(0));
  const cv::Mat small_mask(10, 10, CV_8UC1, cv::Scalar::all(0));
  const std::function<void()> calls[] = {
      [&] { detect_bubbles(grey); },
      [&] { fill_holes(rgb); },
      [&] { erase_area(rgb, small_mask); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "accepted";
    } catch (const base::ProcessingError& e) {
      EXPECT_NE(std::string(e.what()).find("吹き出し"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace typeset
