/*
 * Builds synthetic manga-like pages and writes them as numbered JPEGs, then inspects results with
 * the real ffprobe and ffmpeg located through base::which. It can list a folder's names and find
 * this process's direct children by reading /proc. PrivateTmp points TMPDIR at a folder named
 * after the process id while it lives, then puts the old value back and deletes the folder.
 */
#pragma once
// Test media: manga-like page images and probing of produced files with the real ffprobe.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/image_io.h"
#include "base/subprocess.h"
#include "tests/support/env.h"

namespace testing_support {

namespace fs = std::filesystem;

/// A page of `w`×`h` pixels with panels and a number-dependent pattern.
inline cv::Mat make_page(int number, int w = 500, int h = 700) {
  cv::Mat img(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
  // Two bordered boxes with a 20-pixel margin, split into a top half and a bottom half with a
  // 20-pixel gap around h / 2.
  cv::rectangle(img, {20, 20}, {w - 20, h / 2 - 10}, cv::Scalar(0, 0, 0), 4);
  cv::rectangle(img, {20, h / 2 + 10}, {w - 20, h - 20}, cv::Scalar(0, 0, 0), 4);
  // A dot grid every 8 pixels inside the top box. The radius 1 + number % 3 gives radii 2, 3 and 1
  // for pages 1, 2 and 3, so neighbouring pages differ.
  for (int y = 40; y < h / 2 - 20; y += 8)
    for (int x = 40; x < w - 40; x += 8)
      cv::circle(img, {x, y}, 1 + number % 3, cv::Scalar(60, 60, 60), -1);
  // A filled circle centred in the bottom box whose radius grows with the number: page 1 gets
  // radius 55 and colour (30, 80, 200).
  cv::circle(img, {w / 2, h * 3 / 4}, 40 + 15 * number, cv::Scalar(30 * number % 255, 80, 200), -1);
  return img;
}

/// Writes P001.jpg … into `dir`.
inline void write_pages(const fs::path& dir, int n, int w = 500, int h = 700) {
  // Numbering starts at 1 with three digits, giving P001.jpg and so on; n = 0 writes nothing.
  for (int i = 1; i <= n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%03d.jpg", i);
    base::write_image(dir / name, make_page(i, w, h));
  }
}

/// Output of ffprobe for one entry ("stream=nb_read_frames"), trimmed.
inline std::string probe(const fs::path& file, const std::string& stream, const std::string& entry,
                         bool count_frames = false) {
  std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", stream};
  if (count_frames) args.push_back("-count_frames");
  args.insert(args.end(), {"-show_entries", entry, "-of", "csv=p=0", file.string()});
  // The first argument is swapped for the full path of ffprobe.
  args[0] = base::which("ffprobe");
  std::string out = base::run_capture(args, std::chrono::seconds(60)).output;
  // Drops trailing newlines, carriage returns and commas, so a frame count printed as "60\n" comes
  // back as "60".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ','))
    out.pop_back();
  return out;
}

/// A sine tone made by ffmpeg.
inline void make_tone(const fs::path& out, double seconds, int freq = 440) {
  // -y overwrites out. std::to_string prints the duration with six decimals, for example
  // "1.500000".
  base::run_capture(
      {base::which("ffmpeg"), "-y", "-loglevel", "error", "-f", "lavfi", "-i",
       "sine=frequency=" + std::to_string(freq) + ":duration=" + std::to_string(seconds),
       out.string()},
      std::chrono::seconds(60));
}

/// Entries of a folder (names).
inline std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  // Only the names are kept, in directory iteration order, which is unspecified.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

/// Children of this process (pids) whose command name is `name`.
inline std::vector<int> children_named(const std::string& name) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name sits in parentheses and can itself contain spaces or ')', so it is taken
    // between the first '(' and the last ')'. The state and then the parent pid follow the ") ".
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    // Only direct children of this process count; grandchildren are left out.
    if (ppid == ::getpid() && comm == name) out.push_back(std::stoi(pid));
  }
  return out;
}

/// Points TMPDIR at a private folder for the life of the object.
class PrivateTmp {
 public:
  PrivateTmp()
      : dir_(fs::temp_directory_path() / ("vemidrak_private_" + std::to_string(::getpid()))) {
    // Anything left under this name, for example by an earlier process with the same pid, is
    // removed first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    testing_support::set_env("TMPDIR", dir_.c_str());
  }
  ~PrivateTmp() {
    if (old_.empty())
      testing_support::unset_env("TMPDIR");
    else
      testing_support::set_env("TMPDIR", old_.c_str());
    // The error_code form of remove_all keeps the destructor from throwing.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  std::string old_;
};

}  // namespace testing_support
