// The batch recipe of docs/BATCH.md run for real: a folder of chapters rendered with one look
// saved by the window, by GNU parallel on this machine (-S :, two jobs at a time), each job
// writing its video and its --report; then every video is probed and matched with its report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/subprocess.h"
#include "form/settings.h"
#include "tests/support/media.h"

namespace {

namespace fs = std::filesystem;

const std::string EXE = std::string(VEMIDRAK_BUILD_DIR) + "/vemidrak-video";

// The look as the window saves it: small frames at 10 a second, so each chapter takes a moment.
fs::path write_look(const fs::path& dir) {
  form::SavedSettings look;
  look.values = {{"size", "縦型 720×1280（軽い）"},
                 {"fps", "10"},
                 {"sec", "0.4"},
                 {"seed", "3"},
                 {"intro_on", "1"},
                 {"intro_sec", "0.3"}};
  look.intro_text = "第1話";
  const fs::path file = dir / "look.json";
  EXPECT_TRUE(form::write_settings_file(file, look));
  return file;
}

// parallel [-j2 -S :] --joblog LOG vemidrak-video {} --settings LOOK --out OUT/{/}.mp4
// --report OUT/{/}.json ::: CHAPTERS…, as the recipe writes it; returns parallel's exit status
// (the number of failed jobs) and its output.
base::RunResult render_all(const std::vector<fs::path>& chapters, const fs::path& look,
                           const fs::path& out, const fs::path& joblog) {
  std::vector<std::string> argv = {base::which("parallel"),
                                   "-j2",
                                   "-S",
                                   ":",
                                   "--halt",
                                   "never",
                                   "--joblog",
                                   joblog.string(),
                                   EXE,
                                   "{}",
                                   "--settings",
                                   look.string(),
                                   "--out",
                                   (out / "{/}.mp4").string(),
                                   "--report",
                                   (out / "{/}.json").string(),
                                   ":::"};
  for (const auto& c : chapters) argv.push_back(c.string());
  return base::run_capture(argv, std::chrono::minutes(10));
}

// The exit value of every job in a joblog (its seventh column), in the order of the input
// (the first column).
std::vector<int> exit_values(const fs::path& joblog) {
  std::map<int, int> by_seq;
  std::istringstream in(base::read_file(joblog));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::istringstream row(line);
    for (std::string col; std::getline(row, col, '\t');) cols.push_back(col);
    if (cols.size() >= 9) by_seq[std::stoi(cols[0])] = std::stoi(cols[6]);
  }
  std::vector<int> values;
  for (const auto& [seq, value] : by_seq) values.push_back(value);
  return values;
}

TEST(Batch, ChaptersWithGnuParallel) {
  const std::string parallel = base::which("parallel");
  ASSERT_FALSE(parallel.empty()) << "GNU parallel is missing (scripts/setup.sh installs it)";
  base::TempDir dir;
  const fs::path d = dir.path(), out = d / "videos";
  fs::create_directories(out);
  const fs::path look = write_look(d);

  // Six chapters of two or three pages; one name with a space, as folders often have.
  std::vector<fs::path> chapters;
  for (const char* name : {"ch01", "ch02", "ch03", "第4話 嵐", "ch05", "ch06"}) {
    chapters.push_back(d / "chapters" / name);
    fs::create_directories(chapters.back());
    testing_support::write_pages(chapters.back(), 2 + chapters.size() % 2, 120, 168);
  }
  const base::RunResult run = render_all(chapters, look, out, d / "jobs.log");
  ASSERT_EQ(run.status, 0) << run.output;

  EXPECT_EQ(exit_values(d / "jobs.log"), std::vector<int>(chapters.size(), 0))
      << base::read_file(d / "jobs.log");
  for (const auto& c : chapters) {
    const std::string name = c.filename().string();
    const fs::path video = out / (name + ".mp4");
    ASSERT_TRUE(fs::exists(video)) << name;
    const nlohmann::json r = nlohmann::json::parse(base::read_file(out / (name + ".json")));
    EXPECT_EQ(r["status"], 0) << name;
    EXPECT_EQ(r["output"], fs::absolute(video).string()) << name;
    EXPECT_EQ(r["bytes"], fs::file_size(video)) << name;
    EXPECT_EQ(r["message"], "") << name;
    EXPECT_EQ(testing_support::probe(video, "v:0", "stream=width,height"),
              std::to_string(r["width"].get<int>()) + "," + std::to_string(r["height"].get<int>()))
        << name;
    EXPECT_EQ(r["width"], 720) << name << ": the look's size";
    EXPECT_EQ(testing_support::probe(video, "v:0", "stream=nb_read_frames", true),
              std::to_string(r["frames"].get<int>()))
        << name;
    // The intro card (0.3 s) and the pages at 0.4 s each: the look of the file was used.
    const size_t pages = testing_support::entries(c).size();
    EXPECT_NEAR(r["seconds"].get<double>(), 0.3 + 0.4 * pages, 0.11) << name << r;
  }

  // A chapter that fails does not stop the others: parallel's status counts the failed jobs,
  // the failed job's report carries its message, and no video is left for it.
  const fs::path empty = d / "chapters" / "ch07";
  fs::create_directories(empty);
  fs::remove(out / "ch01.mp4");
  const base::RunResult again = render_all({empty, chapters[0]}, look, out, d / "again.log");
  EXPECT_EQ(again.status, 1) << again.output;
  EXPECT_EQ(exit_values(d / "again.log"), (std::vector<int>{1, 0}))
      << base::read_file(d / "again.log");
  const nlohmann::json failed = nlohmann::json::parse(base::read_file(out / "ch07.json"));
  EXPECT_EQ(failed["status"], 1) << failed;
  EXPECT_TRUE(failed["output"].is_null()) << failed;
  EXPECT_NE(again.output.find(failed["message"].get<std::string>()), std::string::npos)
      << again.output;
  EXPECT_FALSE(failed["message"].get<std::string>().empty());
  EXPECT_FALSE(fs::exists(out / "ch07.mp4"));
  EXPECT_TRUE(fs::exists(out / "ch01.mp4"));
}

}  // namespace
