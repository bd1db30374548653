#include "video/camera.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "base/numeric.h"

namespace video {

double panels_hold_sec(int n, double panel_sec) {
  return CAMERA_LEAD_IN_SEC + n * panel_sec + CAMERA_LEAD_OUT_SEC;
}

namespace {

/// Frames of the lead-in and lead-out of a hold: their seconds, but never more than a sixth of
/// the hold each.
int lead_frames(double sec, int hold, int fps) {
  return static_cast<int>(std::min<int64_t>(base::iround(sec * fps), hold / 6));
}

}  // namespace

PageCamera page_camera(const PagePanels& p, int hold, int fps) {
  PageCamera cam;
  cam.page = p.size;
  cam.panels = static_cast<int>(p.boxes.size());
  cam.from_file = p.from_file;
  cam.whole_why = p.whole_why;
  const int n = cam.panels;
  if (n < 2 || hold <= 0 || fps <= 0) {
    if (cam.whole_why.empty() && n == 1) cam.whole_why = "枠が1つ";
    if (cam.whole_why.empty() && n >= 2) cam.whole_why = "表示の時間がない";
    return cam;
  }
  const int body = hold - lead_frames(CAMERA_LEAD_IN_SEC, hold, fps) -
                   lead_frames(CAMERA_LEAD_OUT_SEC, hold, fps);
  const double min_shot = MIN_SHOT_SEC * fps;
  // A small tolerance: a page given exactly half a second per panel keeps its panels.
  const int fit = static_cast<int>(std::floor(body / min_shot + 1e-6));
  const int shots = std::min(n, fit);
  if (shots < 2) {
    cam.whole_why = "枠を見せる時間がない";
    return cam;
  }
  // Panels [g·n/shots, (g+1)·n/shots) make shot g: neighbours in reading order.
  for (int g = 0; g < shots; ++g) {
    const int a = g * n / shots, b = (g + 1) * n / shots;
    cv::Rect u = p.boxes[a];
    for (int k = a + 1; k < b; ++k) u |= p.boxes[k];
    cam.shots.push_back(u);
  }
  return cam;
}

CameraPath camera_path(const PageCamera& cam, int hold, int fps, double human, base::Rng& rng) {
  CameraPath path;
  if (!cam.active() || hold <= 0) return path;
  path.page = cam.page;
  path.shots = cam.shots;
  path.hold = hold;
  const size_t n = cam.shots.size();
  // Draws of each shot in turn: its share, its nudge across and down, its margin.
  std::vector<double> weight(n);
  for (size_t j = 0; j < n; ++j) {
    weight[j] = 1 + 0.25 * human * rng.uniform(-1.0, 1.0);
    const cv::Rect& b = cam.shots[j];
    const double nx = 0.015 * human * rng.uniform(-1.0, 1.0) * b.width;
    const double ny = 0.015 * human * rng.uniform(-1.0, 1.0) * b.height;
    path.nudge.emplace_back(nx, ny);
    path.margin.push_back(CAMERA_MARGIN * (1 + 0.3 * human * rng.uniform(-1.0, 1.0)));
  }
  path.lead_in = lead_frames(CAMERA_LEAD_IN_SEC, hold, fps);
  const int lead_out = lead_frames(CAMERA_LEAD_OUT_SEC, hold, fps);
  path.back = hold - lead_out;
  // The move back leaves a third of the lead-out for the still page before the turn.
  path.back_move = std::min(static_cast<int>(base::iround(CAMERA_MOVE_SEC * fps)),
                            lead_out - (lead_out + 2) / 3);
  const int body = path.back - path.lead_in;
  double sum = 0;
  for (double w : weight) sum += w;
  // Cumulative rounding of the shares, as the timing does with items.
  double c = 0;
  int done = 0;
  const int move_n = static_cast<int>(base::iround(CAMERA_MOVE_SEC * fps));
  for (size_t j = 0; j < n; ++j) {
    c += body * weight[j] / sum;
    const int end = j + 1 == n ? body : static_cast<int>(base::iround(c));
    const int len = std::max(0, end - done);
    path.start.push_back(path.lead_in + done);
    path.move.push_back(std::min(move_n, len * 2 / 5));
    done += len;
  }
  return path;
}

double camera_ease(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return 0.5 - 0.5 * std::cos(t * 3.14159265358979323846);
}

namespace {

/// The page whole as the page mode draws it, pushed in by z about the area's centre.
CameraView whole_view(const CameraPath& path, cv::Rect body, cv::Rect area, double z) {
  const double s0 = static_cast<double>(body.width) / path.page.width;
  const double acx = area.x + area.width / 2.0, acy = area.y + area.height / 2.0;
  CameraView v;
  v.c = {(acx - body.x) / s0, (acy - body.y) / s0};
  v.s = s0 * z;
  v.clip = cv::Rect2d(0, 0, path.page.width, path.page.height);
  return v;
}

/// Shot j fitted whole into the area with its margin (enlarged at most CAMERA_MAX_ENLARGE
/// times), pushed in by 1 + CAMERA_DWELL_PUSH·u.
CameraView shot_view(const CameraPath& path, size_t j, cv::Rect area, double u) {
  const cv::Rect& b = path.shots[j];
  const double m = path.margin[j] * std::min(area.width, area.height);
  const double s = std::min(
      {(area.width - 2 * m) / b.width, (area.height - 2 * m) / b.height, CAMERA_MAX_ENLARGE});
  // A thin band of the page around the panel keeps its border lines whole.
  const double pad = 0.004 * std::max(path.page.width, path.page.height);
  const cv::Rect2d page(0, 0, path.page.width, path.page.height);
  CameraView v;
  v.c = {b.x + b.width / 2.0 + path.nudge[j].x, b.y + b.height / 2.0 + path.nudge[j].y};
  v.s = s * (1 + CAMERA_DWELL_PUSH * u);
  v.clip = cv::Rect2d(b.x - pad, b.y - pad, b.width + 2 * pad, b.height + 2 * pad) & page;
  return v;
}

CameraView between(const CameraView& a, const CameraView& b, double e) {
  const auto mix = [e](double x, double y) { return x + (y - x) * e; };
  CameraView v;
  v.c = {mix(a.c.x, b.c.x), mix(a.c.y, b.c.y)};
  v.s = std::exp(mix(std::log(a.s), std::log(b.s)));
  const double x0 = mix(a.clip.x, b.clip.x), y0 = mix(a.clip.y, b.clip.y);
  const double x1 = mix(a.clip.br().x, b.clip.br().x), y1 = mix(a.clip.br().y, b.clip.br().y);
  v.clip = cv::Rect2d(x0, y0, x1 - x0, y1 - y0);
  return v;
}

}  // namespace

CameraFrame camera_frame(const CameraPath& path, int k, cv::Rect body, cv::Rect area, double zoom) {
  CameraFrame f;
  if (!path.active() || k < path.lead_in) return f;
  if (k >= path.back) {
    const int t = k - path.back;
    if (t >= path.back_move) {
      f.kind = CameraFrame::Kind::End;
      return f;
    }
    f.kind = CameraFrame::Kind::View;
    const double e = camera_ease(static_cast<double>(t + 1) / (path.back_move + 1));
    f.view = between(shot_view(path, path.shots.size() - 1, area, 1),
                     whole_view(path, body, area, 1 + zoom), e);
    return f;
  }
  size_t j = 0;
  while (j + 1 < path.shots.size() && k >= path.start[j + 1]) ++j;
  const int t = k - path.start[j];
  const int len = (j + 1 < path.shots.size() ? path.start[j + 1] : path.back) - path.start[j];
  f.kind = CameraFrame::Kind::View;
  if (t < path.move[j]) {
    const CameraView from =
        j == 0 ? whole_view(path, body, area, 1) : shot_view(path, j - 1, area, 1);
    const double e = camera_ease(static_cast<double>(t + 1) / (path.move[j] + 1));
    f.view = between(from, shot_view(path, j, area, 0), e);
  } else {
    const int dwell = len - path.move[j];
    f.view = shot_view(path, j, area, static_cast<double>(t - path.move[j] + 1) / dwell);
  }
  return f;
}

PagePixels page_pixels(cv::Mat rgb) {
  PagePixels p;
  p.levels.push_back(std::move(rgb));
  while (p.levels.back().cols > 256 && p.levels.back().rows > 256) {
    const cv::Mat& last = p.levels.back();
    cv::Mat half;
    cv::resize(last, half, {(last.cols + 1) / 2, (last.rows + 1) / 2}, 0, 0, cv::INTER_AREA);
    p.levels.push_back(std::move(half));
  }
  return p;
}

void draw_camera_view_rows(const engine::Page& page, const PagePixels& pixels, cv::Size page_size,
                           const CameraView& v, cv::Rect area, int y0, cv::Mat& rows) {
  engine::check_rows(page.bg.size(), y0, rows);
  page.bg.rowRange(y0, y0 + rows.rows).copyTo(rows);
  const double acx = area.x + area.width / 2.0, acy = area.y + area.height / 2.0;
  const auto fx = [&](double x) { return (x - v.c.x) * v.s + acx; };
  const auto fy = [&](double y) { return (y - v.c.y) * v.s + acy; };
  const int x0 = static_cast<int>(std::lround(fx(v.clip.x)));
  const int top = static_cast<int>(std::lround(fy(v.clip.y)));
  const int x1 = static_cast<int>(std::lround(fx(v.clip.br().x)));
  const int bottom = static_cast<int>(std::lround(fy(v.clip.br().y)));
  const cv::Rect dest =
      cv::Rect(x0, top, x1 - x0, bottom - top) & area & cv::Rect(0, y0, rows.cols, rows.rows);
  if (dest.empty() || pixels.levels.empty()) return;
  // The finest level that is shrunk by no more than 1.5 times: bilinear sampling of a picture
  // shrunk further would skip pixels.
  size_t level = 0;
  while (level + 1 < pixels.levels.size() &&
         v.s * page_size.width / pixels.levels[level].cols < 1 / 1.5)
    ++level;
  const cv::Mat& src = pixels.levels[level];
  // Level pixel i covers page [i/f, (i+1)/f); frame pixel centres sit at +0.5 like page ones.
  const double gx = static_cast<double>(src.cols) / page_size.width;
  const double gy = static_cast<double>(src.rows) / page_size.height;
  const double sx = v.s / gx, sy = v.s / gy;
  cv::Matx23d m(sx, 0, 0.5 * sx - v.c.x * v.s + acx - dest.x - 0.5,  //
                0, sy, 0.5 * sy - v.c.y * v.s + acy - dest.y - 0.5);
  cv::Mat roi = rows(dest - cv::Point(0, y0));
  cv::warpAffine(src, roi, m, dest.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

void draw_camera_view(const engine::Page& page, const PagePixels& pixels, cv::Size page_size,
                      const CameraView& v, cv::Rect area, cv::Mat& out) {
  // Band by band as the encoder's frames are drawn (the frame assembler's 32 rows), so that
  // both give the same bytes: warpAffine's fixed-point positions depend on where a call starts.
  constexpr int BAND_ROWS = 32;
  out.create(page.bg.size(), CV_8UC3);
  for (int y0 = 0; y0 < out.rows; y0 += BAND_ROWS) {
    cv::Mat rows = out.rowRange(y0, std::min(out.rows, y0 + BAND_ROWS));
    draw_camera_view_rows(page, pixels, page_size, v, area, y0, rows);
  }
}

}  // namespace video
