#pragma once
/// The panels camera: while a page is held, the picture goes from the whole page through its
/// panels (枠) in reading order and back to the page as the page mode frames it when its turn
/// begins. Planning (which panels, how long) is pure and lives here beside the camera's path and
/// the drawing of one of its frames.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "base/rng.h"
#include "engine/page.h"

namespace video {

/// The whole page before the first panel, seconds.
inline constexpr double CAMERA_LEAD_IN_SEC = 0.5;
/// The move back to the whole page and the still page before the turn, seconds.
inline constexpr double CAMERA_LEAD_OUT_SEC = 0.6;
/// The move from one view to the next, seconds (at most; a short shot moves faster).
inline constexpr double CAMERA_MOVE_SEC = 0.4;
/// A panel is not shown for less: shorter shares join neighbouring panels into one shot.
inline constexpr double MIN_SHOT_SEC = 0.5;
/// Space around a panel, fraction of the picture area's shorter side.
inline constexpr double CAMERA_MARGIN = 0.04;
/// A panel is never enlarged beyond this many frame pixels per page pixel.
inline constexpr double CAMERA_MAX_ENLARGE = 2.0;
/// The push-in while the camera dwells on a panel, fraction of its size.
inline constexpr double CAMERA_DWELL_PUSH = 0.03;

/// The panels of one page as planning sees them.
struct PagePanels {
  cv::Size size;                ///< the page's own pixels (docs/PANELS.md)
  std::vector<cv::Rect> boxes;  ///< reading order; fewer than two: the page is shown whole
  std::string whole_why;        ///< why the page is shown whole, when it is
  bool from_file = false;       ///< the boxes come from a panels file
};

/// What the hold of one item shows in panels mode. Without shots the item is held as in page
/// mode (pushed in whole).
struct PageCamera {
  cv::Size page;                ///< the page's own pixels
  std::vector<cv::Rect> shots;  ///< panels, or unions of neighbouring panels, in reading order
  int panels = 0;               ///< the page's panels (more than shots when some were joined)
  std::string whole_why;        ///< why a page is shown whole
  bool from_file = false;
  bool active() const { return !shots.empty(); }
};

/// Seconds of hold a page with `n` panels asks for in per-page timing: the lead-in, n ×
/// panel_sec (each panel's move and dwell) and the lead-out.
double panels_hold_sec(int n, double panel_sec);

/// The camera of a page held for `hold` frames at `fps`: a shot per panel, or, when a panel
/// would get less than MIN_SHOT_SEC, neighbouring panels joined into fewer shots (their
/// union); the page whole when even two shots do not fit or it has fewer than two panels.
PageCamera page_camera(const PagePanels& p, int hold, int fps);

/// The camera's path over a hold, in frames: the whole page for `lead_in` frames, then each
/// shot from `start[j]` (its first `move[j]` frames moving to it, the rest dwelling on it), then
/// from `back` the move back over `back_move` frames and the page as its turn begins.
struct CameraPath {
  cv::Size page;
  std::vector<cv::Rect> shots;
  std::vector<cv::Point2d> nudge;  ///< each shot's centre moved by this many page pixels
  std::vector<double> margin;      ///< each shot's margin, fraction of the area's shorter side
  int hold = 0;
  int lead_in = 0;
  std::vector<int> start, move;
  int back = 0, back_move = 0;
  bool active() const { return !shots.empty(); }
};

/// The path of `cam` over `hold` frames. `human` (0..1) varies the shots' shares of the hold
/// and their framing a little, with draws from `rng` (the camera's own generator).
CameraPath camera_path(const PageCamera& cam, int hold, int fps, double human, base::Rng& rng);

/// Where the camera looks: the page point `c` lands on the centre of the picture area, page
/// pixels become `s` frame pixels, and only `clip` (page pixels) of the page is shown.
struct CameraView {
  cv::Point2d c;
  double s = 1;
  cv::Rect2d clip;
};

/// Held frame k of a path: the page whole as at the start of its hold (Start), the page as
/// page mode has it when its turn begins (End), or a view of the camera.
struct CameraFrame {
  enum class Kind { Start, End, View };
  Kind kind = Kind::Start;
  CameraView view;
};

/// Frame k (0 ≤ k < path.hold) of `path` for a page whose body lies at `body` in the frame,
/// laid out in `area` and pushed in by `zoom` at the end of its hold (0 without push-in).
CameraFrame camera_frame(const CameraPath& path, int k, cv::Rect body, cv::Rect area, double zoom);

/// The easing of the camera's moves: 0 → 0, 1 → 1, monotone (no overshoot), flat at both ends.
double camera_ease(double t);

/// A page at its own pixels and at halved sizes, for drawing views at any scale without
/// aliasing.
struct PagePixels {
  std::vector<cv::Mat> levels;  ///< RGB; levels[0] the page itself
};
PagePixels page_pixels(cv::Mat rgb);

/// Draws `view` of the page `pixels` (whose size the path calls `page`) into `out`, a frame of
/// `page`'s size: the page's background, then the visible part of the page, inside `area`.
void draw_camera_view(const engine::Page& page, const PagePixels& pixels, cv::Size page_size,
                      const CameraView& view, cv::Rect area, cv::Mat& out);
/// Rows [y0, y0 + rows.rows) of that frame into `rows` (engine::check_rows); the same bytes.
void draw_camera_view_rows(const engine::Page& page, const PagePixels& pixels, cv::Size page_size,
                           const CameraView& view, cv::Rect area, int y0, cv::Mat& rows);

}  // namespace video
