#include "apps/bubble_tool.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "base/colour_profile.h"
#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "tests/support/nonregular_files.h"
#include "typeset/bubbles.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

const std::string NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const fs::path EXAMPLE_DIR = fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "lettering";
const fs::path TOOL = fs::path(VEMIDRAK_BUILD_DIR) / "vemidrak-typeset";

struct Oval {
  cv::Point c;
  cv::Size axes;
};

// A generator-like page: light paper with a pink blossom, magenta ovals in black outlines,
// anti-aliased, stored as JPEG.
void write_page(const fs::path& path, cv::Size size, const std::vector<Oval>& ovals) {
  cv::Mat page(size, CV_8UC3, cv::Scalar(250, 248, 240));
  cv::circle(page, {size.width / 2, size.height - 40}, 25, cv::Scalar(245, 160, 200), cv::FILLED,
             cv::LINE_AA);
  for (const Oval& o : ovals) {
    cv::ellipse(page, o.c, o.axes + cv::Size(5, 5), 0, 0, 360, cv::Scalar(0, 0, 0), cv::FILLED,
                cv::LINE_AA);
    cv::ellipse(page, o.c, o.axes, 0, 0, 360, cv::Scalar(255, 0, 255), cv::FILLED, cv::LINE_AA);
  }
  base::write_image(path, page, 92);
}

// Upper right, upper left (one band), then one below.
const std::vector<Oval> THREE = {
    {{450, 130}, {80, 100}}, {{160, 150}, {80, 100}}, {{300, 420}, {110, 80}}};

int count_magenta(const cv::Mat& img) { return cv::countNonZero(magenta_masks(img).strict); }
int count_dark(const cv::Mat& img) { return cv::countNonZero(magenta_masks(img).dark); }

std::vector<ScriptLine> lines_of(std::initializer_list<const char*> texts) {
  std::vector<ScriptLine> out;
  for (const char* t : texts) out.push_back({t, "", std::nullopt, ""});
  return out;
}

// ---------------------------------------------------------------------------------------------
// typeset()

TEST(Typeset, ThreeBubblesTwoLinesFillsTheFirstTwoInReadingOrder) {
  base::TempDir dir;
  fs::path in = dir.path() / "P001.jpg", out = dir.path() / "out.png";
  write_page(in, {600, 560}, THREE);
  std::ostringstream so, se;
  auto report =
      typeset(in, lines_of({"こんにちは", "いい天気ですね"}), NOTO, out, false, true, so, se);
  EXPECT_NE(se.str().find("⚠️ 個数が一致しません（検出 3 / セリフ 2）"),
            std::string::npos)
      << se.str();
  EXPECT_NE(so.str().find("  フキダシ検出: 3 個 / セリフ: 2 件\n"), std::string::npos) << so.str();
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].number, 1);
  EXPECT_EQ(report[0].text, "こんにちは");
  ASSERT_TRUE(report[0].size);
  EXPECT_GE(*report[0].size, 9);
  // "{columns}列 × 最大{rows}字": five characters in at most two columns here.
  const std::string& note = report[0].note;
  ASSERT_TRUE(note == "1列 × 最大5字" || note == "2列 × 最大3字" || note == "2列 × 最大4字")
      << note;
  // The note is padded to 14 characters (it has 9).
  EXPECT_NE(so.str().find("    ✓ #1 " + std::to_string(*report[0].size) + "px " + note +
                          "      「こんにちは」\n"),
            std::string::npos)
      << so.str();

  cv::Mat page = base::read_image(out);
  EXPECT_EQ(count_magenta(page), 0);
  BubbleDetection det = detect_bubbles(base::read_image(in));
  auto order = manga_reading_order(det.regions);
  ASSERT_EQ(order.size(), 3u);
  ASSERT_NEAR(order[0].cx, 450, 2);
  ASSERT_NEAR(order[2].cx, 300, 2);
  // Ink in the two upper bubbles' boxes, none in the lower one, which is plain white.
  EXPECT_GT(count_dark(page(order[0].box)), 200);
  EXPECT_GT(count_dark(page(order[1].box)), 200);
  cv::Mat lower = page(order[2].box);
  EXPECT_EQ(cv::norm(lower, cv::Mat(lower.size(), CV_8UC3, cv::Scalar::all(255)), cv::NORM_INF), 0);
  // The pink blossom is untouched.
  cv::Mat before = base::read_image(in);
  EXPECT_EQ(page.at<cv::Vec3b>(520, 300), before.at<cv::Vec3b>(520, 300));
}

TEST(Typeset, QuietRunPrintsNothing) {
  base::TempDir dir;
  fs::path in = dir.path() / "P001.jpg", out = dir.path() / "out.jpg";
  write_page(in, {300, 300}, {{{150, 120}, {60, 60}}});
  std::ostringstream quiet, se;
  auto report = typeset(in, lines_of({"あ"}), NOTO, out, false, false, quiet, se);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_TRUE(report[0].size);
  EXPECT_TRUE(quiet.str().empty()) << quiet.str();
}

TEST(Typeset, EmojiAreSetInColourAndUndrawableCharactersAreReported) {
  base::TempDir dir;
  fs::path in = dir.path() / "P001.jpg", out = dir.path() / "P001_typeset.png";
  write_page(in, {600, 560}, THREE);
  std::ostringstream so, se;
  // U+10FFFD (private use) is in no installed font.
  auto report = typeset(in, lines_of({"つづく🎉", "また\U0010FFFDね", "ふつう"}), NOTO, out, false,
                        true, so, se);
  ASSERT_EQ(report.size(), 3u);
  const struct {
    const char* mark;
    const char* missing;
  } want[] = {{"    ✓ #1 ", ""}, {"    ⚠ #2 ", "\U0010FFFD"}, {"    ✓ #3 ", ""}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(report[i].size) << i;
    EXPECT_EQ(report[i].missing, want[i].missing) << i;
    EXPECT_NE(so.str().find(want[i].mark), std::string::npos) << so.str();
  }
  EXPECT_NE(so.str().find("表示できない文字: \U0010FFFD\n"), std::string::npos) << so.str();
  // The party popper is drawn in colour in the first bubble (upper right), not as a box.
  const cv::Mat page = base::read_image(out);
  const cv::Rect first = manga_reading_order(detect_bubbles(base::read_image(in)).regions)[0].box;
  cv::Mat hsv;
  cv::cvtColor(page(first), hsv, cv::COLOR_RGB2HSV);
  std::vector<cv::Mat> ch;
  cv::split(hsv, ch);
  EXPECT_GT(cv::countNonZero((ch[1] > 120) & (ch[2] > 120)), 100);
  base::write_image(fs::path(VEMIDRAK_BUILD_DIR) / "test-output" / "bubble_emoji.png", page);
}

TEST(Typeset, ArtworkOverTheOutlineIsKept) {
  // A bubble whose outline is covered, on its left and right, by a grey figure and a blue one
  // that reach into the magenta; stored as JPEG like a generator's page.
  base::TempDir dir;
  fs::path in = dir.path() / "P001.jpg", out = dir.path() / "P001_typeset.png";
  cv::Mat page(400, 500, CV_8UC3, cv::Scalar(250, 248, 240));
  cv::ellipse(page, {250, 200}, {165, 125}, 0, 0, 360, cv::Scalar(0, 0, 0), cv::FILLED,
              cv::LINE_AA);
  cv::ellipse(page, {250, 200}, {160, 120}, 0, 0, 360, cv::Scalar(255, 0, 255), cv::FILLED,
              cv::LINE_AA);
  const struct {
    cv::Rect r;
    cv::Scalar colour;
  } art[] = {{{60, 120, 60, 170}, {140, 140, 140}}, {{380, 100, 70, 190}, {40, 90, 210}}};
  cv::Mat art_mask = cv::Mat::zeros(page.size(), CV_8UC1);
  for (const auto& a : art) {
    page(a.r).setTo(a.colour);
    art_mask(a.r).setTo(255);
  }
  base::write_image(in, page, 92);
  std::ostringstream so, se;
  typeset(in, lines_of({"かさなっても平気"}), NOTO, out, false, true, so, se);
  const cv::Mat before = base::read_image(in), after = base::read_image(out);
  // The artwork keeps every pixel but those within 2 px of the magenta (JPEG mixes colours
  // there); the magenta is gone.
  cv::Mat magenta = magenta_masks(before).strict, near;
  cv::dilate(magenta, near, cv::Mat::ones(5, 5, CV_8UC1));
  cv::Mat diff;
  cv::absdiff(before, after, diff);
  std::vector<cv::Mat> ch;
  cv::split(diff, ch);
  const cv::Mat any_changed = (ch[0] | ch[1] | ch[2]) > 0;
  const int art_changed = cv::countNonZero(any_changed & art_mask & ~near);
  EXPECT_EQ(art_changed, 0);
  EXPECT_EQ(count_magenta(after), 0);
  base::write_image(fs::path(VEMIDRAK_BUILD_DIR) / "test-output" / "bubble_overlap_before.png",
                    before);
  base::write_image(fs::path(VEMIDRAK_BUILD_DIR) / "test-output" / "bubble_overlap_after.png",
                    after);
}

TEST(Typeset, PageWithAColourProfileKeepsItsValuesAndProfile) {
  // A page exported in a wide colour space (ProPhoto primaries, gamma 1.8): the same picture
  // as write_page draws, stored as that space's values with the profile embedded.
  const double d50[2] = {0.3457, 0.3585};
  const double prophoto[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};
  const std::string icc = base::detail::profile_from_chromaticities(d50, prophoto, 1 / 1.8);
  ASSERT_FALSE(icc.empty());
  base::TempDir dir;
  const fs::path srgb_page = dir.path() / "srgb.png";
  write_page(srgb_page, {600, 560}, THREE);
  cv::Mat stored = base::read_image(srgb_page);
  cv::rectangle(stored, {20, 500, 60, 40}, cv::Scalar(30, 200, 60), cv::FILLED);  // vivid green
  const cv::Mat seen = stored.clone();
  ASSERT_TRUE(base::detail::srgb_to_rgb(stored, icc));
  // Outside the bubbles the stored values are kept exactly: in a PNG up to 3 px from them; in
  // a JPEG beyond the compression blocks the lettering touches, where the page is what a second
  // compression of the original gives.
  const struct {
    const char* name;
    int margin;
  } cases[] = {{"P001.png", 3}, {"P001.jpg", 20}};
  for (const auto& [name, margin] : cases) {
    SCOPED_TRACE(name);
    const fs::path in = dir.path() / name;
    const fs::path out = dir.path() / (std::string("out_") + name);
    base::write_image(in, stored, 95, icc);
    std::ostringstream so, se;
    const auto report =
        typeset(in, lines_of({"こんにちは", "いい天気", "ですね"}), NOTO, out, false, true, so, se);
    ASSERT_EQ(report.size(), 3u) << so.str() << se.str();
    EXPECT_TRUE(report[0].size) << so.str();
    const base::TaggedImage before = base::read_image_tagged(in);
    const base::TaggedImage after = base::read_image_tagged(out);
    EXPECT_EQ(after.icc, icc);
    const fs::path again = dir.path() / (std::string("again_") + name);
    base::write_image(again, before.rgb, 95, icc);
    const cv::Mat reference = base::read_image_tagged(again).rgb;
    cv::Mat bubbles;
    cv::dilate(magenta_masks(seen).strict | magenta_masks(seen).dark, bubbles,
               cv::Mat::ones(2 * margin + 1, 2 * margin + 1, CV_8UC1));
    cv::Mat diff;
    cv::absdiff(reference, after.rgb, diff);
    cv::Mat changed;
    cv::transform(diff, changed, cv::Matx13f(1, 1, 1));
    EXPECT_EQ(cv::countNonZero((changed > 0) & ~bubbles), 0);
    const cv::Mat view = base::to_srgb(after);
    const cv::Vec3b green = view.at<cv::Vec3b>(520, 40);
    const cv::Vec3b was = base::to_srgb(before).at<cv::Vec3b>(520, 40);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(green[k], was[k], 2) << k;
    EXPECT_EQ(count_magenta(view), 0);
    BubbleDetection det = detect_bubbles(seen);
    auto order = manga_reading_order(det.regions);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_GT(count_dark(view(order[0].box)), 200);
  }
}

TEST(Typeset, DebugImageShowsFramesWithoutText) {
  base::TempDir dir;
  fs::path in = dir.path() / "P001.jpg", out = dir.path() / "P001_typeset.jpg";
  write_page(in, {600, 560}, THREE);
  std::ostringstream so, se;
  typeset(in, lines_of({"一", "二"}), NOTO, out, true, true, so, se);
  fs::path dbg = dir.path() / "P001_typeset_debug.png";
  EXPECT_EQ(debug_path_for(out), dbg);
  ASSERT_TRUE(fs::exists(dbg));
  EXPECT_NE(so.str().find("  デバッグ画像: " + dbg.string() + "\n"), std::string::npos);

  cv::Mat d = base::read_image(dbg);
  auto order = manga_reading_order(detect_bubbles(base::read_image(in)).regions);
  const cv::Vec3b red(255, 0, 0), blue(0, 160, 255);
  for (int i = 0; i < 2; ++i) {
    const BubbleRegion& r = order[i];
    // Two-pixel frames drawn inward: the bbox corner and one in, the box corner and one in.
    EXPECT_EQ(d.at<cv::Vec3b>(r.bbox.y0, r.bbox.x0 + 20), red) << i;
    EXPECT_EQ(d.at<cv::Vec3b>(r.bbox.y0 + 1, r.bbox.x0 + 20), red) << i;
    EXPECT_EQ(d.at<cv::Vec3b>(r.bbox.y1, r.bbox.x1 - 20), red) << i;
    EXPECT_EQ(d.at<cv::Vec3b>(r.box.y + r.box.height / 2, r.box.x), blue) << i;
    EXPECT_EQ(d.at<cv::Vec3b>(r.box.y + r.box.height / 2, r.box.x + r.box.width - 1), blue) << i;
    // Inside the box: the erased page, no text.
    cv::Mat inner = d(cv::Rect(r.box.x + 2, r.box.y + 2, r.box.width - 4, r.box.height - 4));
    EXPECT_EQ(count_dark(inner), 0) << i;
    // The number in red near the top-left corner of the bbox.
    cv::Mat num = d(cv::Rect(r.bbox.x0 + 3, r.bbox.y0 + 3, 12, 14));
    cv::Mat is_red;
    cv::inRange(num, cv::Scalar(200, 0, 0), cv::Scalar(255, 90, 90), is_red);
    EXPECT_GT(cv::countNonZero(is_red), 5) << i;
  }
  // The unfilled third bubble has no frames.
  const BubbleRegion& third = order[2];
  EXPECT_NE(d.at<cv::Vec3b>(third.bbox.y0, third.bbox.x0 + 20), red);
  // The lettered output has the text.
  EXPECT_GT(count_dark(base::read_image(out)(order[0].box)), 50);
}

TEST(Typeset, FailuresLeaveNoOutput) {
  base::TempDir dir;
  fs::path in = dir.path() / "P001.jpg";
  write_page(in, {600, 560}, THREE);
  fs::path out = dir.path() / "out.jpg";
  std::ostringstream so, se;
  EXPECT_THROW(typeset(in, {}, NOTO, dir.path() / "out.webp", false, true, so, se),
               base::InputError);
  EXPECT_FALSE(fs::exists(dir.path() / "out.webp"));

  // Not an image: the existing output stays as it was.
  fs::path fake = dir.path() / "P002.jpg";
  std::ofstream(fake) << "not a picture";
  std::ofstream(out) << "old";
  EXPECT_THROW(typeset(fake, {}, NOTO, out, true, true, so, se), base::ProcessingError);
  EXPECT_EQ(base::read_file(out), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "out_debug.png"));
  EXPECT_THROW(typeset(dir.path() / "missing.jpg", {}, NOTO, out, false, true, so, se),
               base::ProcessingError);
  EXPECT_THROW(typeset(dir.path(), {}, NOTO, out, false, true, so, se), base::ProcessingError);
  EXPECT_EQ(base::read_file(out), "old");
  // An unusable font fails before anything is written.
  EXPECT_ANY_THROW(
      typeset(in, lines_of({"あ"}), (dir.path() / "none.ttf").string(), out, false, true, so, se));
  EXPECT_EQ(base::read_file(out), "old");
  // Nothing but the files made here.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

// ---------------------------------------------------------------------------------------------
// The command, run as its own process

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun run_tool(const std::vector<std::string>& args) {
  base::UniqueFd out(base::anonymous_temp_fd()), err(base::anonymous_temp_fd());
  std::vector<std::string> argv{TOOL.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  base::Subprocess p({argv, false, out.get(), err.get()});
  std::optional<int> status = p.wait_for(std::chrono::seconds(120));
  if (!status) {
    p.kill();
    ADD_FAILURE() << "the tool did not finish";
    p.wait();
  }
  ToolRun r{status.value_or(-1), base::read_all_from_start(out.get()),
            base::read_all_from_start(err.get())};
  // Under the sanitizer build a memory fault must not pass for an ordinary failure.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
  return r;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(TypesetCommand, HelpAndUsageErrors) {
  ASSERT_TRUE(fs::exists(TOOL)) << "build vemidrak-typeset first";
  ToolRun help = run_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(has(help.out, "空フキダシに日本語を縦書きで流し込む（写植）")) << help.out;
  for (const char* text :
       {"画像フォルダ（P001.jpg 等をまとめて処理）", "セリフの入った script.yaml",
        "--image のときのページ番号（省略時はファイル名から推測）",
        "出力パス（省略時は <元名>_typeset.jpg）", "使用するフォントファイル",
        "検出枠を可視化した画像も出す"})
    EXPECT_TRUE(has(help.out, text)) << text;
  EXPECT_TRUE(help.err.empty());

  const struct {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{"--image", "P001.jpg"}, "--yaml"},           {{"-y", "s.yaml", "--page", "abc"}, "--page"},
      {{"-y", "s.yaml", "--page", "1.5"}, "--page"}, {{"-y", "s.yaml", "--image"}, "値"},
      {{"-y", "s.yaml", "--bogus"}, "--bogus"},      {{"-y", "s.yaml", "extra.jpg"}, "extra.jpg"},
  };
  for (const auto& c : cases) {
    ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_TRUE(has(r.err, "使い方: vemidrak-typeset")) << r.err;
    EXPECT_TRUE(has(r.err, c.message_part)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// What the command does with bubbles it cannot letter and with pages far larger than the sizes
// the lettering limits were made for. Each case is a page made here, run through the tool; the
// lettered bubbles are checked by how much of their text box the text fills, the others by
// keeping every one of their pixels.
TEST(TypesetCommand, BubblesItCannotLetterAreKeptAndBigPagesAreFilled) {
  const std::string LONG = "これはとても長いセリフなので小さなフキダシには入りきりません";
  const struct Case {
    const char* name;
    cv::Size size;
    std::vector<Oval> ovals;  // reading order: right one first
    std::vector<std::string> lines;
    int status;
    std::vector<bool> lettered;  // per oval, in reading order
    const char* err_part;        // on the error stream ("" for none)
    double min_fill;             // text height over box height, lettered bubbles
  } cases[] = {
      {"page of ordinary size",
       {1000, 1400},
       {{{500, 300}, {70, 110}}},
       {"いい天気ですね"},
       0,
       {true},
       "",
       0.7},
      // The limits of a 2000-pixel page, scaled by 7: the text fills the bubble as above instead
      // of being capped at 64 pixels.
      {"page seven times as tall",
       {2000, 14000},
       {{{1000, 3000}, {700, 1100}}},
       {"いい天気ですね"},
       0,
       {true},
       "",
       0.7},
      // The small bubble is not erased: it keeps its magenta; its neighbour is lettered.
      {"line too long for its bubble",
       {600, 400},
       {{{450, 200}, {90, 120}}, {{150, 200}, {22, 22}}},
       {"こんにちは", LONG},
       1,
       {true, false},
       "写植できなかったフキダシが 1 個あります",
       0.3},
      // A page painted magenta all over is not one page-sized bubble.
      {"magenta over half the page",
       {400, 600},
       {{{200, 300}, {260, 360}}},
       {"こんにちは"},
       1,
       {false},
       "ページの半分より大きいマゼンタはフキダシとみなしません",
       0},
  };
  for (const Case& c : cases) {
    base::TempDir dir;
    const fs::path in = dir.path() / "P001.png", out = dir.path() / "out.png";
    write_page(in, c.size, c.ovals);
    std::string yaml = "page: 1\npanels:\n  - dialogue:\n";
    for (const std::string& l : c.lines) yaml += "      - text: \"" + l + "\"\n";
    base::write_file_atomic(dir.path() / "script.yaml", yaml);
    ToolRun r = run_tool({"--image", in.string(), "-y", (dir.path() / "script.yaml").string(), "-o",
                          out.string(), "--font", NOTO});
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    if (*c.err_part) {
      EXPECT_TRUE(has(r.err, c.err_part)) << c.name << "\n" << r.err;
    }

    const cv::Mat before = base::read_image(in), after = base::read_image(out);
    std::vector<BubbleRegion> order = manga_reading_order(detect_bubbles(before).regions);
    ASSERT_EQ(order.size(), c.ovals.size()) << c.name;
    for (size_t i = 0; i < order.size(); ++i) {
      const BubbleRegion& b = order[i];
      const cv::Rect bbox(b.bbox.x0, b.bbox.y0, b.bbox.x1 - b.bbox.x0 + 1,
                          b.bbox.y1 - b.bbox.y0 + 1);
      if (!c.lettered[i]) {
        // Every pixel of the bubble and its fringe as it was.
        const cv::Rect around =
            (bbox + cv::Size(8, 8) - cv::Point(4, 4)) & cv::Rect(0, 0, before.cols, before.rows);
        EXPECT_EQ(cv::norm(before(around), after(around), cv::NORM_INF), 0) << c.name << " #" << i;
        continue;
      }
      EXPECT_EQ(count_magenta(after(bbox)), 0) << c.name << " #" << i;
      // The rows that hold ink, over the text box's height.
      cv::Mat ink;
      cv::reduce(magenta_masks(after(b.box)).dark, ink, 1, cv::REDUCE_MAX);
      const double fill = cv::countNonZero(ink) / static_cast<double>(b.box.height);
      EXPECT_GE(fill, c.min_fill) << c.name << " #" << i;
    }
  }
}

TEST(TypesetCommand, LettersTheExamplePage) {
  base::TempDir dir;
  fs::copy_file(EXAMPLE_DIR / "P001.jpg", dir.path() / "P001.jpg");
  fs::path script = EXAMPLE_DIR / "script.yaml";
  ToolRun r =
      run_tool({"--image", (dir.path() / "P001.jpg").string(), "-y", script.string(), "--debug"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_TRUE(r.out.starts_with("フォント: ")) << r.out;
  EXPECT_TRUE(has(r.out, "\n[Page 1] P001.jpg\n  フキダシ検出: 6 個 / セリフ: 6 件\n")) << r.out;
  fs::path out = dir.path() / "P001_typeset.jpg";
  EXPECT_TRUE(has(r.out, "  → " + out.string() + "\n")) << r.out;
  EXPECT_FALSE(has(r.out, "✗")) << r.out;

  cv::Mat before = base::read_image(dir.path() / "P001.jpg");
  cv::Mat after = base::read_image(out);
  EXPECT_GT(count_magenta(before), 50000);
  EXPECT_EQ(count_magenta(after), 0);
  auto order = manga_reading_order(detect_bubbles(before).regions);
  ASSERT_EQ(order.size(), 6u);
  for (const BubbleRegion& b : order) EXPECT_GT(count_dark(after(b.box)), 100) << b.box;
  EXPECT_TRUE(fs::exists(dir.path() / "P001_typeset_debug.png"));

  // Without a page number in the name: skipped with a message (nothing lettered: a failure),
  // unless --page gives it.
  fs::copy_file(EXAMPLE_DIR / "P001.jpg", dir.path() / "cover.jpg");
  r = run_tool({"--image", (dir.path() / "cover.jpg").string(), "-y", script.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "写植したページがありません")) << r.err;
  EXPECT_TRUE(has(r.out, "[Page ?] cover.jpg")) << r.out;
  EXPECT_TRUE(has(r.err, "  ページ番号を特定できません。--page で指定してください。")) << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "cover_typeset.jpg"));
  fs::path named = dir.path() / "lettered.png";
  r = run_tool({"--image", (dir.path() / "cover.jpg").string(), "-y", script.string(), "-p", "1",
                "-o", named.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "[Page 1] cover.jpg")) << r.out;
  EXPECT_EQ(count_magenta(base::read_image(named)), 0);
}

// UTF-8 text as Japanese Windows stores it (CP932).
std::string to_cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  EXPECT_NE(iconv(cd, &in, &in_left, &o, &out_left), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

std::string to_utf16le_with_bom(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char32_t c : base::to_u32(utf8)) {  // all in the basic plane here
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(TypesetCommand, ScriptsInJapaneseEncodingsAreLettered) {
  const std::string lines[] = {"こんにちは～", "元気ですか①", "はい、とても"};
  std::string yaml =
      "pages:\r\n  - page: 1\r\n    panels:\r\n      - panel_id: 1\r\n"
      "        dialogue:\r\n";
  for (const std::string& l : lines) yaml += "          - text: " + l + "\r\n";
  const std::string lost = "          - text: 元気\xEF\xBF\xBDすか\r\n";  // U+FFFD from before
  std::string damaged = yaml;
  damaged.replace(damaged.find("          - text: 元気ですか①"),
                  std::string("          - text: 元気ですか①\r\n").size(), lost);
  const struct {
    const char* name;
    std::string bytes;
    bool intact;
  } cases[] = {
      {"Shift-JIS (CP932)", to_cp932(yaml), true},
      {"UTF-16LE with BOM", to_utf16le_with_bom(yaml), true},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + yaml, true},
      {"UTF-8 with U+FFFD in line 2", damaged, false},
      {"UTF-8, lines ending in a lone CR",
       [&] {
         std::string cr = yaml;
         for (size_t at; (at = cr.find("\r\n")) != std::string::npos;) cr.erase(at + 1, 1);
         return cr;
       }(),
       true},
  };
  base::TempDir dir;
  write_page(dir.path() / "P001.jpg", {600, 560}, THREE);
  const cv::Mat before = base::read_image(dir.path() / "P001.jpg");
  const auto order = manga_reading_order(detect_bubbles(before).regions);
  ASSERT_EQ(order.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path script = dir.path() / "script.yaml";
    base::write_file_atomic(script, c.bytes);
    const fs::path out = dir.path() / "out.png";
    ToolRun r = run_tool(
        {"--image", (dir.path() / "P001.jpg").string(), "-y", script.string(), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Read back: each line as written, lettered into its bubble.
    EXPECT_TRUE(has(r.out, "✓ #1 ")) << r.out;
    EXPECT_TRUE(has(r.out, "「こんにちは～」")) << r.out;
    EXPECT_TRUE(has(r.out, "「はい、とても」")) << r.out;
    EXPECT_EQ(has(r.out, "「元気ですか①」"), c.intact) << r.out;
    // A character lost before the file reached us is never reported as lettered well.
    EXPECT_EQ(has(r.out, "✓ #2 "), c.intact) << r.out;
    EXPECT_EQ(has(r.out, "⚠ #2 "), !c.intact) << r.out;
    const cv::Mat after = base::read_image(out);
    for (const BubbleRegion& b : order) EXPECT_GT(count_dark(after(b.box)), 100) << b.box;
  }
}

TEST(TypesetCommand, FolderModeTwice) {
  base::TempDir dir;
  const fs::path d = dir.path();
  fs::copy_file(EXAMPLE_DIR / "P001.jpg", d / "P001.jpg");
  write_page(d / "P002.jpg", {600, 560}, THREE);
  write_page(d / "P1234.jpg", {300, 300}, {{{150, 150}, {60, 60}}});  // page 123
  write_page(d / "Pcover.jpg", {300, 300}, {});                       // no page number
  write_page(d / "p003.jpg", {300, 300}, {});                         // "P*.jpg", any case
  write_page(d / "P004.JPG", {300, 300}, {});                         // as well
  write_page(d / "P005.png", {300, 300}, {});                         // not: named as skipped
  fs::path script = d / "script.yaml";
  std::string yaml = base::read_file(EXAMPLE_DIR / "script.yaml");
  yaml += R"(  - page: 2
    panels:
      - dialogue:
          - text: 右の一番上
          - text: 左の一番上
)";
  std::ofstream(script) << yaml;

  const char* expected_pages[] = {"P*.jpg ではないため使わない画像: P005.png\n",
                                  "[Page 1] P001.jpg",
                                  "[Page 2] P002.jpg",
                                  "[Page 4] P004.JPG",
                                  "[Page 123] P1234.jpg",
                                  "[Page ?] Pcover.jpg",
                                  "[Page 3] p003.jpg"};
  std::string first_out;
  for (int run = 0; run < 2; ++run) {
    ToolRun r = run_tool({"--image-dir", d.string(), "-y", script.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Sorted by path, earlier outputs left out; the same targets on both runs.
    size_t at = 0;
    for (const char* p : expected_pages) {
      size_t found = r.out.find(p, at);
      EXPECT_NE(found, std::string::npos) << run << ": " << p << "\n" << r.out;
      if (found != std::string::npos) at = found;
    }
    EXPECT_FALSE(has(r.out, "_typeset.jpg\n  フキダシ")) << r.out;
    EXPECT_FALSE(has(r.out, "] P001_typeset.jpg")) << r.out;
    EXPECT_TRUE(has(r.err, "  YAML に Page 4 がありません。")) << r.err;
    EXPECT_TRUE(has(r.err, "  YAML に Page 123 がありません。")) << r.err;
    EXPECT_TRUE(has(r.err, "  ⚠️ 個数が一致しません（検出 3 / セリフ 2）"))
        << r.err;
    EXPECT_TRUE(has(r.err, "ページ番号を特定できません")) << r.err;
    if (run == 0)
      first_out = r.out;
    else
      EXPECT_EQ(r.out, first_out);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "P001.jpg", "P001_typeset.jpg", "P002.jpg", "P002_typeset.jpg", "P004.JPG",
                       "P005.png", "P1234.jpg", "Pcover.jpg", "p003.jpg", "script.yaml"}));
}

TEST(TypesetCommand, BadInputFailsCleanly) {
  base::TempDir dir;
  const fs::path d = dir.path();
  write_page(d / "P001.jpg", {600, 560}, THREE);
  std::ofstream(d / "P002.jpg") << "GIF89a not really";
  auto script = [&](const std::string& name, const std::string& text) {
    std::ofstream(d / name) << text;
    return (d / name).string();
  };
  std::string good = script("good.yaml", "page: 1\npanels: [{dialogue: [{text: あ}]}]\n");
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 8; ++i) {
    bomb += "b" + std::to_string(i) + ": &b" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k)
      bomb += std::string(k ? ", " : "") + (i == 1 ? "*a" : "*b" + std::to_string(i - 1));
    bomb += "]\n";
  }
  bomb += "page: 1\npanels: [{dialogue: *b7}]\n";

  fs::path out = d / "out.jpg";
  std::ofstream(out) << "old";
  const struct {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{"--image", (d / "P001.jpg").string(), "-y", script("a.yaml", "page: [1\n")},
       "YAML として読めません"},
      {{"--image", (d / "P001.jpg").string(), "-y", script("b.yaml", "page: one\n")},
       "page が数字ではありません"},
      {{"--image", (d / "P001.jpg").string(), "-y",
        script("c.yaml", "page: 1\npanels: [{dialogue: [{text: [a]}]}]\n")},
       "text が文字ではありません"},
      {{"--image", (d / "P001.jpg").string(), "-y", script("d.yaml", bomb)}, "「text: …」"},
      {{"--image", (d / "P001.jpg").string(), "-y", (d / "missing.yaml").string()},
       "ファイルを読めません: missing.yaml"},
      {{"--image", (d / "P002.jpg").string(), "-y", good, "-p", "1"},  // GIF data
       "この形式の画像は読めません（JPEG・PNG・WebP が使えます）: P002.jpg"},
      {{"--image", (d / "P009.jpg").string(), "-y", good, "-p", "1"}, "画像が見つかりません"},
      {{"--image", (d / "P009.jpg").string(), "-y", good}, "画像が見つかりません: "},
      {{"--image", (d / "P001.jpg").string(), "-y", good, "-p", "2"}, "写植したページがありません"},
      {{"--image", d.string(), "-y", good, "-p", "1"}, "画像を読み込めません"},
      {{"--image", (d / "P001.jpg").string(), "-y", good, "-o", (d / "out.gif").string()},
       "拡張子"},
      {{"--image", (d / "P001.jpg").string(), "-y", good, "--font", (d / "no.ttf").string()},
       "指定フォントが見つかりません: "},
      {{"-y", good}, "Error: --image か --image-dir のどちらかが必要です。"},
      {{"--image-dir", (d / "nowhere").string(), "-y", good}, "画像フォルダが見つかりません"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] == "--image" && std::find(args.begin(), args.end(), "-o") == args.end())
      args.insert(args.end(), {"-o", out.string()});
    auto start = std::chrono::steady_clock::now();
    ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 1) << c.message_part << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.message_part)) << c.message_part << "\n" << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(base::read_file(out), "old") << c.message_part;
  }
  EXPECT_FALSE(fs::exists(d / "out.gif"));
  EXPECT_FALSE(fs::exists(d / "P001_typeset.jpg"));
  // No temporary files left behind.
  for (const auto& e : fs::directory_iterator(d))
    EXPECT_TRUE(e.path().extension() == ".yaml" || e.path().extension() == ".jpg") << e.path();
}

// Outputs that are no file (a device, a FIFO, a socket), an output folder that is missing or
// read-only, and a debug picture or a page of a folder that would land on a FIFO: refused before
// any page is read, in Japanese, with the folder unchanged. A link to a file is written through.
TEST(TypesetCommand, OutputsThatAreNoFileAreRefusedFirst) {
  base::TempDir dir;
  const fs::path d = dir.path(), pages = d / "pages";
  fs::create_directories(pages);
  fs::copy_file(EXAMPLE_DIR / "P001.jpg", pages / "P001.jpg");
  const std::string script = (EXAMPLE_DIR / "script.yaml").string();
  const std::string device = testing_support::make_device(d / "dev.jpg");
  const std::string fifo = testing_support::make_fifo(d / "fifo.png");
  const std::string socket = testing_support::make_socket(d / "sock.png");
  const std::string debug_fifo = testing_support::make_fifo(d / "out_debug.png");
  const std::string page_fifo = testing_support::make_fifo(pages / "P001_typeset.jpg");
  testing_support::ReadOnlyFolder read_only(d / "ro");
  const std::string image = (pages / "P001.jpg").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    std::string skip;
  } cases[] = {
      {"device",
       {"--image", image, "-o", (d / "dev.jpg").string()},
       "出力先がデバイスなので書き出しません",
       device},
      {"FIFO",
       {"--image", image, "-o", (d / "fifo.png").string()},
       "出力先がFIFO（名前付きパイプ）なので書き出しません",
       fifo},
      {"socket",
       {"--image", image, "-o", (d / "sock.png").string()},
       "出力先がソケットなので書き出しません",
       socket},
      {"missing folder",
       {"--image", image, "-o", (d / "none" / "x.jpg").string()},
       "出力先のフォルダがありません: " + (d / "none").string(),
       ""},
      {"read-only folder",
       {"--image", image, "-o", (d / "ro" / "x.jpg").string()},
       "出力先のフォルダに書き込めません: " + (d / "ro").string(),
       read_only.skip_reason()},
      {"debug picture on a FIFO",
       {"--image", image, "-o", (d / "out.jpg").string(), "--debug"},
       "出力先がFIFO",
       debug_fifo},
      {"folder page on a FIFO", {"--image-dir", pages.string()}, "出力先がFIFO", page_fifo},
  };
  const auto before = testing_support::snapshot(d);
  for (const auto& c : cases) {
    if (!c.skip.empty()) {
      std::cout << "skipped " << c.name << ": " << c.skip << "\n";
      continue;
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-y", script, "--font", NOTO});
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << c.name << "\n" << r.err;
    EXPECT_FALSE(has(r.out, "フキダシ検出")) << c.name << "\n" << r.out;
    EXPECT_EQ(testing_support::snapshot(d), before) << c.name;
  }

  fs::create_directories(d / "kept");
  base::write_file_atomic(d / "kept" / "real.jpg", "old");
  fs::create_symlink("kept/real.jpg", d / "link.jpg");
  const ToolRun r =
      run_tool({"--image", image, "-y", script, "--font", NOTO, "-o", (d / "link.jpg").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(d / "link.jpg"));
  EXPECT_EQ(base::read_image(d / "kept" / "real.jpg").size(), base::read_image(image).size());
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "kept"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace typeset
