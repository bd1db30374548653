#pragma once
/// Speech bubbles left empty by an image generator and filled with pure magenta: finding them,
/// the rectangle that text can be set into, manga reading order, and erasing them to white
/// without touching the artwork beyond their outlines. Also two helpers for editing lettered
/// pages: picking a white bubble from one point and estimating the paper colour of an area.
///
/// Pictures are RGB CV_8UC3. Masks are CV_8UC1 of the picture's size; results hold 255 for set
/// pixels and 0 for unset ones, inputs count every non-zero pixel as set. Morphology treats
/// pixels beyond the grid as unset; filling holes sets every unset pixel that cannot reach the
/// border through 4-connected unset pixels; labelling is 4-connected and numbers components in
/// row-major scan order. A picture or mask of another type or size fails with
/// base::ProcessingError.
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

namespace typeset {

inline constexpr int BUBBLE_MIN_AREA = 900;
inline constexpr double BUBBLE_CLOSE_RATIO = 0.13;
inline constexpr double BUBBLE_INSET_RATIO = 0.06;
inline constexpr int ERASE_GROW = 14;
inline constexpr double BAND_TOL = 0.45;
inline constexpr int PICK_LIGHT_THRESH = 150;
inline constexpr double PICK_MAX_AREA_RATIO = 0.25;
inline constexpr int PICK_MIN_AREA = 400;
inline constexpr int PICK_SNAP_RADIUS = 6;
inline const cv::Vec3b FILL_WHITE{255, 255, 255};

inline constexpr const char* PICK_OUTSIDE = "画像の外です";
inline constexpr const char* PICK_NOT_LIGHT =
    "白い部分をクリックしてください（文字の線の上は拾えません）";
inline constexpr const char* PICK_WHOLE_PAGE =
    "ページ全体を拾いました。もっと内側をクリックするか、⬛ドラッグで囲ってください";
inline constexpr const char* PICK_TOO_SMALL =
    "領域が小さすぎます。もう少し広い白い場所をクリックしてください";
inline constexpr const char* PICK_TOO_LARGE = "拾った領域が大きすぎます。⬛ドラッグで囲ってください";

/// A rectangle given as (top, left, height, width), the form of the rectangle search.
struct InscribedRect {
  int top = 0, left = 0, height = 0, width = 0;
  bool operator==(const InscribedRect&) const = default;
};

/// Bounding box with both corners inclusive.
struct BBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const BBox&) const = default;
};

/// One magenta bubble.
struct BubbleRegion {
  int area = 0;           ///< pixels of the cleaned magenta component
  BBox bbox;              ///< the component's bounding box
  cv::Rect box;           ///< text box (x, y, w, h) in image coordinates
  double cx = 0, cy = 0;  ///< mean x and mean y of the component's pixels
  int label = 0;          ///< the component's number in BubbleDetection::labels
};

struct MagentaMasks {
  cv::Mat strict;  ///< R > 165, B > 165, G < 120 and min(R, B) − G > 70
  cv::Mat dark;    ///< R + G + B < 300 (outlines and ink)
  cv::Mat fringe;  ///< not dark, and either tinted toward magenta (min(R, B) − G ≥ FRINGE_TINT
                   ///< with |R − B| ≤ FRINGE_BALANCE) or paper (every channel ≥ FRINGE_PAPER):
                   ///< the anti-aliased edge of the magenta and the paper it fades into, never
                   ///< greys or other colours (violet, pink)
};
/// A blend of magenta with white or any grey has R = B and min(R, B) − G = 255 × its share of
/// magenta; paper, greys and most colours have about zero, violets and pinks R ≠ B.
inline constexpr int FRINGE_TINT = 16;
inline constexpr int FRINGE_BALANCE = 16;
/// Paper: the faintest fringe (under 9 % magenta) is too pale to tell by its tint.
inline constexpr int FRINGE_PAPER = 232;
MagentaMasks magenta_masks(const cv::Mat& rgb);

/// The strict mask with its holes filled, then `grow` times: dilated by a 3×3 square and with
/// every `blocked` pixel removed (strict pixels are never blocked). detect_bubbles blocks every
/// pixel outside the fringe mask, so the mask covers the pink fringe but neither crosses a dark
/// outline nor takes grey or coloured artwork that touches the fill.
cv::Mat build_erase_mask(const cv::Mat& strict, const cv::Mat& blocked, int grow = ERASE_GROW);

/// Circular structuring element: r' = max(1, trunc(r)), side 2r' + 1, set where x² + y² ≤ r'².
cv::Mat disk(double r);

/// Holes filled (see above).
cv::Mat fill_holes(const cv::Mat& mask);

/// The largest axis-aligned rectangle of set pixels; among equal areas the first one found by
/// the row-by-row histogram scan wins. All zero without set pixels. Linear in the pixel count.
InscribedRect largest_inscribed_rect(const cv::Mat& mask);

/// The text rectangle of one bubble's cropped mask, in the crop's coordinates: holes filled,
/// closed with a disk of max(2, m × close_ratio) (m = the smaller side) so that cloud scallops
/// do not shrink it, eroded by max(2, m × inset_ratio) to keep text off the outline (unless that
/// leaves nothing), then the largest rectangle.
InscribedRect text_box_from_mask(const cv::Mat& sub_mask, double close_ratio = BUBBLE_CLOSE_RATIO,
                                 double inset_ratio = BUBBLE_INSET_RATIO);

struct BubbleDetection {
  std::vector<BubbleRegion> regions;  ///< in label (scan) order
  cv::Mat erase_mask;
  cv::Mat labels;  ///< CV_32S: the opened magenta mask's components, 0 outside them
};
/// Every magenta component (after a 3×3 opening) of at least `min_area` pixels.
BubbleDetection detect_bubbles(const cv::Mat& rgb, int min_area = BUBBLE_MIN_AREA,
                               double close_ratio = BUBBLE_CLOSE_RATIO,
                               double inset_ratio = BUBBLE_INSET_RATIO);

/// Bands from the top (a region joins the band when its top is at most the band's bottom −
/// band_tol × its height), right to left by `cx` within a band. Stable.
std::vector<BubbleRegion> manga_reading_order(std::vector<BubbleRegion> regions,
                                              double band_tol = BAND_TOL);

/// Puts the original pixels back over the part of the erase mask that belongs to one bubble:
/// the erased pixels near the bubble whose nearest magenta component is the bubble's own, so a
/// neighbour whose fringe touches it stays erased. `canvas` and `original` have the size of the
/// picture the detection was made from.
void unerase_bubble(cv::Mat& canvas, const cv::Mat& original, const BubbleDetection& det,
                    const BubbleRegion& region);

/// A copy of the picture with the mask's pixels (when given) and the box clipped to the
/// picture (when given) set to `color`. The mask must have the picture's size.
cv::Mat erase_area(const cv::Mat& rgb, const cv::Mat& mask = {},
                   std::optional<cv::Rect> box = std::nullopt, cv::Vec3b color = FILL_WHITE);

/// The white bubble under (x, y) on a lettered page: a full-size mask with its lettering
/// included, or an empty mask and one of the PICK_* reasons.
struct BubblePick {
  cv::Mat mask;        ///< empty on failure
  std::string reason;  ///< empty on success
};
BubblePick bubble_mask_at(const cv::Mat& rgb, int x, int y, int light_thresh = PICK_LIGHT_THRESH,
                          double max_area_ratio = PICK_MAX_AREA_RATIO, int min_area = PICK_MIN_AREA,
                          int snap_radius = PICK_SNAP_RADIUS);

/// The paper colour of the mask's pixels (else of the box clipped to the picture): the
/// per-channel median of the pixels in the most frequent 16-level colour bin (lowest bin on a
/// tie), each truncated. `fallback` when there are no pixels.
cv::Vec3b auto_fill_color(const cv::Mat& rgb, const cv::Mat& mask = {},
                          std::optional<cv::Rect> box = std::nullopt,
                          cv::Vec3b fallback = FILL_WHITE);

}  // namespace typeset
