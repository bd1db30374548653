/*
 * Finds magenta-marked speech bubbles on a page image, erases them, and places text inside them.
 * magenta_masks sorts each pixel into three classes. detect_bubbles uses those classes to build a
 * page-wide erase mask and to label each bubble; for each bubble it finds a text rectangle with
 * disk closing, an inset and the largest inscribed rectangle. unerase_bubble needs the detection's
 * labels and erase mask, which must match the page size. manga_reading_order orders the regions,
 * and bubble_mask_at, auto_fill_color and erase_area work on an unmarked light bubble picked by a
 * point. Images are 8-bit, and masks hold 0 or 255.
 */
#include "typeset/bubbles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "base/error.h"

namespace typeset {
namespace {

// Any nonzero value counts as set and the result is 0/255, so masks of 1s and masks of 255s behave
// the same.
cv::Mat binarize(const cv::Mat& mask) {
  if (mask.type() != CV_8UC1)
    throw base::ProcessingError("吹き出しの型紙が1チャンネル8ビットの画像ではありません");
  cv::Mat out;
  cv::compare(mask, 0, out, cv::CMP_NE);
  return out;
}

void require_rgb(const cv::Mat& rgb) {
  if (rgb.type() != CV_8UC3)
    throw base::ProcessingError("吹き出しを探す画像が3チャンネル8ビットのカラー画像ではありません");
}

// A function-local static, so the kernel is built on the first call and shared by every opening
// and erase-growth step after it.
const cv::Mat& square3() {
  static const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
  return k;
}

// Beyond the grid counts as unset: dilation and erosion both see a border of zeros.
void dilate0(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernel) {
  cv::dilate(src, dst, kernel, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
}
void erode0(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernel) {
  cv::erode(src, dst, kernel, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
}

// Morphology with disk(r) through the exact Euclidean distance transform: a pixel lies within
// the disk of radius r around a set pixel exactly when its squared distance is at most r².
// The same result as cv::dilate with the disk kernel, but independent of the radius in cost.
bool within(float dist, int r) {
  // The comparison is made on integers: exact Euclidean distances are square roots of whole
  // numbers, so rounding dist² removes float error. For r=2, a distance of √5 gives 5 > 4 and lies
  // outside, while a distance of 2 gives 4 and lies inside.
  return static_cast<int64_t>(std::lround(static_cast<double>(dist) * dist)) <=
         static_cast<int64_t>(r) * r;
}

cv::Mat dilate_disk(const cv::Mat& bin, int r) {
  cv::Mat unset, dist;
  cv::compare(bin, 0, unset, cv::CMP_EQ);
  // A mask with no set pixel would leave the transform nothing to measure from, so it is returned
  // unchanged.
  if (cv::countNonZero(bin) == 0) return bin.clone();  // nothing set
  // Each pixel gets its distance to the nearest zero of `unset`, which is the nearest set pixel;
  // set pixels get 0.
  cv::distanceTransform(unset, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  cv::Mat out(bin.size(), CV_8UC1);
  for (int y = 0; y < bin.rows; ++y) {
    const float* d = dist.ptr<float>(y);
    uint8_t* o = out.ptr<uint8_t>(y);
    for (int x = 0; x < bin.cols; ++x) o[x] = within(d[x], r) ? 255 : 0;
  }
  return out;
}

cv::Mat erode_disk(const cv::Mat& bin, int r) {
  // A border of unset pixels makes the grid's outside count as unset.
  cv::Mat padded, dist;
  cv::copyMakeBorder(bin, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  // Set pixels get their distance to the nearest unset pixel, the frame included; unset pixels get
  // 0 and are always cleared.
  cv::distanceTransform(padded, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  cv::Mat out(bin.size(), CV_8UC1);
  for (int y = 0; y < bin.rows; ++y) {
    // The +1 row and column skip the padding frame, so d[x] lines up with bin's column x.
    const float* d = dist.ptr<float>(y + 1) + 1;
    uint8_t* o = out.ptr<uint8_t>(y);
    // Distance to the nearest unset pixel; kept when no unset pixel lies within r.
    for (int x = 0; x < bin.cols; ++x) o[x] = within(d[x], r) ? 0 : 255;
  }
  return out;
}

}  // namespace

MagentaMasks magenta_masks(const cv::Mat& rgb) {
  require_rgb(rgb);
  MagentaMasks m{cv::Mat(rgb.size(), CV_8UC1), cv::Mat(rgb.size(), CV_8UC1),
                 cv::Mat(rgb.size(), CV_8UC1)};
  for (int y = 0; y < rgb.rows; ++y) {
    const uint8_t* p = rgb.ptr<uint8_t>(y);
    uint8_t* s = m.strict.ptr<uint8_t>(y);
    uint8_t* d = m.dark.ptr<uint8_t>(y);
    uint8_t* f = m.fringe.ptr<uint8_t>(y);
    for (int x = 0; x < rgb.cols; ++x, p += 3) {
      // p[0] is read as red, so the image is expected in RGB order, not OpenCV's usual BGR.
      int r = p[0], g = p[1], b = p[2];
      // For example, (200, 100, 180) passes: both r and b exceed 165, g is under 120, and 180 −
      // 100 = 80 > 70.
      s[x] = (r > 165 && b > 165 && g < 120 && std::min(r, b) - g > 70) ? 255 : 0;
      d[x] = (r + g + b < 300) ? 255 : 0;
      const bool tinted = std::min(r, b) - g >= FRINGE_TINT && std::abs(r - b) <= FRINGE_BALANCE;
      const bool paper = std::min({r, g, b}) >= FRINGE_PAPER;
      // Dark pixels such as outlines and lettering are never fringe, and fringe is where the erase
      // mask is allowed to grow.
      f[x] = (!d[x] && (tinted || paper)) ? 255 : 0;
    }
  }
  return m;
}

cv::Mat fill_holes(const cv::Mat& mask) {
  cv::Mat bin = binarize(mask);
  // Flood the unset pixels reachable from a one-pixel frame of unset pixels; the rest are set
  // pixels or holes.
  cv::Mat padded;
  cv::copyMakeBorder(bin, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  // Zero tolerance floods only pixels equal to 0. Because the flood is 4-connected, it cannot pass
  // between two diagonally touching set pixels, so an outline joined only at corners still
  // encloses its hole.
  cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
  cv::Mat out;
  // Pixels the flood did not reach, whether set or enclosed holes, become 255.
  cv::compare(padded(cv::Rect(1, 1, bin.cols, bin.rows)), 128, out, cv::CMP_NE);
  return out;
}

cv::Mat build_erase_mask(const cv::Mat& strict, const cv::Mat& blocked, int grow) {
  // Filling holes lets lettering enclosed by magenta be erased too.
  cv::Mat m = fill_holes(strict);
  cv::Mat open_to;
  cv::compare(blocked, 0, open_to, cv::CMP_EQ);
  open_to.setTo(255, strict);  // magenta itself is never kept
  // Only the neighbourhood of the magenta can change: work inside its bounding box grown by
  // `grow` (one pixel per step).
  cv::Rect roi = cv::boundingRect(m);
  // With no magenta, the all-zero mask is returned and the growth is skipped.
  if (roi.empty()) return m;
  int g = std::max(grow, 0);
  roi = cv::Rect(roi.x - g, roi.y - g, roi.width + 2 * g, roi.height + 2 * g) &
        cv::Rect(0, 0, m.cols, m.rows);
  // sub and free are views, so each write to sub changes m directly.
  cv::Mat sub = m(roi), free = open_to(roi), tmp;
  for (int i = 0; i < grow; ++i) {
    // The zero border keeps the ROI edge from adding set pixels; since the ROI extends g pixels
    // past the magenta, `grow` steps can never reach its edge except where it was clipped to the
    // image.
    dilate0(sub, tmp, square3());
    // The AND confines each step to open pixels, so growth spreads up to `grow` 8-neighbour steps
    // only through connected open pixels. From the first step on, it also clears any filled-hole
    // pixel that is blocked.
    cv::bitwise_and(tmp, free, sub);
  }
  return m;
}

cv::Mat disk(double r) {
  // For example, r=2.7 gives rr=2, a 5×5 kernel with 13 set entries; any r below 2 gives rr=1.
  int rr = std::max(1, static_cast<int>(std::trunc(r)));
  cv::Mat k(2 * rr + 1, 2 * rr + 1, CV_8UC1);
  for (int y = -rr; y <= rr; ++y)
    for (int x = -rr; x <= rr; ++x) k.at<uint8_t>(y + rr, x + rr) = x * x + y * y <= rr * rr;
  return k * 255;
}

InscribedRect largest_inscribed_rect(const cv::Mat& mask) {
  if (mask.type() != CV_8UC1)
    throw base::ProcessingError("吹き出しの型紙が1チャンネル8ビットの画像ではありません");
  const int W = mask.cols;
  std::vector<int> hist(W, 0);
  struct Bar {
    int start, height;
  };
  std::vector<Bar> stack;
  stack.reserve(W + 1);
  InscribedRect best;
  int64_t best_area = 0;
  for (int y = 0; y < mask.rows; ++y) {
    const uint8_t* row = mask.ptr<uint8_t>(y);
    // hist[c] counts the consecutive set pixels in column c that end at row y, so each row becomes
    // a bar chart.
    for (int c = 0; c < W; ++c) hist[c] = row[c] ? hist[c] + 1 : 0;
    stack.clear();
    // The stack holds bars of strictly rising height. The sentinel at c == W has height 0 and pops
    // every bar. For heights [2,3,1], popping at c=2 gives areas 3 and 4, and the sentinel gives
    // 3, so the best is 2 wide and 2 high.
    for (int c = 0; c <= W; ++c) {
      int h = c < W ? hist[c] : 0;
      int start = c;
      while (!stack.empty() && stack.back().height >= h) {
        Bar bar = stack.back();
        stack.pop_back();
        // A popped bar spans columns bar.start through c−1 at its own height.
        int64_t area = static_cast<int64_t>(bar.height) * (c - bar.start);
        if (area > best_area) {  // strictly larger: the first of equal areas stays
          best_area = area;
          best = {y - bar.height + 1, bar.start, bar.height, c - bar.start};
        }
        // The new bar starts where the last popped bar started, because every column from there is
        // at least h tall.
        start = bar.start;
      }
      stack.push_back({start, h});
    }
  }
  return best;
}

InscribedRect text_box_from_mask(const cv::Mat& sub_mask, double close_ratio, double inset_ratio) {
  const int m = std::min(sub_mask.rows, sub_mask.cols);
  // With m=100, close_ratio 0.05 and inset_ratio 0.08, close_r=5, inset_r=8 and margin=17.
  const int close_r = std::max(2, static_cast<int>(m * close_ratio));
  const int inset_r = std::max(2, static_cast<int>(m * inset_ratio));
  const int margin = close_r + inset_r + 4;

  cv::Mat padded;
  // The crop touches the shape on every side. The margin gives the closing's dilation room, and
  // keeps erode_disk from treating the crop's edge as outside before the real outline.
  cv::copyMakeBorder(fill_holes(sub_mask), padded, margin, margin, margin, margin,
                     cv::BORDER_CONSTANT, cv::Scalar(0));
  // Closing fills the scallops of cloud-shaped bubbles; the inset keeps text off the outline.
  cv::Mat closed = erode_disk(dilate_disk(padded, close_r), close_r);
  cv::Mat inset = erode_disk(closed, inset_r);
  // When the inset erodes a small or thin bubble away entirely, the text box comes from the closed
  // shape instead.
  if (cv::countNonZero(inset) == 0) inset = closed;
  InscribedRect r = largest_inscribed_rect(inset);
  // An empty mask gives a default rectangle instead of one shifted by the margin.
  if (r.height == 0) return {};
  r.top -= margin;
  r.left -= margin;
  return r;
}

BubbleDetection detect_bubbles(const cv::Mat& rgb, int min_area, double close_ratio,
                               double inset_ratio) {
  MagentaMasks masks = magenta_masks(rgb);
  BubbleDetection out;
  cv::Mat not_fringe;
  cv::compare(masks.fringe, 0, not_fringe, cv::CMP_EQ);
  // With not_fringe as the blocked mask, the erase grows only through fringe or magenta pixels.
  out.erase_mask = build_erase_mask(masks.strict, not_fringe);

  // Opening drops specks and thin magenta lines.
  cv::Mat opened, tmp;
  erode0(masks.strict, tmp, square3());
  dilate0(tmp, opened, square3());
  cv::Mat labels, stats, centroids;
  // out.labels keeps every component, including those dropped by min_area, so region.label indexes
  // the same label image.
  int n = cv::connectedComponentsWithStats(opened, labels, stats, centroids, 4, CV_32S);
  for (int i = 1; i < n; ++i) {
    int area = stats.at<int>(i, cv::CC_STAT_AREA);
    // min_area is compared with the opened area, before any hole filling.
    if (area < min_area) continue;
    cv::Rect bb(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    cv::Mat sub;
    // Only this component's pixels, not other components that fall inside its bounding box.
    cv::compare(labels(bb), i, sub, cv::CMP_EQ);
    InscribedRect t = text_box_from_mask(sub, close_ratio, inset_ratio);
    BubbleRegion r;
    r.area = area;
    // x1 and y1 are inclusive: a 10-pixel-wide box from x=5 has x1=14.
    r.bbox = {bb.x, bb.y, bb.x + bb.width - 1, bb.y + bb.height - 1};
    r.box = cv::Rect(bb.x + t.left, bb.y + t.top, t.width, t.height);
    r.cx = centroids.at<double>(i, 0);
    r.cy = centroids.at<double>(i, 1);
    r.label = i;
    out.regions.push_back(r);
  }
  out.labels = std::move(labels);
  return out;
}

void unerase_bubble(cv::Mat& canvas, const cv::Mat& original, const BubbleDetection& det,
                    const BubbleRegion& region) {
  if (canvas.size() != det.labels.size() || original.size() != det.labels.size() ||
      canvas.type() != CV_8UC3 || original.type() != CV_8UC3)
    throw base::ProcessingError("フキダシを元に戻せません（画像の大きさが違います）");
  // The erase mask reaches ERASE_GROW pixels beyond the magenta (plus the specks the opening
  // dropped); a little more covers it.
  const int m = ERASE_GROW + 4;
  const cv::Rect area =
      cv::Rect(region.bbox.x0 - m, region.bbox.y0 - m, region.bbox.x1 - region.bbox.x0 + 1 + 2 * m,
               region.bbox.y1 - region.bbox.y0 + 1 + 2 * m) &
      cv::Rect(0, 0, canvas.cols, canvas.rows);
  const cv::Mat lab = det.labels(area);
  // Zero where any component is: each pixel learns its nearest component pixel.
  cv::Mat away, dist, nearest;
  cv::compare(lab, 0, away, cv::CMP_EQ);
  // With DIST_LABEL_PIXEL, each component pixel gets its own label, and `nearest` gives every
  // pixel the label of its nearest component pixel under the approximate 5×5 metric. Only
  // components inside the window compete.
  cv::distanceTransform(away, dist, nearest, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_PIXEL);
  std::vector<int> owner;
  for (int y = 0; y < area.height; ++y) {
    const int* l = lab.ptr<int>(y);
    const int* v = nearest.ptr<int>(y);
    for (int x = 0; x < area.width; ++x)
      if (l[x] != 0) {
        // A component pixel is its own nearest pixel, so v[x] is its pixel label, and owner maps
        // that label to the component number.
        if (static_cast<size_t>(v[x]) >= owner.size()) owner.resize(v[x] + 1, 0);
        owner[v[x]] = l[x];
      }
  }
  for (int y = 0; y < area.height; ++y) {
    const uint8_t* e = det.erase_mask.ptr<uint8_t>(area.y + y) + area.x;
    const int* v = nearest.ptr<int>(y);
    const cv::Vec3b* src = original.ptr<cv::Vec3b>(area.y + y) + area.x;
    cv::Vec3b* dst = canvas.ptr<cv::Vec3b>(area.y + y) + area.x;
    // Only erase-mask pixels nearer to this bubble's magenta than to any other component are
    // restored; those nearer a neighbour stay erased.
    for (int x = 0; x < area.width; ++x)
      if (e[x] && static_cast<size_t>(v[x]) < owner.size() && owner[v[x]] == region.label)
        dst[x] = src[x];
  }
}

std::vector<BubbleRegion> manga_reading_order(std::vector<BubbleRegion> regions, double band_tol) {
  std::stable_sort(
      regions.begin(), regions.end(),
      [](const BubbleRegion& a, const BubbleRegion& b) { return a.bbox.y0 < b.bbox.y0; });
  std::vector<BubbleRegion> out;
  out.reserve(regions.size());
  size_t band_begin = 0;
  double band_bottom = 0;
  // Each band is sorted right to left; the stable sort keeps regions with equal cx in top-first
  // order. Bands are appended top to bottom.
  auto close_band = [&](size_t end) {
    const auto first = regions.begin() + static_cast<std::ptrdiff_t>(band_begin);
    const auto last = regions.begin() + static_cast<std::ptrdiff_t>(end);
    std::stable_sort(first, last,
                     [](const BubbleRegion& a, const BubbleRegion& b) { return a.cx > b.cx; });
    out.insert(out.end(), first, last);
  };
  for (size_t i = 0; i < regions.size(); ++i) {
    const BBox& b = regions[i].bbox;
    if (i == 0) {
      band_bottom = b.y1;
      continue;
    }
    double h = b.y1 - b.y0;
    // A region joins the band when it overlaps the band's bottom by at least band_tol of its own
    // height. With band_bottom 100, band_tol 0.5 and y0=80, y1=120, the test is 80 ≤ 80, so it
    // joins and the bottom becomes 120; y0=90 would start a new band.
    if (b.y0 <= band_bottom - band_tol * h) {
      band_bottom = std::max<double>(band_bottom, b.y1);
    } else {
      close_band(i);
      band_begin = i;
      band_bottom = b.y1;
    }
  }
  // The last band never meets a larger top, so it is closed here.
  if (!regions.empty()) close_band(regions.size());
  return out;
}

cv::Mat erase_area(const cv::Mat& rgb, const cv::Mat& mask, std::optional<cv::Rect> box,
                   cv::Vec3b color) {
  require_rgb(rgb);
  cv::Mat out = rgb.clone();
  if (!mask.empty()) {
    if (mask.size() != rgb.size())
      throw base::ProcessingError("吹き出しの型紙と画像の大きさが違います");
    // Mask and box are both painted when both are given.
    out.setTo(cv::Scalar(color[0], color[1], color[2]), binarize(mask));
  }
  if (box) {
    // The box is clipped to the image, and a box wholly outside it paints nothing.
    int x0 = std::max(0, box->x), y0 = std::max(0, box->y);
    int x1 = std::min(rgb.cols, box->x + box->width), y1 = std::min(rgb.rows, box->y + box->height);
    if (x1 > x0 && y1 > y0)
      out(cv::Rect(x0, y0, x1 - x0, y1 - y0)).setTo(cv::Scalar(color[0], color[1], color[2]));
  }
  return out;
}

BubblePick bubble_mask_at(const cv::Mat& rgb, int x, int y, int light_thresh, double max_area_ratio,
                          int min_area, int snap_radius) {
  require_rgb(rgb);
  const int W = rgb.cols, H = rgb.rows;
  if (x < 0 || y < 0 || x >= W || y >= H) return {{}, PICK_OUTSIDE};

  cv::Mat light(rgb.size(), CV_8UC1);
  for (int yy = 0; yy < H; ++yy) {
    const uint8_t* p = rgb.ptr<uint8_t>(yy);
    uint8_t* l = light.ptr<uint8_t>(yy);
    for (int xx = 0; xx < W; ++xx, p += 3)
      l[xx] = std::min({p[0], p[1], p[2]}) > light_thresh ? 255 : 0;
  }
  cv::Mat labels, stats, centroids;
  // 4-connectivity, so light areas touching only at corners stay separate; label 0 holds every
  // dark pixel.
  int n = cv::connectedComponentsWithStats(light, labels, stats, centroids, 4, CV_32S);

  int lab = labels.at<int>(y, x);
  if (lab == 0) {
    // Snap to the light component with the most pixels near the point (lowest number on a tie).
    std::vector<int> count(n, 0);
    int r = std::max(0, snap_radius);
    // The window is clipped to the image; snap_radius 3 counts at most 7×7 = 49 pixels.
    for (int yy = std::max(0, y - r); yy <= std::min(H - 1, y + r); ++yy)
      for (int xx = std::max(0, x - r); xx <= std::min(W - 1, x + r); ++xx)
        ++count[labels.at<int>(yy, xx)];
    for (int i = 1; i < n; ++i)
      if (count[i] > 0 && (lab == 0 || count[i] > count[lab])) lab = i;
    if (lab == 0) return {{}, PICK_NOT_LIGHT};
  }

  cv::Rect bb(stats.at<int>(lab, cv::CC_STAT_LEFT), stats.at<int>(lab, cv::CC_STAT_TOP),
              stats.at<int>(lab, cv::CC_STAT_WIDTH), stats.at<int>(lab, cv::CC_STAT_HEIGHT));
  int x1 = bb.x + bb.width - 1, y1 = bb.y + bb.height - 1;
  // Each edge counts when the component comes within one pixel of it, so a margin of paper
  // touching three sides counts as the page.
  int edges = (bb.x <= 1) + (bb.y <= 1) + (x1 >= W - 2) + (y1 >= H - 2);
  // Touching the edges is the main test: a page background may cover only a fifth of the page.
  if (edges >= 3 || (bb.width >= 0.9 * W && bb.height >= 0.9 * H)) return {{}, PICK_WHOLE_PAGE};

  cv::Mat comp;
  cv::compare(labels(bb), lab, comp, cv::CMP_EQ);
  cv::Mat filled = fill_holes(comp);  // the lettering becomes part of the bubble
  int area = cv::countNonZero(filled);
  if (area < min_area) return {{}, PICK_TOO_SMALL};
  // Compared in double so that H·W cannot overflow int.
  if (area > static_cast<double>(H) * W * max_area_ratio) return {{}, PICK_TOO_LARGE};
  BubblePick pick;
  pick.mask = cv::Mat::zeros(rgb.size(), CV_8UC1);
  filled.copyTo(pick.mask(bb));
  return pick;
}

cv::Vec3b auto_fill_color(const cv::Mat& rgb, const cv::Mat& mask, std::optional<cv::Rect> box,
                          cv::Vec3b fallback) {
  require_rgb(rgb);
  cv::Mat sel;  // the chosen pixels, within `area`
  cv::Rect area(0, 0, rgb.cols, rgb.rows);
  if (!mask.empty()) {
    if (mask.size() != rgb.size())
      throw base::ProcessingError("吹き出しの型紙と画像の大きさが違います");
    // A mask takes precedence, and the box is then ignored; area stays the whole image.
    sel = binarize(mask);
  } else if (box) {
    int x0 = std::max(0, box->x), y0 = std::max(0, box->y);
    int x1 = std::min(rgb.cols, box->x + box->width), y1 = std::min(rgb.rows, box->y + box->height);
    if (x1 <= x0 || y1 <= y0) return fallback;
    area = cv::Rect(x0, y0, x1 - x0, y1 - y0);
  } else {
    return fallback;
  }
  // Four bits per channel give 4096 bins. For example, (200, 100, 180) maps to 12·256 + 6·16 + 11
  // = 3179.
  auto key_of = [](const uint8_t* p) { return (p[0] / 16) * 256 + (p[1] / 16) * 16 + p[2] / 16; };
  auto for_each_pixel = [&](auto&& fn) {
    for (int y = area.y; y < area.y + area.height; ++y) {
      const uint8_t* p = rgb.ptr<uint8_t>(y) + 3 * area.x;
      const uint8_t* s = sel.empty() ? nullptr : sel.ptr<uint8_t>(y) + area.x;
      for (int x = 0; x < area.width; ++x, p += 3)
        if (!s || s[x]) fn(p);
    }
  };
  std::vector<int64_t> bins(4096, 0);
  for_each_pixel([&](const uint8_t* p) { ++bins[key_of(p)]; });
  // max_element returns the first maximum, so on a tie the lowest key wins.
  int best = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
  const int64_t n = bins[best];
  // An all-zero mask selects nothing and falls back.
  if (n == 0) return fallback;

  // Medians from per-channel histograms of the pixels in the winning bin; an even count takes
  // the mean of the two middle values, truncated.
  std::array<std::array<int64_t, 256>, 3> hist{};
  for_each_pixel([&](const uint8_t* p) {
    if (key_of(p) != best) return;
    for (int c = 0; c < 3; ++c) ++hist[c][p[c]];
  });
  auto nth = [](const std::array<int64_t, 256>& h, int64_t k) {
    int64_t seen = 0;
    for (int v = 0; v < 256; ++v)
      if ((seen += h[v]) > k) return v;
    return 255;
  };
  cv::Vec3b out;
  for (int c = 0; c < 3; ++c) {
    // nth returns the k-th smallest value, counting from 0. For n=4, lo is index 1 and hi is index
    // 2; for n=5, both are index 2.
    int lo = nth(hist[c], (n - 1) / 2), hi = nth(hist[c], n / 2);
    // Each channel lies in the winning bin's range of 16 values, but the three channels together
    // need not match any one pixel.
    out[c] = static_cast<uint8_t>((lo + hi) / 2);
  }
  return out;
}

}  // namespace typeset
