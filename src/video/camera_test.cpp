// The panels camera: the panels file, which panels a hold shows, the frame plan's lengths, and
// the frames themselves (a generated page whose panels are black-bordered rectangles, each of
// its own colours).
#include "video/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "engine/yuv.h"
#include "tests/support/errors.h"
#include "video/frame_assembler.h"
#include "video/page_panels.h"
#include "video/panels_file.h"
#include "video/panels_plan.h"
#include "video/timing.h"

namespace video {
namespace {

namespace fs = std::filesystem;
using testing_support::message_of;

/// A white page with five panels read right to left (two, one wide, two), each a smooth
/// gradient of its own colour with a disc of another, inside a black border.
struct DrawnPage {
  cv::Mat rgb;
  std::vector<cv::Rect> panels;
};

DrawnPage drawn_page() {
  DrawnPage p;
  p.rgb = cv::Mat(1700, 1200, CV_8UC3, cv::Scalar::all(255));
  p.panels = {{620, 60, 520, 500},
              {60, 60, 520, 500},
              {60, 600, 1080, 450},
              {620, 1090, 520, 550},
              {60, 1090, 520, 550}};
  const cv::Scalar colours[] = {
      {200, 40, 40}, {40, 160, 60}, {50, 70, 200}, {210, 180, 30}, {150, 50, 170}};
  for (size_t k = 0; k < p.panels.size(); ++k) {
    const cv::Rect& b = p.panels[k];
    cv::Mat panel = p.rgb(b);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        const double f = 0.5 + 0.5 * (x + y) / double(b.width + b.height);
        const cv::Scalar& c = colours[k];
        panel.at<cv::Vec3b>(y, x) =
            cv::Vec3b(cv::saturate_cast<uchar>(c[0] * f), cv::saturate_cast<uchar>(c[1] * f),
                      cv::saturate_cast<uchar>(c[2] * f));
      }
    const cv::Point centre(b.width * static_cast<int>(k + 1) / 7 + b.width / 8, b.height / 2);
    cv::circle(panel, centre, std::min(b.width, b.height) / 4, colours[(k + 2) % 5], cv::FILLED);
    cv::rectangle(p.rgb, b, cv::Scalar::all(0), 6);
  }
  return p;
}

/// A plain page without panels.
cv::Mat plain_page(int shade) {
  cv::Mat m(1700, 1200, CV_8UC3);
  for (int y = 0; y < m.rows; ++y) m.row(y).setTo(cv::Scalar::all(shade + y % 40));
  return m;
}

double mean_difference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  const cv::Scalar m = cv::mean(d);
  return (m[0] + m[1] + m[2]) / 3;
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(PanelsFile, RoundTripsAndNeverReplacesAFile) {
  base::TempDir dir;
  PanelsFile file;
  file["P001"] = {{2480, 3508}, {{10, 20, 300, 400}, {400, 20, 500, 400}}, true, 0.93};
  file["P005a"] = {{1200, 1700}, {}, false, 0};
  file["PDF p.3"] = {{1240, 1754}, {{0, 0, 1240, 1754}}, true, 0.5};
  const fs::path path = dir.path() / PANELS_FILE_NAME;
  write_new_panels_file(path, file);
  EXPECT_EQ(read_panels_file(path), file);
  // What the finder wrote is there for a person to read; it is not read back.
  const std::string text = base::read_file(path);
  EXPECT_NE(text.find("\"P001\": {\"size\": [2480, 3508], \"panels\": [[10, 20, 300, 400], "
                      "[400, 20, 500, 400]], \"auto\": true, \"confidence\": 0.93}"),
            std::string::npos)
      << text;

  const std::string refusal =
      message_of<base::InputError>([&] { write_new_panels_file(path, {}); });
  EXPECT_NE(refusal.find("枠のファイルがもうあります"), std::string::npos) << refusal;
  EXPECT_EQ(read_panels_file(path), file);  // untouched
}

TEST(PanelsFile, BadFilesAreInputErrorsNamingFileAndPage) {
  base::TempDir dir;
  const std::string page = R"("P002": {"size": [100, 200], "panels": )";
  auto with_panels = [&](const std::string& panels) {
    return R"({"version": 1, "pages": {"P001": {"size": [10, 10], "panels": []}, )" + page +
           panels + "}}}";
  };
  std::string many = "[";
  for (int k = 0; k < 1000; ++k) many += std::string(k ? "," : "") + "[0, 0, 1, 1]";
  many += "]";
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // a part of the message
  };
  const Case cases[] = {
      {"not JSON", "{\"version\": 1,", "枠のファイルを JSON として読めません"},
      {"NaN", with_panels("[[NaN, 0, 1, 1]]"), "枠のファイルを JSON として読めません"},
      {"not an object", "[1, 2]", "枠のファイルの形が正しくありません"},
      {"another version", R"({"version": 2, "pages": {}})", "\"version\" が 1 ではありません"},
      {"pages not an object", R"({"version": 1, "pages": []})", "\"pages\""},
      {"size missing", R"({"version": 1, "pages": {"P002": {"panels": []}}})",
       "枠のファイルの「P002」の \"size\" は"},
      {"panels a string", with_panels("\"all\""), "枠のファイルの「P002」の \"panels\" は"},
      {"a box of three", with_panels("[[0, 0, 1]]"), "「P002」の 1 番目の枠は"},
      {"a fraction", with_panels("[[0, 0.5, 10, 10]]"), "「P002」の 1 番目の枠は"},
      {"a huge number", with_panels("[[0, 0, 1e999, 10]]"), "読めない数があります"},
      {"too large a whole number", with_panels("[[0, 0, 99999999999, 10]]"),
       "「P002」の 1 番目の枠は"},
      {"zero width", with_panels("[[0, 0, 10, 10], [5, 5, 0, 10]]"),
       "「P002」の 2 番目の枠の幅か高さが 0 以下です"},
      {"outside the page", with_panels("[[50, 150, 60, 10]]"),
       "「P002」の 1 番目の枠がページ（100×200）からはみ出しています"},
      {"negative corner", with_panels("[[-1, 0, 10, 10]]"), "はみ出しています"},
      {"too many boxes", with_panels(many), "「P002」の枠が多すぎます（1000 個"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "入れ子が深すぎます"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.path() / "panels.json";
    write_text(path, c.text);
    const std::string m = message_of<base::InputError>([&] { read_panels_file(path); });
    EXPECT_NE(m.find(c.message), std::string::npos) << c.name << ": " << m;
    EXPECT_NE(m.find(path.string()), std::string::npos) << c.name << ": " << m;
  }
  // Not a regular file, and a file far larger than any panels file.
  const std::string folder = message_of<base::InputError>([&] { read_panels_file(dir.path()); });
  EXPECT_NE(folder.find("枠のファイルを読めません: " + dir.path().string()), std::string::npos)
      << folder;
  const fs::path big = dir.path() / "big.json";
  write_text(big, "{\"version\": 1, \"pages\": {}, \"x\": \"" + std::string(5 << 20, 'a') + "\"}");
  const std::string large = message_of<base::InputError>([&] { read_panels_file(big); });
  EXPECT_NE(large.find("枠のファイルを読めません: " + big.string()), std::string::npos) << large;
}

TEST(PanelsCamera, NeighboursJoinWhenAPanelGetsTooLittleTime) {
  PagePanels six;
  six.size = {600, 900};
  for (int k = 0; k < 6; ++k) six.boxes.push_back({(k % 2) * 300, (k / 2) * 300, 300, 300});
  struct Case {
    const char* name;
    int hold;  // frames at 30 per second
    size_t shots;
    const char* why;
  };
  const Case cases[] = {
      {"time for every panel", 300, 6, ""},
      {"three shots of two", 75, 3, ""},  // 75 − 2·12 = 51 frames: three of 15
      {"two shots of three", 50, 2, ""},  // 50 − 2·8 = 34 frames
      {"too short for two", 40, 0, "枠を見せる時間がない"},
      {"no hold", 0, 0, "表示の時間がない"},
  };
  for (const Case& c : cases) {
    const PageCamera cam = page_camera(six, c.hold, 30);
    EXPECT_EQ(cam.shots.size(), c.shots) << c.name;
    EXPECT_EQ(cam.whole_why, c.why) << c.name;
    EXPECT_EQ(cam.panels, 6) << c.name;
  }
  // Joined shots are the unions of neighbours in reading order.
  const PageCamera three = page_camera(six, 75, 30);
  EXPECT_EQ(three.shots[0], cv::Rect(0, 0, 600, 300));
  EXPECT_EQ(three.shots[2], cv::Rect(0, 600, 600, 300));
  PagePanels one = six;
  one.boxes.resize(1);
  EXPECT_EQ(page_camera(one, 300, 30).whole_why, "枠が1つ");
  EXPECT_FALSE(page_camera(one, 300, 30).active());
}

/// Pages of a job with `panels[k]` panels (0: none) at 1000×1500.
PlanInputs inputs_with(const std::vector<int>& panels) {
  PlanInputs in;
  for (int n : panels) {
    PagePanels p;
    p.size = {1000, 1500};
    for (int k = 0; k < n; ++k) p.boxes.push_back({0, k * 1500 / n, 1000, 1500 / n});
    if (n < 2) p.whole_why = "枠が1つ";
    in.panels.pages.push_back(p);
  }
  return in;
}

PageList nowhere_pages(int n) {
  PageList list;
  for (int i = 1; i <= n; ++i) list.push_back({i, "/nowhere/P00" + std::to_string(i) + ".png"});
  return list;
}

TEST(PanelsTiming, LengthsOfEveryTimingMode) {
  Options page_mode;
  page_mode.seed = 3;
  Options o = page_mode;
  o.camera = CameraMode::Panels;
  const PlanInputs in = inputs_with({4, 0, 2});
  const PageList pages = nowhere_pages(3);

  // Per page: a page with panels is held for its lead-in, panels and lead-out; the others and
  // every turn stay as in page mode.
  const Timing per = timing(3, o, in, &pages);
  const Timing plain = timing(3, page_mode, in, &pages);
  EXPECT_GE(per.plan[0].hold, std::lround(panels_hold_sec(4, o.panel_sec) * o.fps) - 1);
  EXPECT_GE(per.plan[2].hold, std::lround(panels_hold_sec(2, o.panel_sec) * o.fps) - 1);
  EXPECT_EQ(per.plan[1], plain.plan[1]);
  EXPECT_EQ(per.plan[0].turn, plain.plan[0].turn);
  EXPECT_EQ(per.camera[0].shots.size(), 4u);
  EXPECT_FALSE(per.camera[1].active());
  EXPECT_EQ(per.camera[2].shots.size(), 2u);
  EXPECT_NEAR(per.total_sec,
              (panels_hold_sec(4, 1.5) + 0.4) + 1.0 + (panels_hold_sec(2, 1.5) + 0.4), 0.05);
  EXPECT_TRUE(plain.camera.empty());

  // A total is kept and shared in proportion to what the pages ask for.
  Options total = o;
  total.total_mode = true;
  total.total_sec = 20;
  total.intro = {true, CardKind::Text, "第一話", {}, {}, 2.0};
  const Timing shared = timing(3, total, in, &pages);
  EXPECT_EQ(shared.total_frames, 600);
  EXPECT_EQ(shared.frames[0], 60);
  EXPECT_GT(shared.frames[1], shared.frames[3]);
  EXPECT_GT(shared.frames[3], shared.frames[2]);
  EXPECT_EQ(shared.camera.size(), 4u);
  EXPECT_EQ(shared.camera[1].shots.size(), 4u);

  // A narration decides the holds; the panels share them.
  auto tl = std::make_shared<VoiceTimeline>();
  tl->audio = "/nowhere/voice.wav";
  tl->duration = 30;
  tl->pages = {{1, 0, 9.5, 10.0, 0}, {2, 10.0, 14.5, 15.0, 10.0}, {3, 15.0, 29.5, 30.0, 15.0}};
  PlanInputs voiced = in;
  voiced.timeline = tl;
  Options narrated = o;
  narrated.voice_json = "/nowhere/voice.json";
  Options narrated_page = narrated;
  narrated_page.camera = CameraMode::Page;
  const Timing v = timing(3, narrated, voiced, &pages);
  const Timing vp = timing(3, narrated_page, voiced, &pages);
  EXPECT_EQ(v.plan, vp.plan);
  EXPECT_EQ(v.total_frames, vp.total_frames);
  EXPECT_EQ(v.camera[0].shots.size(), 4u);
  EXPECT_EQ(v.camera[2].shots.size(), 2u);

  // The plan's line: counts, and the pages shown whole with the reason.
  const PanelsPlanText text = panels_plan_text(per, pages);
  EXPECT_EQ(text.line, "枠: P001 4, P002 全体（枠が1つ）, P003 2");
}

TEST(PanelsTiming, ShortSharesJoinPanelsAndThePlanSaysSo) {
  Options o;
  o.camera = CameraMode::Panels;
  o.total_mode = true;
  o.total_sec = 8;
  const PageList pages = nowhere_pages(2);
  const Timing t = timing(2, o, inputs_with({6, 6}), &pages);
  EXPECT_EQ(t.total_frames, 240);
  ASSERT_TRUE(t.camera[0].active());
  EXPECT_LT(t.camera[0].shots.size(), 6u);
  const PanelsPlanText text = panels_plan_text(t, pages);
  EXPECT_NE(text.line.find("P001 6→"), std::string::npos) << text.line;
  ASSERT_FALSE(text.notes.empty());
  EXPECT_NE(text.notes[0].find("となり合う枠をまとめて"), std::string::npos) << text.notes[0];
}

TEST(PanelsCamera, MovesAreSmoothWithoutJumpsOrOvershoot) {
  PageCamera cam;
  cam.page = {1000, 1500};
  cam.shots = {{500, 0, 500, 700}, {0, 0, 500, 700}, {0, 750, 1000, 750}};
  base::Rng rng(std::optional<int64_t>(9));
  const CameraPath path = camera_path(cam, 150, 30, 1.0, rng);
  const cv::Rect area(0, 0, 540, 960), body(0, 75, 540, 810);
  double last_s = 0, last_x = 0, last_y = 0;
  double lo = 1e9, hi = 0;
  for (int k = 0; k < path.hold; ++k) {
    const CameraFrame f = camera_frame(path, k, body, area, 0.04);
    if (f.kind != CameraFrame::Kind::View) continue;
    const CameraView& v = f.view;
    if (last_s > 0) {
      EXPECT_LT(std::abs(std::log(v.s / last_s)), 0.2) << k;
      EXPECT_LT(std::hypot(v.c.x - last_x, v.c.y - last_y), 120) << k;
    }
    last_s = v.s, last_x = v.c.x, last_y = v.c.y;
    lo = std::min(lo, v.s), hi = std::max(hi, v.s);
  }
  // Never closer than the nearest shot nor wider than the page.
  // The wide shot fitted with the widest margin --human gives.
  EXPECT_GE(lo, (540 - 2 * 1.3 * CAMERA_MARGIN * 540) / 1000 * 0.999);
  EXPECT_LE(hi, 2.0 * (1 + CAMERA_DWELL_PUSH));
  for (double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
    EXPECT_GE(camera_ease(t), 0.0);
    EXPECT_LE(camera_ease(t), 1.0);
  }
}

/// The generated page and a plain one in a folder, with a panels file beside them.
struct Chapter {
  base::TempDir dir;
  DrawnPage drawn = drawn_page();
  PageList pages;
  Chapter() {
    base::write_image(dir.path() / "P001.png", drawn.rgb);
    base::write_image(dir.path() / "P002.png", plain_page(90));
    base::write_image(dir.path() / "P003.png", drawn.rgb);
    for (int i = 1; i <= 3; ++i)
      pages.push_back({i, (dir.path() / ("P00" + std::to_string(i) + ".png")).string()});
    PanelsFile file;
    file["P001"] = {drawn.rgb.size(), drawn.panels, false, 0};
    file["P003"] = {drawn.rgb.size(), drawn.panels, false, 0};
    write_new_panels_file(dir.path() / PANELS_FILE_NAME, file);
  }
};

/// No finder is asked while the panels file has every page with panels.
FoundPanels no_panels(const PageSource&, const cv::Mat&, Direction) { return {}; }

TEST(PanelsFrames, TheMiddleOfEachDwellShowsItsPanel) {
  const Chapter ch;
  Options o;
  o.width = 360, o.height = 640, o.fps = 10, o.seed = 4, o.human = 0;
  o.camera = CameraMode::Panels;
  PlanInputs in;
  in.panels = read_page_panels(o, ch.pages, no_panels);
  ASSERT_EQ(in.panels.files.size(), 1u);
  EXPECT_TRUE(in.panels.pages[0].from_file);
  const Timing t = timing(3, o, in, &ch.pages);
  const FramePlan plan = frame_plan(ch.pages, o, t);
  ASSERT_TRUE(plan.camera(0));
  const CameraPath& path = plan.cameras[0];
  ASSERT_EQ(path.shots.size(), ch.drawn.panels.size());
  FrameAssembler frames(o, {o.width, o.height});
  for (size_t j = 0; j < path.shots.size(); ++j) {
    const int end = j + 1 < path.shots.size() ? path.start[j + 1] : path.back;
    const int dwell = end - path.start[j] - path.move[j];
    const int k = path.start[j] + path.move[j] + dwell / 2;
    cv::Mat frame;
    frames.draw(plan, plan.first_frame[0] + k, frame);
    // Where panel j should be: fitted into the frame with the margin, pushed in a little.
    const int middle = dwell / 2 + 1;  // the frame in the middle of the dwell
    const double u = double(middle) / dwell;
    const cv::Rect& b = ch.drawn.panels[j];
    const double m = CAMERA_MARGIN * o.width;
    const double s = std::min({(o.width - 2 * m) / b.width, (o.height - 2 * m) / b.height, 2.0}) *
                     (1 + CAMERA_DWELL_PUSH * u);
    const cv::Size fitted(int(std::lround(b.width * s)), int(std::lround(b.height * s)));
    const cv::Rect at((o.width - fitted.width) / 2, (o.height - fitted.height) / 2, fitted.width,
                      fitted.height);
    // The inner part of the panel, away from its border, against each panel cropped and scaled.
    const cv::Rect inner(at.x + at.width / 10, at.y + at.height / 10, at.width * 8 / 10,
                         at.height * 8 / 10);
    for (size_t other = 0; other < ch.drawn.panels.size(); ++other) {
      cv::Mat crop;
      cv::resize(ch.drawn.rgb(ch.drawn.panels[other]), crop, fitted, 0, 0, cv::INTER_AREA);
      const cv::Rect in_crop = inner - at.tl();
      const double d = mean_difference(frame(inner), crop(in_crop));
      if (other == j) {
        EXPECT_LT(d, 6) << "panel " << j;
      } else if (ch.drawn.panels[other].size() == b.size()) {
        EXPECT_GT(d, 25) << "panel " << j << " against " << other;
      }
    }
  }
}

TEST(PanelsFrames, TurnsAreThoseOfPageModeByteForByte) {
  const Chapter ch;
  Options o;
  o.width = 180, o.height = 320, o.fps = 10, o.seed = 11;
  Options p = o;
  p.camera = CameraMode::Panels;
  PlanInputs in;
  in.panels = read_page_panels(p, ch.pages, no_panels);
  const FramePlan page_plan = frame_plan(ch.pages, o, timing(3, o, {}, &ch.pages));
  const FramePlan panel_plan = frame_plan(ch.pages, p, timing(3, p, in, &ch.pages));
  ASSERT_TRUE(panel_plan.camera(0));
  ASSERT_FALSE(panel_plan.camera(1));
  EXPECT_GT(panel_plan.total_frames, page_plan.total_frames);
  FrameAssembler a(o, {o.width, o.height}), b(p, {p.width, p.height});
  for (size_t i = 0; i + 1 < page_plan.items.size(); ++i) {
    const int turn = page_plan.counts[i].turn;
    ASSERT_EQ(panel_plan.counts[i].turn, turn) << i;
    for (int k = 1; k <= turn; ++k) {
      cv::Mat x, y;
      a.draw(page_plan, page_plan.first_frame[i] + page_plan.counts[i].hold + k - 1, x);
      b.draw(panel_plan, panel_plan.first_frame[i] + panel_plan.counts[i].hold + k - 1, y);
      ASSERT_EQ(cv::norm(x, y, cv::NORM_INF), 0) << "item " << i << " turn frame " << k;
    }
  }
  // The camera starts from the page as the turn left it and ends as page mode ends its hold.
  const engine::Page page = prepare_item(panel_plan.items[0], p.width, p.height, p);
  cv::Mat first, last, turning;
  b.draw(panel_plan, 0, first);
  b.draw(panel_plan, panel_plan.counts[0].hold - 1, last);
  a.draw(page_plan, page_plan.counts[0].hold - 1, turning);
  EXPECT_EQ(cv::norm(first, page.canvas(), cv::NORM_INF), 0);
  EXPECT_LT(mean_difference(last, turning), 0.5);

  // The encoder's frames are the drawn frames converted.
  const CameraPath& path = panel_plan.cameras[0];
  const PagePixels pixels = page_pixels(read_page_pixels(panel_plan.items[0].page));
  for (int k : {0, path.start[1] + 1, path.start[2] + path.move[2] + 2, path.hold - 1}) {
    cv::Mat rgb, yuv, want;
    b.camera(page, pixels, path, true, k, rgb);
    b.camera_yuv(page, pixels, path, true, k, yuv);
    engine::rgb_to_yuv420(rgb, want);
    EXPECT_EQ(cv::norm(yuv, want, cv::NORM_INF), 0) << k;
  }
}

TEST(PagePanels, FileEntriesFinderAndNotes) {
  const Chapter ch;
  Options o;
  o.camera = CameraMode::Panels;
  // A finder that finds two panels anywhere it is asked, and declines the plain page.
  int asked = 0;
  const PanelFinder finder = [&](const PageSource&, const cv::Mat& rgb, Direction) {
    ++asked;
    FoundPanels f;
    if (rgb.at<cv::Vec3b>(0, 0)[0] != 255) {
      f.why = "コマ割りを読み取れない";
      return f;
    }
    f.boxes = {{0, 0, rgb.cols, rgb.rows / 2}, {0, rgb.rows / 2, rgb.cols, rgb.rows / 2}};
    f.confident = true;
    f.confidence = 0.8;
    return f;
  };
  // P003's entry is for another size of the page: left out with a note, and found again.
  PanelsFile file = read_panels_file(ch.dir.path() / PANELS_FILE_NAME);
  file["P003"].size = {2400, 3400};
  const fs::path corrected = ch.dir.path() / "corrected.json";
  write_new_panels_file(corrected, file);
  o.panels_file = corrected.string();
  const PanelsRead r = read_page_panels(o, ch.pages, finder);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(r.pages[0].boxes, ch.drawn.panels);
  EXPECT_EQ(r.pages[1].whole_why, "コマ割りを読み取れない");
  EXPECT_EQ(r.pages[2].boxes.size(), 2u);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("「P003」は大きさ（2400×3400）が今のページ（1200×1700）と違う"),
            std::string::npos)
      << r.notes[0];
  EXPECT_EQ(r.files, std::vector<std::string>{corrected.string()});

  // A --panels file that is not there is an input error.
  o.panels_file = (ch.dir.path() / "none.json").string();
  EXPECT_NE(message_of<base::InputError>([&] {
              read_page_panels(o, ch.pages, finder);
            }).find("枠のファイルが見つかりません"),
            std::string::npos);

  // What the finder says about every page, as a file.
  const PanelsFile found = find_panels_file(o, ch.pages, finder);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_TRUE(found.at("P002").panels.empty());
  EXPECT_TRUE(found.at("P002").found);
  EXPECT_EQ(found.at("P001").size, ch.drawn.rgb.size());
}

}  // namespace
}  // namespace video
