// The panels camera from the command line: --find-panels, the panels file beside the pages or
// given with --panels, the plan's lines, and refusals before anything is rendered. Real
// executable, real files, real ffmpeg.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "tests/support/media.h"
#include "video/panels_file.h"

namespace {

namespace fs = std::filesystem;

// The program under test is the built executable in the build folder, not a library call, so each
// test exercises argument parsing, file handling and exit codes together.
const std::string EXE = std::string(VEMIDRAK_BUILD_DIR) + "/vemidrak-video";

// The exit status of one run with everything it wrote to standard output and standard error, kept
// whole for the searches and failure messages below.
struct Result {
  int status;
  std::string out, err;
};

// Puts the executable's path in front of the arguments, sends both output streams to anonymous
// temporary files, waits for the process to end and then reads each file from its start, so the
// outputs are complete when returned.
Result run(std::vector<std::string> args) {
  args.insert(args.begin(), EXE);
  base::UniqueFd out(base::anonymous_temp_fd()), err(base::anonymous_temp_fd());
  base::Subprocess p({args, false, out.get(), err.get()});
  const int status = p.wait();
  return {status, base::read_all_from_start(out.get()), base::read_all_from_start(err.get())};
}

/// A white page with four black-bordered panels, two rows of two, each of its own grey.
cv::Mat panel_page() {
  // 1000 rows by 700 columns, which is why the panel files below give the page size as {700,
  // 1000}.
  cv::Mat page(1000, 700, CV_8UC3, cv::Scalar::all(255));
  // The same four rectangles that the panels file in PlanNamesTheFileAndCountsPanels lists: the
  // top row and then the bottom row, the right box before the left one in each.
  const cv::Rect boxes[] = {
      {370, 40, 290, 440}, {40, 40, 290, 440}, {370, 520, 290, 440}, {40, 520, 290, 440}};
  int shade = 40;
  for (const cv::Rect& b : boxes) {
    // shade runs 40, 90, 140, 190, so the fills differ; for 40 the BGR colour is (40, 215, 120),
    // and for 90 the red part wraps to 270 % 256 = 14. The 5-pixel black border is drawn over each
    // fill's edge.
    page(b).setTo(cv::Scalar(shade, 255 - shade, (shade * 3) % 256));
    cv::rectangle(page, b, cv::Scalar::all(0), 5);
    shade += 50;
  }
  return page;
}

// Writes the bytes exactly as given, replacing any existing file; the temporary stream closes at
// the end of the statement.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(PanelsCommand, FindPanelsWritesTheFileAndRendersNothing) {
  base::TempDir dir;
  for (const char* name : {"P001.png", "P002.png"})
    base::write_image(dir.path() / name, panel_page());
  const fs::path file = dir.path() / "found.json";
  // The standard output has to name the file that was written, and the file holds one entry per
  // page, keyed by the page name without its extension.
  const Result r = run({dir.path().string(), "--find-panels", file.string(), "--seed", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("枠のファイル: " + file.string()), std::string::npos) << r.out;
  const video::PanelsFile found = video::read_panels_file(file);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("P001").size, cv::Size(700, 1000));
  // The written file marks its panels as found automatically. Two pages plus the file make up the
  // folder's 3 entries.
  EXPECT_NE(base::read_file(file).find("\"auto\": true"), std::string::npos);
  // Only the pages and the file: no video, no temporary file.
  EXPECT_EQ(testing_support::entries(dir.path()).size(), 3u);

  // A second run never replaces the file.
  const std::string before = base::read_file(file);
  // Runs again without --seed. The run must refuse with status 1 and an existing-file message, and
  // must leave the earlier file's bytes unchanged.
  const Result again = run({dir.path().string(), "--find-panels", file.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("枠のファイルがもうあります"), std::string::npos) << again.err;
  EXPECT_EQ(base::read_file(file), before);
}

TEST(PanelsCommand, PlanNamesTheFileAndCountsPanels) {
  base::TempDir dir;
  base::write_image(dir.path() / "P001.png", panel_page());
  base::write_image(dir.path() / "P002.png", panel_page());
  video::PanelsFile file;
  file["P001"] = {
      {700, 1000},
      {{370, 40, 290, 440}, {40, 40, 290, 440}, {370, 520, 290, 440}, {40, 520, 290, 440}},
      false,
      0};
  // P002 has an empty panel list, which the plan line reports as the whole page by the panels
  // file's choice, not as a count.
  file["P002"] = {{700, 1000}, {}, false, 0};
  // Saved under the default name beside the pages, so it is used without --panels and the plan
  // names it.
  const fs::path beside = dir.path() / video::PANELS_FILE_NAME;
  video::write_new_panels_file(beside, file);
  const fs::path report = dir.path() / "report.json";
  const Result r = run({dir.path().string(), "--camera", "panels", "--plan", "--seed", "1",
                        "--report", report.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("枠のファイルを使います: " + beside.string() + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("枠: P001 4, P002 全体（枠のファイルで全体）\n"), std::string::npos)
      << r.out;
  // The first page is held for its lead-in, four panels of 1.5 s and its lead-out, and turns.
  EXPECT_NE(r.out.find("動画の長さ: 約8.5秒"), std::string::npos) << r.out;
  const auto j = nlohmann::json::parse(base::read_file(report));
  // 255 frames over about 8.5 s works out to about 30 frames per second in this plan.
  EXPECT_EQ(j["frames"], 255);

  // Page mode does not look at the file.
  const Result page = run({dir.path().string(), "--plan", "--seed", "1"});
  // Without --camera panels, nothing about panels appears and the same two pages last about 2.0 s.
  EXPECT_EQ(page.out.find("枠"), std::string::npos) << page.out;
  EXPECT_NE(page.out.find("動画の長さ: 約2.0秒"), std::string::npos) << page.out;
}

TEST(PanelsCommand, BadPanelsFilesStopTheJobBeforeRendering) {
  base::TempDir dir;
  base::write_image(dir.path() / "P001.png", panel_page());
  const fs::path out = dir.path() / "v.mp4";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // "outside" goes past the page edge because 600 + 200 = 800 > 700. "not JSON" is an unclosed
  // object.
  const Case cases[] = {
      {"outside",
       R"({"version": 1, "pages": {"P001": {"size": [700, 1000], "panels": [[600, 0, 200, 10]]}}})",
       "枠のファイルの「P001」の 1 番目の枠がページ（700×1000）からはみ出しています: "},
      {"not JSON", "{", "枠のファイルを JSON として読めません: "},
  };
  for (const Case& c : cases) {
    // Each bad file is tried both when named with --panels and under the default name beside the
    // pages. The error must end with that file's path in either case.
    for (bool given : {true, false}) {
      const fs::path file = given ? dir.path() / "mine.json" : dir.path() / video::PANELS_FILE_NAME;
      write_text(file, c.text);
      std::vector<std::string> args = {dir.path().string(), "--camera", "panels",    "--size",
                                       "360x640",           "--out",    out.string()};
      if (given) args.insert(args.end(), {"--panels", file.string()});
      const Result r = run(args);
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_NE(r.err.find(c.message + file.string()), std::string::npos)
          << c.name << ": " << r.err;
      // No frame progress and no output video mean the job stopped before rendering. Removing the
      // file leaves the next run with only the file it writes.
      EXPECT_EQ(r.out.find("コマ"), std::string::npos) << r.out;  // nothing was rendered
      EXPECT_FALSE(fs::exists(out)) << c.name;
      fs::remove(file);
    }
  }
  const Result missing = run({dir.path().string(), "--camera", "panels", "--panels",
                              (dir.path() / "none.json").string(), "--plan"});
  // A --panels path that does not exist is refused with status 1, even in plan mode.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("枠のファイルが見つかりません"), std::string::npos) << missing.err;
  const Result bad_mode = run({dir.path().string(), "--camera", "zoom", "--plan"});
  // An unknown camera mode exits with 2, apart from the status 1 used for bad panels files.
  EXPECT_EQ(bad_mode.status, 2);
  EXPECT_NE(bad_mode.err.find("「--camera」は page, panels のどれかで"), std::string::npos)
      << bad_mode.err;
}

TEST(PanelsCommand, BuildsAPanelsVideo) {
  base::TempDir dir;
  base::write_image(dir.path() / "P001.png", panel_page());
  base::write_image(dir.path() / "P002.png", panel_page());
  video::PanelsFile file;
  // Only P001 has an entry, with two panels; P002 has none, so only the start of its plan line is
  // checked.
  file["P001"] = {{700, 1000}, {{370, 40, 290, 440}, {40, 40, 290, 440}}, false, 0};
  video::write_new_panels_file(dir.path() / video::PANELS_FILE_NAME, file);
  const fs::path out = dir.path() / "v.mp4";
  const Result r =
      run({dir.path().string(), "--camera", "panels", "--panel-sec", "1", "--size", "360x640",
           "--fps", "10", "--total", "6", "--seed", "3", "--out", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("枠: P001 2, P002 "), std::string::npos) << r.out;
  // --fps 10 with --total 6 must give 10 × 6 = 60 frames, counted by decoding the first video
  // stream.
  EXPECT_EQ(testing_support::probe(out, "v:0", "stream=nb_read_frames", true), "60");
}

}  // namespace
