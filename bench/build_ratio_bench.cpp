// Whole-build cost against the encoder alone, measured in one run.
//
// 1. The example chapter is built once with a stand-in "ffmpeg" that stores the raw frames and
//    its arguments (so the very same frames can be encoded again).
// 2. The real build is timed (render + encode overlapped), and the peak memory of this process
//    is read from /proc.
// 3. The real ffmpeg alone encodes the stored frames with the same arguments. Builds and
//    encoder-alone runs alternate and the fastest of each counts.
// Prints both times, their ratio (target ≤ 1.10) and the peak memory (target ≤ 300 MB), for the
// chapter as it is and for the chapter repeated to 30 pages.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/allocator.h"
#include "base/files.h"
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

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void run_case(const video::PageList& pages, const std::string& what, int reps) {
  base::TempDir dir;
  // The stand-in encoder: keeps the frames and the arguments, creates the output file.
  const fs::path fake_dir = dir.path() / "fake";
  fs::create_directory(fake_dir);
  const fs::path raw = dir.path() / "frames.raw", args = dir.path() / "args.txt";
  {
    std::ofstream s(fake_dir / "ffmpeg");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args.string() << "'\ncat > '" << raw.string()
      << "'\nfor last; do :; done\n: > \"${last#file:}\"\n";
  }
  ::chmod((fake_dir / "ffmpeg").c_str(), 0755);
  const std::string old_path = std::getenv("PATH");

  video::Options o;
  o.seed = 1;
  o.out_path = (dir.path() / "captured.mp4").string();
  ::setenv("PATH", (fake_dir.string() + ":" + old_path).c_str(), 1);
  video::build_video(pages, o);
  ::setenv("PATH", old_path.c_str(), 1);

  // The encoder alone on the same frames.
  std::vector<std::string> argv = {*video::find_ffmpeg()};
  {
    std::ifstream a(args);
    std::string line;
    while (std::getline(a, line)) argv.push_back(line);
  }
  argv.back() = "file:" + (dir.path() / "alone.mp4").string();
  auto encode_alone = [&] {
    const auto t0 = Clock::now();
    base::Subprocess p({argv, true, -1, -1});
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      if (in.gcount() > 0) p.write(buf.data(), static_cast<size_t>(in.gcount()));
    }
    p.close_stdin();
    p.wait();
    return seconds_since(t0);
  };

  // Builds and encoder-alone runs alternate; the fastest of each counts, which keeps out most
  // of what other programs on a shared machine do to the figures.
  const long base_kb = status_kb("VmRSS:");
  double build_sec = 1e9, alone_sec = 1e9;
  for (int rep = 0; rep < reps; ++rep) {
    o.out_path = (dir.path() / "real.mp4").string();
    const auto t0 = Clock::now();
    video::build_video(pages, o);
    build_sec = std::min(build_sec, seconds_since(t0));
    alone_sec = std::min(alone_sec, encode_alone());
  }
  const long peak_kb = status_kb("VmHWM:");
  const video::Timing t = video::timing(static_cast<int>(pages.size()), o);
  std::printf("%s: %zu pages, %d frames at %dx%d, best of %d\n", what.c_str(), pages.size(),
              t.total_frames, o.width, o.height, reps);
  std::printf("  build %.2f s, encoder alone %.2f s, ratio %.3f (target <= 1.10)\n", build_sec,
              alone_sec, build_sec / alone_sec);
  std::printf("  peak memory of the build process %.1f MB (baseline %.1f MB; target <= 300 MB)\n",
              peak_kb / 1024.0, base_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  base::keep_large_blocks_for_reuse();  // as the video command does
  const std::string folder =
      argc > 1 ? argv[1] : std::string(VEMIDRAK_SOURCE_DIR) + "/examples/chapter1";
  video::PageList pages = video::list_pages(folder);
  if (pages.empty()) {
    std::cerr << "no pages in " << folder << "\n";
    return 1;
  }
  run_case(pages, "chapter", 3);
  video::PageList thirty;
  while (thirty.size() < 30) thirty.push_back(pages[thirty.size() % pages.size()]);
  run_case(thirty, "chapter repeated", 2);
  return 0;
}
