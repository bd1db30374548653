// The summary, pickers and live preview of the real window under the private X server that
// window_test.cpp starts for this program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/files.h"
#include "base/image_io.h"
#include "gui/app.h"
#include "gui/window_testing.h"
#include "tests/support/media.h"

namespace gui {
namespace {

namespace fs = std::filesystem;
using testing::pump;

using W = form::Widget;

// A window on a fresh settings file, with helpers to drive it.
struct Win : testing::Driving {
  base::TempDir dir;
  tk::Interp ip;
  std::unique_ptr<App> app;
  Win() {
    AppConfig c;
    c.settings_file = dir.path() / "s.json";
    // No font scan to wait for: its result, which asks for a summary of its own, arrives with
    // the first poll, before the tests time their summaries.
    c.list_fonts = [] { return std::vector<typeset::FontEntry>{}; };
    app = std::make_unique<App>(ip, c);
    pump(ip, 150);
  }
  ~Win() override { app->on_close(); }
  std::vector<std::string> captions() {
    return ip.call_list({path(Name::TransitionChooser), "cget", "-values"});
  }
  std::string image() { return ip.call({path(Name::Preview), "cget", "-image"}); }
  // Shows the chooser's transition, as choosing it does.
  void show_transition() {
    ip.call({"event", "generate", path(Name::TransitionChooser), "<<ComboboxSelected>>"});
  }
  // The folder of n pages P001.jpg … as the window's source, summary done.
  fs::path pages(int n) {
    const fs::path f = dir.path() / ("ch" + std::to_string(n));
    fs::create_directory(f);
    testing_support::write_pages(f, n, 120, 168);
    set("folder", f.string());
    pump(ip, 320);
    return f;
  }

 protected:
  tk::Interp& interp() override { return ip; }
  const App& window() override { return *app; }
};

TEST(WindowSummary, ARealFolderFillsThePanelAndThePreview) {
  Win w;
  EXPECT_EQ(w.text(Name::Preview), "フォルダを選ぶと、ここにプレビューが出ます");
  w.pages(11);
  EXPECT_EQ(w.text(Name::FolderResult), "P001〜P011　11枚の画像が見つかりました");
  EXPECT_EQ(w.style(Name::FolderResult), "Ok.TLabel");
  EXPECT_EQ(w.text(Name::Length), "約 11 秒");
  EXPECT_EQ(w.text(Name::Info), "11枚　・　1枚 1.00秒");
  EXPECT_EQ(w.text(Name::PagesLine),
            "使うページ: P001, P002, P003, P004, P005, P006, P007, P008 … P011");
  EXPECT_EQ(w.captions().size(), 10u);
  EXPECT_EQ(w.ip.get(vars::TRANSITION), "P001 → P002");
  EXPECT_FALSE(w.image().empty());
  EXPECT_EQ(w.text(Name::Preview), "");

  // A bad number: one warning line; the figures show they are out of date, the picture stays
  // (dimmed).
  w.set("fps", "abc");
  pump(w.ip, 320);
  EXPECT_EQ(w.text(Name::Warnings), "⚠ 「fps」は数字で入力してください");
  EXPECT_EQ(w.text(Name::Length), "—");
  EXPECT_FALSE(w.image().empty());
  w.set("fps", "30");

  // The chooser keeps its position across a refresh that changes the pages.
  w.ip.call({w.path(Name::TransitionChooser), "current", 3});
  w.set("sel", "count");
  w.set("count", "6");
  pump(w.ip, 320);
  EXPECT_EQ(w.captions().size(), 5u);
  EXPECT_EQ(w.ip.call({w.path(Name::TransitionChooser), "current"}), "3");

  // No source left: the hint, an empty chooser and the preview's text.
  w.set("use_dir", "0");
  pump(w.ip, 320);
  EXPECT_EQ(w.text(Name::Length), "—");
  EXPECT_EQ(w.text(Name::Info), "素材（画像フォルダかPDF）を選んでください");
  EXPECT_TRUE(w.captions().empty());
  EXPECT_EQ(w.text(Name::Preview), "フォルダを選ぶと、ここにプレビューが出ます");
}

TEST(WindowSummary, ABurstOfChangesGivesOneRefresh220msAfterTheLast) {
  Win w;
  const fs::path f = w.dir.path() / "pages";
  fs::create_directory(f);
  testing_support::write_pages(f, 3, 60, 84);
  w.set("folder", f.string());
  for (int i = 0; i < 4; ++i) {
    pump(w.ip, 120);
    w.set("sec", i % 2 ? "2.0" : "3.0");
  }
  pump(w.ip, 120);
  // 600 ms after the first change, 120 after the last: nothing refreshed yet.
  EXPECT_EQ(w.text(Name::Length), "—");
  EXPECT_TRUE(w.app->refresh_pending());
  pump(w.ip, 160);
  EXPECT_EQ(w.text(Name::Length), "約 6.0 秒");
  EXPECT_FALSE(w.app->refresh_pending());
}

TEST(WindowSummary, PickersWriteTheChosenPathAndCancelChangesNothing) {
  Win w;
  // The PDF box and the title card's box are enabled, as their pickers need.
  w.set("use_pdf", "1");
  w.set("intro_on", "1");
  w.ip.eval("proc tk_getOpenFile {args} { set ::asked $args; return $::answer }");
  w.ip.eval("proc tk_getSaveFile {args} { set ::asked $args; return $::answer }");
  w.ip.eval("proc tk_chooseDirectory {args} { set ::asked $args; return $::answer }");
  struct Case {
    Name pick;
    const char* key;
    const char* title;
    const char* types;
  };
  const Case cases[] = {
      {Name::PdfBrowse, "pdf", "PDFを選ぶ", "{PDF *.pdf} {すべて *.*}"},
      {Name::BgmBrowse, "bgm", "BGMを選ぶ",
       "{音声 {*.mp3 *.wav *.m4a *.aac *.flac *.ogg}} {すべて *.*}"},
      {Name::SfxBrowse, "sfx", "めくり効果音を選ぶ",
       "{音声 {*.mp3 *.wav *.m4a *.aac *.flac *.ogg}} {すべて *.*}"},
      {Name::VoiceBrowse, "voice", "読み上げ音声の時間割（*_timeline.json）を選ぶ",
       "{時間割 {*_timeline.json *.json}} {すべて *.*}"},
      {Name::IntroFileBrowse, "intro_image", "カードに使う画像を選ぶ",
       "{画像 {*.png *.jpg *.jpeg *.webp *.bmp}} {すべて *.*}"},
      {Name::OutBrowse, "out", "保存先", "{MP4 *.mp4}"},
      {Name::FolderBrowse, "folder", "画像フォルダを選ぶ", nullptr},
  };
  for (const Case& c : cases) {
    w.set(c.key, "");
    w.ip.set("answer", "");
    w.invoke(c.pick);
    EXPECT_EQ(w.get(c.key), "") << c.key;  // cancelled
    const std::string chosen = "/素材/[exec touch x] $y {";
    w.ip.set("answer", chosen);
    w.invoke(c.pick);
    EXPECT_EQ(w.get(c.key), chosen) << c.key;
    const auto asked = w.ip.call_list({"set", "asked"});
    std::map<std::string, std::string> opt;
    for (size_t i = 0; i + 1 < asked.size(); i += 2) opt[asked[i]] = asked[i + 1];
    EXPECT_EQ(opt["-title"], c.title) << c.key;
    if (c.types) {
      EXPECT_EQ(opt["-filetypes"], c.types) << c.key;
    }
  }
  w.set("intro_kind", "video");
  w.invoke(Name::IntroFileBrowse);
  EXPECT_NE(w.ip.get("asked").find("カードに使う動画を選ぶ"), std::string::npos);
  EXPECT_NE(w.ip.get("asked").find("*.mp4 *.mov *.m4v *.webm *.mkv"), std::string::npos);
  // The folder dialog starts in the folder already chosen.
  w.set("folder", w.dir.path().string());
  w.invoke(Name::FolderBrowse);
  EXPECT_NE(w.ip.get("asked").find("-initialdir " + w.dir.path().string()), std::string::npos);
}

TEST(WindowPreview, PlayScrubTurnsOffAndFailures) {
  Win w;
  const fs::path f = w.pages(3);
  // Play from any position: starts at 0, ends at 1, the button comes back.
  w.ip.set(vars::POSITION, 0.7);
  w.invoke(W::PlayButton);
  EXPECT_EQ(w.text(W::PlayButton), "■ 停止");
  EXPECT_TRUE(testing::pump_until(w.ip, [&] { return w.text(W::PlayButton) == "▶ 再生"; }));
  EXPECT_EQ(std::stod(w.ip.get(vars::POSITION)), 1.0);
  // Stopping halfway leaves the position where it was.
  w.invoke(W::PlayButton);
  pump(w.ip, 100);
  w.invoke(W::PlayButton);
  const double stopped = std::stod(w.ip.get(vars::POSITION));
  pump(w.ip, 200);
  EXPECT_EQ(std::stod(w.ip.get(vars::POSITION)), stopped);
  EXPECT_LT(stopped, 1.0);

  // Page turns off: slider and play disabled.
  w.set("flip", "0");
  EXPECT_TRUE(testing::pump_until(w.ip, [&] { return w.disabled(W::PlayButton); }));
  EXPECT_EQ(w.ip.call({w.path(W::PositionSlider), "cget", "-cursor"}), "arrow");
  w.set("flip", "1");

  // A page that cannot be read (drawn again at a new size, so not from the cache): the preview
  // says so, the rest goes on.
  std::ofstream(f / "P001.jpg", std::ios::binary) << "not a jpeg";
  w.set("size", "縦型 720×1280（軽い）");
  testing::pump_until(
      w.ip, [&] { return w.text(Name::Preview).rfind("プレビューを作れません", 0) == 0; });
  const std::string shown = w.text(Name::Preview);
  EXPECT_EQ(shown.rfind("プレビューを作れません\n", 0), 0u) << shown;
  EXPECT_TRUE(w.image().empty());
  EXPECT_EQ(w.text(Name::Length), "約 3.0 秒");
}

TEST(WindowPreview, PhoneFrameScreenshotOfARealChapter) {
  Win w;
  const fs::path chapter = fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1";
  w.set("phone_on", "1");
  w.set("intro_on", "1");
  w.type_text(Name::IntroText, "第1話\nはじまりの街");
  w.set("folder", chapter.string());
  pump(w.ip, 400);
  EXPECT_EQ(w.captions().front(), "タイトル → P001");
  w.ip.call({w.path(Name::TransitionChooser), "current", 1});
  w.ip.set(vars::POSITION, 0.5);
  w.show_transition();
  pump(w.ip, 100);
  const std::string photo = w.image();
  ASSERT_FALSE(photo.empty());
  const int pw = std::stoi(w.ip.call({"image", "width", photo}));
  const int ph = std::stoi(w.ip.call({"image", "height", photo}));
  const int aw = w.geo("width", Name::PreviewArea);
  const int ah = w.geo("height", Name::PreviewArea);
  EXPECT_TRUE(pw == std::max(80, aw - 4) || ph == std::max(80, ah - 4)) << pw << "×" << ph;
  EXPECT_LE(pw, std::max(80, aw - 4));
  EXPECT_LE(ph, std::max(80, ah - 4));
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  ASSERT_TRUE(testing::screenshot(w.ip, (out / "preview_chapter.png").string()));

  // A preview area narrower than 84 px still gets an 80-px-wide picture.
  const std::string area = w.path(Name::PreviewArea);
  w.ip.call({"pack", "forget", area});
  w.ip.call({"place", area, "-x", 0, "-y", 0, "-width", 60, "-height", 300});
  pump(w.ip, 200);
  w.show_transition();
  EXPECT_EQ(w.ip.call({"image", "width", w.image()}), "80");
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// 投稿先 and 「SNSの表示で隠れる部分」: the covered areas are drawn over the preview only; the
// switches of the output tab go into the job.
TEST(WindowPreview, CoveredAreasOverThePreview) {
  Win w;
  const fs::path chapter = fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1";
  w.set("folder", chapter.string());
  pump(w.ip, 400);
  w.ip.set(vars::POSITION, 0.5);
  const fs::path out = fs::path(VEMIDRAK_BUILD_DIR) / "screenshots";
  fs::create_directories(out);
  std::string plain;
  for (const auto& [label, file] : {std::pair{"TikTok", "preview_covered_tiktok.png"},
                                    std::pair{"Instagram リール", "preview_covered_reels.png"}}) {
    w.set("platform", label);
    w.ip.set(vars::SHOW_COVERED, "0");
    w.show_transition();
    pump(w.ip, 100);
    const std::string without = w.ip.call({w.image(), "data"});
    w.ip.set(vars::SHOW_COVERED, "1");
    w.show_transition();
    pump(w.ip, 100);
    EXPECT_NE(w.ip.call({w.image(), "data"}), without) << label;
    ASSERT_TRUE(testing::screenshot(w.ip, (out / file).string()));
  }
}

}  // namespace
}  // namespace gui
