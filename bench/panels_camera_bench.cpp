// Our CPU for a video whose camera goes through the panels, against the same chapter pushed in
// whole, measured in one run.
//
// The example chapter is copied with a panels file that gives every page six panels (three rows
// of two, read right to left), so the camera has work on every page. The command line tool is
// run as a user runs it, alternately in page mode and in panels mode, five times each, with the
// same --total so that both videos have the same frames, and a stand-in encoder that reads and
// drops the frames (its own CPU taken off). User + system time as the kernel counted it for the
// finished process; the medians count. Target: panels / page <= 1.10.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/image_io.h"
#include "video/panels_file.h"
#include "video/sources.h"

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The tool's CPU seconds for one build of `folder` with the extra arguments.
double run_tool(const fs::path& folder, const std::vector<std::string>& extra) {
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
  std::vector<std::string> args = {VEMIDRAK_VIDEO_TOOL,
                                   folder.string(),
                                   "--seed",
                                   "1",
                                   "--total",
                                   "30",
                                   "--out",
                                   (dir.path() / "out.mp4").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PATH", path.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(VEMIDRAK_VIDEO_TOOL, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage u {};
  ::wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vemidrak-video failed on %s\n", folder.c_str());
    std::exit(1);
  }
  double stand_in = 0;
  std::ifstream t(times);
  std::string line;
  while (std::getline(t, line)) {
    int m1 = 0, m2 = 0;
    double s1 = 0, s2 = 0;
    if (std::sscanf(line.c_str(), "%dm%lfs %dm%lfs", &m1, &s1, &m2, &s2) == 4)
      stand_in += m1 * 60 + s1 + m2 * 60 + s2;
  }
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6 - stand_in;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source =
      argc > 1 ? fs::path(argv[1]) : fs::path(VEMIDRAK_SOURCE_DIR) / "examples/chapter1";
  base::TempDir chapter;
  video::PanelsFile panels;
  for (const video::PageEntry& p : video::list_pages(source.string())) {
    const fs::path page(std::get<std::string>(p.src));
    fs::copy_file(page, chapter.path() / page.filename());
    const cv::Size size = base::read_image(page).size();
    video::PanelsEntry& e = panels[video::page_label(p)];
    e.size = size;
    const int w = size.width / 2, h = size.height / 3;
    for (int row = 0; row < 3; ++row)
      for (int col = 1; col >= 0; --col) e.panels.emplace_back(col * w, row * h, w, h);
  }
  video::write_new_panels_file(chapter.path() / video::PANELS_FILE_NAME, panels);

  std::vector<double> page_sec, panels_sec;
  for (int rep = 0; rep < 5; ++rep) {
    page_sec.push_back(run_tool(chapter.path(), {}));
    panels_sec.push_back(run_tool(chapter.path(), {"--camera", "panels"}));
  }
  const double a = median(page_sec), b = median(panels_sec);
  std::printf("%zu pages, 30 s at 1080x1920, median of 5 alternated runs\n", panels.size());
  std::printf("  our CPU: page mode %.2f s | panels mode %.2f s | ratio %.3f (target <= 1.10)\n", a,
              b, b / a);
  return 0;
}
