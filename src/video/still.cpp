#include "video/still.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace video {

int frame_at(double seconds, int fps, int total_frames) {
  if (total_frames <= 0) return 0;
  // A moment that is a frame's start in decimal ("2.5" at 8 frames/s) must not fall just
  // short of it through rounding.
  const double k = std::floor(seconds * fps + 1e-6);
  if (!(k > 0)) return 0;
  return static_cast<int>(std::min<double>(k, total_frames - 1));
}

std::vector<cv::Mat> draw_stills(const PageList& pages, const Options& o, const Timing& t,
                                 const std::vector<int>& indices) {
  const Options even = with_even_frame(o);
  const FramePlan plan = frame_plan(pages, even, t);
  FrameAssembler assembler(even, {even.width, even.height});
  std::vector<cv::Mat> frames;
  for (int k : indices) {
    cv::Mat out;
    assembler.draw(plan, k, out);
    frames.push_back(out);
  }
  return frames;
}

std::string still_name(const std::string& first, double seconds) {
  const std::filesystem::path p(first);
  char sec[32];
  std::snprintf(sec, sizeof sec, "%.2f", seconds);
  return (p.parent_path() / (p.stem().string() + "_" + sec + ".png")).string();
}

}  // namespace video
