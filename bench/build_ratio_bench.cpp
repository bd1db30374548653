// Whole-build cost against the encoder alone, measured in one run.
//
// 1. The example chapter is built once with a stand-in "ffmpeg" that stores the raw frames
//    (yuv420p, as the build sends them) and its arguments, so the very same frames can be
//    encoded again. The frames are also turned into an rgb24 file, the input the encoder used
//    to get (and had to convert itself).
// 2. Alternated, five times: the real build (render + encode overlapped), the real ffmpeg alone
//    encoding the stored yuv420p frames with the same arguments, and the same from the rgb24
//    file. The medians count. Targets: build / alone(rgb24) <= 1.00, build / alone(yuv420p)
//    <= 1.05.
// 3. Our own CPU per frame (this process's user + system time over the build, the encoder not
//    included), measured with a stand-in encoder that only reads the frames: for the chapter's
//    pages and for the same pages enlarged to 2480x3508. Target <= 6 ms per frame for both.
//    Peak memory of this process (VmHWM, reset before each case): target <= 150 MB.
// With --long the chapter repeated to 30 pages is timed as well.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "base/allocator.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "video/build.h"
#include "video/encoder.h"
#include "video/timing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return 0;
}

// Starts a new peak-memory measurement (Linux: "5" resets VmHWM to the current size).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double cpu_seconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A folder holding a stand-in "ffmpeg" on the search path while it lives: it keeps its
// arguments and the frames (or throws the frames away), and creates the output file.
class StandIn {
 public:
  StandIn(const fs::path& dir, const fs::path& raw, const fs::path& args) {
    fs::create_directories(dir);
    std::ofstream s(dir / "ffmpeg");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << "'\ncat > '" << raw.string()
      << "'\nfor last; do :; done\n: > \"${last#file:}\"\n";
    s.close();
    ::chmod((dir / "ffmpeg").c_str(), 0755);
    ::setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
  }
  ~StandIn() { ::setenv("PATH", old_path_.c_str(), 1); }

 private:
  const std::string old_path_ = std::getenv("PATH");
};

// Runs `argv` with the file `input` on its standard input; the wall-clock seconds.
double encode_from(const std::vector<std::string>& argv, const fs::path& input) {
  const auto t0 = Clock::now();
  base::Subprocess p({argv, true, -1, -1});
  std::ifstream in(input, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) p.write(buf.data(), static_cast<size_t>(in.gcount()));
  }
  p.close_stdin();
  p.wait();
  return seconds_since(t0);
}

void run_ratio(const video::PageList& pages, const std::string& what, int reps) {
  base::TempDir dir;
  const fs::path yuv = dir.path() / "frames.yuv", rgb = dir.path() / "frames.rgb",
                 args = dir.path() / "args.txt";
  video::Options o;
  o.seed = 1;
  o.out_path = (dir.path() / "captured.mp4").string();
  {
    StandIn keep(dir.path() / "fake", yuv, args);
    video::build_video(pages, o);
  }
  const std::string ffmpeg = *video::find_ffmpeg();
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  base::run_capture({ffmpeg, "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                     "-s", size, "-i", yuv.string(), "-vf",
                     "scale=in_color_matrix=bt709:in_range=tv", "-f", "rawvideo", "-pix_fmt",
                     "rgb24", rgb.string()});

  // The encoder alone: the captured arguments on the stored frames; for the rgb24 file the
  // input's pixel format (the first "-pix_fmt") says so, and the encoder converts.
  std::vector<std::string> from_yuv = {ffmpeg};
  {
    std::ifstream a(args);
    std::string line;
    while (std::getline(a, line)) from_yuv.push_back(line);
  }
  from_yuv.back() = "file:" + (dir.path() / "alone.mp4").string();
  std::vector<std::string> from_rgb = from_yuv;
  *std::find(from_rgb.begin(), from_rgb.end(), "yuv420p") = "rgb24";

  std::vector<double> build_sec, yuv_sec, rgb_sec;
  for (int rep = 0; rep < reps; ++rep) {
    o.out_path = (dir.path() / "real.mp4").string();
    const auto t0 = Clock::now();
    video::build_video(pages, o);
    build_sec.push_back(seconds_since(t0));
    yuv_sec.push_back(encode_from(from_yuv, yuv));
    rgb_sec.push_back(encode_from(from_rgb, rgb));
  }
  const video::Timing t = video::timing(static_cast<int>(pages.size()), o);
  const double b = median(build_sec), y = median(yuv_sec), r = median(rgb_sec);
  std::printf("%s: %zu pages, %d frames at %dx%d, median of %d alternated runs\n", what.c_str(),
              pages.size(), t.total_frames, o.width, o.height, reps);
  std::printf("  build %.2f s | encoder alone from rgb24 %.2f s | from yuv420p %.2f s\n", b, r, y);
  std::printf("  ratio to rgb24 %.3f (target <= 1.00) | ratio to yuv420p %.3f (target <= 1.05)\n",
              b / r, b / y);
}

// Our own CPU per frame and peak memory, with a stand-in encoder that reads and drops frames.
void run_cpu(const video::PageList& pages, const std::string& what, int reps) {
  base::TempDir dir;
  StandIn drop(dir.path() / "fake", "/dev/null", dir.path() / "args.txt");
  video::Options o;
  o.seed = 1;
  o.out_path = (dir.path() / "out.mp4").string();
  const int frames = video::timing(static_cast<int>(pages.size()), o).total_frames;
  reset_peak();
  const long base_kb = status_kb("VmRSS:");
  std::vector<double> ms;
  for (int rep = 0; rep < reps; ++rep) {
    const double c0 = cpu_seconds();
    video::build_video(pages, o);
    ms.push_back((cpu_seconds() - c0) * 1000.0 / frames);
  }
  const long peak_kb = status_kb("VmHWM:");
  std::printf("%s: %d frames, our CPU %.2f ms per frame (median of %d; target <= 6)\n",
              what.c_str(), frames, median(ms), reps);
  std::printf("  peak memory of this process %.1f MB (%.1f MB before; target <= 150 MB)\n",
              peak_kb / 1024.0, base_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  base::keep_large_blocks_for_reuse();  // as the video command does
  bool long_run = false;
  std::string folder = std::string(VEMIDRAK_SOURCE_DIR) + "/examples/chapter1";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0)
      long_run = true;
    else
      folder = argv[i];
  }
  video::PageList pages = video::list_pages(folder);
  if (pages.empty()) {
    std::cerr << "no pages in " << folder << "\n";
    return 1;
  }

  // The same pages enlarged to 2480x3508 (A4 at 300 dpi), as JPEG files.
  base::TempDir large_dir;
  for (const video::PageEntry& p : pages) {
    cv::Mat big;
    cv::resize(base::read_image(std::get<std::string>(p.src)), big, {2480, 3508}, 0, 0,
               cv::INTER_CUBIC);
    base::write_image(large_dir.path() / fs::path(std::get<std::string>(p.src)).filename(), big,
                      90);
  }
  const video::PageList large = video::list_pages(large_dir.path().string());

  run_cpu(pages, "our CPU, chapter pages", 3);
  run_cpu(large, "our CPU, pages of 2480x3508", 3);
  run_ratio(pages, "chapter", 5);
  if (long_run) {
    video::PageList thirty;
    while (thirty.size() < 30) thirty.push_back(pages[thirty.size() % pages.size()]);
    run_ratio(thirty, "chapter repeated", 5);
  }
  return 0;
}
