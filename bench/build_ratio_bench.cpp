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
// 3. Our own CPU per frame and our peak memory: the command line tool run five times as a user
//    runs it, with a stand-in encoder that only reads the frames (its own CPU taken off), for
//    the chapter's pages and for the same pages enlarged to 2480x3508; user + system time and
//    peak resident memory as the kernel counted them for the finished process. Targets <= 6 ms
//    per frame for both, <= 150 MB.
// With --long the chapter repeated to 30 pages is timed as well.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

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

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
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

// The command line tool run as a user runs it, on `folder` with a stand-in encoder that reads
// and drops the frames: its CPU (user + system, the stand-in's own time taken off: the stand-in
// reports it) and its peak memory, both as the kernel counted them for the finished process.
struct ToolUsage {
  double cpu_sec = 0;
  double peak_mb = 0;
};
ToolUsage run_tool(const fs::path& folder, const fs::path& out) {
  base::TempDir dir;
  const fs::path times = dir.path() / "times.txt";
  fs::create_directories(dir.path() / "fake");
  {
    std::ofstream s(dir.path() / "fake" / "ffmpeg");
    s << "#!/bin/sh\ncat > /dev/null\ntimes >> '" << times.string()
      << "'\nfor last; do :; done\n: > \"${last#file:}\"\n";
  }
  ::chmod((dir.path() / "fake" / "ffmpeg").c_str(), 0755);
  const std::string path = (dir.path() / "fake").string() + ":" + std::getenv("PATH");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PATH", path.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(VEMIDRAK_VIDEO_TOOL, VEMIDRAK_VIDEO_TOOL, folder.c_str(), "--seed", "1", "--out",
            out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage u {};
  ::wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vemidrak-video failed on %s\n", folder.c_str());
    std::exit(1);
  }
  // dash's `times`: "0m0.004000s 0m0.008000s" for the shell, then the same for its children.
  double stand_in = 0;
  std::ifstream t(times);
  std::string line;
  while (std::getline(t, line)) {
    int m1 = 0, m2 = 0;
    double s1 = 0, s2 = 0;
    if (std::sscanf(line.c_str(), "%dm%lfs %dm%lfs", &m1, &s1, &m2, &s2) == 4)
      stand_in += m1 * 60 + s1 + m2 * 60 + s2;
  }
  const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                     (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  return {cpu - stand_in, u.ru_maxrss / 1024.0};
}

// Our own CPU per frame and peak memory of the command line tool, medians of `reps` runs.
void run_cpu(const fs::path& folder, int pages, const std::string& what, int reps) {
  base::TempDir dir;
  video::Options o;
  const int frames = video::timing(pages, o).total_frames;
  std::vector<double> ms, mb;
  for (int rep = 0; rep < reps; ++rep) {
    const ToolUsage u = run_tool(folder, dir.path() / "out.mp4");
    ms.push_back(u.cpu_sec * 1000.0 / frames);
    mb.push_back(u.peak_mb);
  }
  std::printf("%s: %d frames, our CPU %.2f ms per frame (median of %d; target <= 6)\n",
              what.c_str(), frames, median(ms), reps);
  std::printf("  peak memory of vemidrak-video %.1f MB (median; target <= 150 MB)\n", median(mb));
}

// The processor the figures were measured on (kernels cost several times more on some: older
// cores split 256-bit vector work in two and gather slowly).
void print_processor() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, name, family, model;
  while (std::getline(cpuinfo, line) && (name.empty() || family.empty() || model.empty())) {
    const auto value = [&] { return line.substr(line.find(':') + 2); };
    if (line.rfind("model name", 0) == 0 && name.empty()) name = value();
    if (line.rfind("cpu family", 0) == 0 && family.empty()) family = value();
    if (line.rfind("model\t", 0) == 0 && model.empty()) model = value();
  }
  std::printf("processor: %s (family %s, model %s), %u threads\n", name.c_str(), family.c_str(),
              model.c_str(), std::thread::hardware_concurrency());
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

  const int n = static_cast<int>(pages.size());
  print_processor();
  run_cpu(folder, n, "our CPU, chapter pages", 5);
  run_cpu(large_dir.path(), n, "our CPU, pages of 2480x3508", 5);
  run_ratio(pages, "chapter", 5);
  if (long_run) {
    video::PageList thirty;
    while (thirty.size() < 30) thirty.push_back(pages[thirty.size() % pages.size()]);
    run_ratio(thirty, "chapter repeated", 5);
  }
  return 0;
}
