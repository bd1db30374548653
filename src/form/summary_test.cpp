#include "form/summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/text.h"
#include "tests/support/media.h"
#include "tests/support/pdf_maker.h"
#include "video/plan.h"

namespace form {
namespace {

namespace fs = std::filesystem;
using testing_support::write_pages;
using testing_support::write_pdf;

// A folder with `n` small pages P001.jpg … as the form's only source.
Form folder_form(const base::TempDir& dir, int n) {
  write_pages(dir.path(), n, 60, 84);
  Form f;
  f.folder = dir.path().string();
  return f;
}

Summary refresh(const Form& f) { return summarize(f, scan(f)); }

std::string selected_error(const Form& f) {
  std::optional<Scan> s;
  try {
    selected(f, s);
  } catch (const base::InputError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> captions(const std::vector<Transition>& ts) {
  std::vector<std::string> out;
  for (const Transition& t : ts) out.push_back(t.caption);
  return out;
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Pages 1-4 read over 6.3 s.
const char* const TIMELINE =
    R"({"duration": 6.3, "page_turn": 0.5, "audio": "v.wav",
        "pages": [{"page": 1, "start": 0.2}, {"page": 2, "start": 1.9},
                  {"page": 3, "start": 3.6}, {"page": 4, "start": 5.3}]})";

TEST(Summary, ElevenPagesOfAFolder) {
  base::TempDir dir;
  const Summary s = refresh(folder_form(dir, 11));
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(s.pages_line, "使うページ: P001, P002, P003, P004, P005, P006, P007, P008 … P011");
  EXPECT_EQ(s.len, "約 11 秒");
  EXPECT_EQ(s.info, "11枚　・　1枚 1.00秒");
  EXPECT_EQ(s.warn, "");
  EXPECT_EQ(s.glyph, "");
  EXPECT_EQ(s.cand, "");
  ASSERT_EQ(s.transitions.size(), 10u);
  EXPECT_EQ(s.transitions.front().caption, "P001 → P002");
  EXPECT_EQ(s.transitions.back().caption, "P010 → P011");
  const Scan sc = scan(folder_form(dir, 11));
  EXPECT_EQ(sc.found, (Line{"P001〜P011　11枚の画像が見つかりました", Style::Ok}));
  EXPECT_EQ(sc.pdf_line, (Line{"小説などのPDFを選んでください", Style::Sub}));
  // Ten pages are listed in full.
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("P" + std::to_string(i));
  EXPECT_EQ(pages_line(ten), "使うページ: P1, P2, P3, P4, P5, P6, P7, P8, P9, P10");
}

TEST(Summary, SkippedPageFilesAndSharedNumbersAreWarned) {
  base::TempDir dir;
  Form f = folder_form(dir, 3);
  fs::copy_file(dir.path() / "P002.jpg", dir.path() / "P002.png");
  write_text(dir.path() / "P004.webp", "x");
  const Summary s = refresh(f);
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(s.warn,
            "⚠ ページとして使わないファイルがあります（ページ画像は P001.jpg のような jpg / jpeg / "
            "png です）: P004.webp\n"
            "⚠ 同じページ番号のファイルが複数あります（どれも使います）: P002.jpg と P002.png");
  // Only while the folder is a source of the job.
  f.use_dir = false;
  write_pdf(dir.path() / "b.pdf", {{300, 420}, {300, 420}});
  f.pdf = (dir.path() / "b.pdf").string();
  f.use_pdf = true;
  EXPECT_EQ(refresh(f).warn, "");
}

TEST(Summary, LengthAndInfoLines) {
  base::TempDir dir;
  Form f = folder_form(dir, 3);
  f.sec = "2.5";
  Summary s = refresh(f);
  EXPECT_EQ(s.len, "約 7.5 秒");
  EXPECT_EQ(s.info, "3枚　・　1枚 2.50秒");
  f.len_mode = LEN_TOTAL;
  f.total = "62";
  s = refresh(f);
  EXPECT_EQ(s.len, "約 62 秒");
  EXPECT_EQ(s.info, "3枚　・　1枚 20.67秒");
  // Too fast to read: the timing's warning.
  f.len_mode = LEN_PER;
  f.sec = "0.1";
  s = refresh(f);
  EXPECT_EQ(s.warn, "⚠ 1枚 0.10秒は、速すぎて読めません");
  // A title card with more text than can be read: the check's card warning.
  f.sec = "1.0";
  f.intro_on = true;
  for (int i = 0; i < 3000; ++i) f.intro_text += "あ";
  s = refresh(f);
  EXPECT_EQ(s.warn.rfind("⚠ 冒頭カードの文字が多いため、読みにくい大きさ", 0), 0u) << s.warn;
  EXPECT_EQ(length_line(9.96), "約 10.0 秒");
  EXPECT_EQ(length_line(10.4), "約 10 秒");
}

TEST(Summary, NarrationLinesAndTheAdvancedSwitch) {
  base::TempDir dir;
  Form f = folder_form(dir, 6);
  const fs::path tl = dir.path() / "v_timeline.json";
  write_text(tl, TIMELINE);
  f.voice = tl.string();
  // The advanced tab off: no narration anywhere.
  Summary s = refresh(f);
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(s.options.voice_json, "");
  EXPECT_EQ(s.cand, "");
  EXPECT_EQ(s.info, "6枚　・　1枚 1.00秒");
  EXPECT_EQ(voice_info(f), (Line{"", Style::Sub}));

  f.adv_on = true;
  s = refresh(f);
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(s.cand, "🔊 選べるのは音声と画像の両方にあるページ（P001〜P004・4枚）");
  EXPECT_EQ(s.info.rfind("4枚　・　声に合わせる（平均 ", 0), 0u) << s.info;
  EXPECT_EQ(voice_info(f), (Line{"🎙 "
                                 "この音声に入っているページ：P001〜P004（4ページ・約0分06秒）",
                                 Style::Ok}));

  // A timeline that is not JSON: the narration line and the summary warn, nothing throws.
  const fs::path bad = dir.path() / "bad_timeline.json";
  write_text(bad, "{not json");
  f.voice = bad.string();
  const Line info = voice_info(f);
  EXPECT_EQ(info.style, Style::Warn);
  EXPECT_EQ(info.text.rfind("⚠ ", 0), 0u);
  EXPECT_LE(base::to_u32(info.text).size(), 82u);
  s = refresh(f);
  EXPECT_EQ(s.state, Summary::State::Invalid);
  EXPECT_EQ(s.warn.rfind("⚠ ", 0), 0u);
  EXPECT_TRUE(s.cand.has_value());  // hidden before the narration was read
}

TEST(Summary, MissingPdfWithBothSourcesOn) {
  base::TempDir dir;
  Form f = folder_form(dir, 4);
  f.use_pdf = true;
  f.pdf = (dir.path() / "none.pdf").string();
  const Scan sc = scan(f);
  EXPECT_EQ(sc.pdf_line, (Line{"⚠ PDFが見つかりません", Style::Warn}));
  const Summary s = summarize(f, sc);
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(s.chosen.size(), 4u);
  EXPECT_EQ(selected_error(f), "PDFを選んでください");
}

TEST(Summary, PdfPagesAndBrokenPdfs) {
  base::TempDir dir;
  Form f;
  f.use_dir = false;
  f.use_pdf = true;
  f.pdf = (dir.path() / "book.pdf").string();
  write_pdf(f.pdf, {{300, 420}, {300, 420}, {300, 420}});
  Summary s = refresh(f);
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(scan(f).pdf_line, (Line{"全 3 ページ", Style::Ok}));
  EXPECT_EQ(captions(s.transitions),
            (std::vector<std::string>{"PDF p.1 → PDF p.2", "PDF p.2 → PDF p.3"}));

  for (const bool encrypted : {false, true}) {
    if (encrypted)
      write_pdf(f.pdf, {{300, 420}}, {.encrypted = true});
    else
      write_text(f.pdf, "%PDF-1.4\nthis is not a pdf at all");
    const Scan sc = scan(f);
    EXPECT_EQ(sc.pdf_line.style, Style::Warn) << encrypted;
    EXPECT_EQ(sc.pdf_line.text.rfind("⚠ ", 0), 0u) << sc.pdf_line.text;
    EXPECT_LE(base::to_u32(sc.pdf_line.text).size(), 72u);
    s = summarize(f, sc);
    EXPECT_EQ(s.state, Summary::State::NoSource);
    EXPECT_EQ(s.info, "素材（画像フォルダかPDF）を選んでください");
    EXPECT_EQ(s.len, "—");
  }
}

TEST(Summary, ValidationErrorsAndRefusals) {
  base::TempDir dir;
  Form f = folder_form(dir, 3);
  f.count = "abc";  // not in use while 全部 is chosen
  EXPECT_EQ(refresh(f).state, Summary::State::Ready);
  EXPECT_EQ(selected_error(f), "");
  f.sel = "count";
  Summary s = refresh(f);
  EXPECT_EQ(s.state, Summary::State::Invalid);
  EXPECT_EQ(s.warn, "⚠ 「枚数」は数字で入力してください");
  EXPECT_FALSE(s.cand.has_value());
  EXPECT_EQ(selected_error(f), "「枚数」は数字で入力してください");

  f.count = "2";
  f.start_page = "50";
  s = refresh(f);
  EXPECT_EQ(s.state, Summary::State::Invalid);
  EXPECT_EQ(s.warn.rfind("⚠ ", 0), 0u);
  EXPECT_NE(s.warn, "⚠ 使うページがありません");  // the selection's own note

  Form none = f;
  none.use_dir = false;
  EXPECT_EQ(selected_error(none), "素材（画像フォルダかPDF）をONにしてください");
  EXPECT_EQ(refresh(none).state, Summary::State::NoSource);
  Form gone = f;
  gone.folder = (dir.path() / "gone").string();
  EXPECT_EQ(selected_error(gone), "画像フォルダを選んでください");
}

// The safe area asked for without a platform is set aside with the plan's note, in the summary
// and in the build (as on the command line); with a platform it is used, without a note.
TEST(Summary, SafeAreaWithoutAPlatformIsNoted) {
  base::TempDir dir;
  Form f = folder_form(dir, 3);
  f.safe_area = true;
  for (const char* platform : {"なし", "TikTok"}) {
    f.platform = platform;
    const bool noted = f.platform == "なし";
    const Summary s = refresh(f);
    ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
    EXPECT_EQ(s.warn, noted ? "⚠ " + std::string(video::SAFE_AREA_WITHOUT_PLATFORM) : "")
        << platform;
    EXPECT_EQ(s.options.safe_area, !noted) << platform;
    std::optional<Scan> rescanned;
    EXPECT_EQ(selected(f, rescanned).options.safe_area, !noted) << platform;
  }
}

TEST(Summary, FolderThatVanishesBetweenRefreshes) {
  base::TempDir parent;
  const fs::path folder = parent.path() / "ch1";
  fs::create_directory(folder);
  write_pages(folder, 3, 60, 84);
  Form f;
  f.folder = folder.string() + "  ";
  std::optional<Scan> last = scan(f);
  EXPECT_FALSE(scan_stale(f, last));
  f.folder = folder.string();
  EXPECT_FALSE(scan_stale(f, last));  // the same trimmed text
  fs::remove_all(folder);
  // The summary keeps its last reading until the text changes; a build reads again.
  EXPECT_EQ(summarize(f, *last).state, Summary::State::Ready);
  EXPECT_EQ(selected_error(f), "画像フォルダを選んでください");
  const Scan now = scan(f);
  EXPECT_TRUE(now.pages.empty());
  EXPECT_EQ(now.found, (Line{"⚠ 画像フォルダが見つかりません", Style::Warn}));
  EXPECT_EQ(now.folder_problem, "画像フォルダが見つかりません: " + folder.string());
  EXPECT_EQ(summarize(f, now).state, Summary::State::NoSource);
}

TEST(Summary, CardsInTheTransitionsAndTheGlyphWarning) {
  base::TempDir dir;
  Form f = folder_form(dir, 5);
  f.intro_on = true;  // an empty text card does not take part
  Summary s = refresh(f);
  EXPECT_EQ(s.transitions.front().caption, "P001 → P002");
  EXPECT_EQ(s.glyph, "");

  f.intro_text = "第1話 กก😀";
  f.outro_on = true;
  f.outro_text = "つづく ก";
  s = refresh(f);
  ASSERT_EQ(s.state, Summary::State::Ready) << s.warn;
  EXPECT_EQ(captions(s.transitions),
            (std::vector<std::string>{"タイトル → P001", "P001 → P002", "P002 → P003",
                                      "P003 → P004", "P004 → P005", "P005 → ラスト"}));
  // The emoji is drawn from the colour emoji font; no installed font has the Thai letter.
  const std::string glyph =
      "このフォントでは「ก」を表示できません（□になります）。別のフォントを選んでください";
  EXPECT_EQ(s.glyph, "⚠ " + glyph);
  EXPECT_EQ(s.warn, "⚠ " + glyph);
  EXPECT_EQ(s.transitions.front().a.kind, video::FrameItem::Kind::Card);
  EXPECT_EQ(s.transitions.front().a.text, "第1話 กก😀");

  // Image cards are previewed as images; a video card never takes part.
  f.intro_kind = "image";
  f.intro_image = (dir.path() / "P001.jpg").string();
  f.outro_kind = "video";
  f.outro_image = (dir.path() / "end.mp4").string();
  s = refresh(f);
  ASSERT_EQ(s.transitions.size(), 5u);
  EXPECT_EQ(s.transitions.front().a.kind, video::FrameItem::Kind::CardImage);
  EXPECT_EQ(s.transitions.back().caption, "P004 → P005");
  EXPECT_EQ(s.glyph, "");
}

TEST(Summary, OnePageAndTheChooserPosition) {
  base::TempDir dir;
  const Summary s = refresh(folder_form(dir, 1));
  ASSERT_EQ(s.transitions.size(), 1u);
  EXPECT_EQ(s.transitions[0].caption, "P001（1枚のみ）");
  EXPECT_FALSE(s.transitions[0].b.has_value());
  EXPECT_EQ(keep_index(-1, 4), 0);
  EXPECT_EQ(keep_index(2, 4), 2);
  EXPECT_EQ(keep_index(7, 4), 3);
  EXPECT_EQ(keep_index(2, 0), -1);
}

TEST(Summary, SelectedMatchesTheSummary) {
  base::TempDir dir;
  Form f = folder_form(dir, 9);
  f.sel = "count";
  f.count = "4";
  f.start = "random";
  f.seed = "7";
  const Summary s = refresh(f);
  std::optional<Scan> rescanned;
  const Selected sel = selected(f, rescanned);
  EXPECT_EQ(sel.pages, s.chosen);
  EXPECT_EQ(sel.options.seed, 7);
  ASSERT_TRUE(rescanned);
  EXPECT_EQ(rescanned->pages.size(), 9u);
}

}  // namespace
}  // namespace form
