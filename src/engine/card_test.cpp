#include "engine/card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "tests/support/skips.h"
#include "typeset/fonts.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

const std::string NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
// 25 bytes: a version-2 symbol (25 modules) at level M.
const std::string URL25 = "https://example.com/manga";

fs::path output_dir() {
  fs::path d = fs::path(VEMIDRAK_BUILD_DIR) / "test-output";
  fs::create_directories(d);
  return d;
}

// Pixels that differ from the colour `c`, as a mask.
cv::Mat differs(const cv::Mat& img, cv::Vec3b c) {
  cv::Mat same;
  cv::inRange(img, cv::Scalar(c[0], c[1], c[2]), cv::Scalar(c[0], c[1], c[2]), same);
  return same == 0;
}

bool equal(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// zbarimg's decoded text of a picture, or nothing when the reader is not installed.
std::optional<std::string> decode_qr(const cv::Mat& img, const std::string& name) {
  if (base::which("zbarimg").empty()) return std::nullopt;
  const fs::path png = output_dir() / name;
  base::write_image(png, img);
  base::UniqueFd out(base::anonymous_temp_fd());  // standard output only: zbarimg chats on stderr
  base::Subprocess p(
      {{base::which("zbarimg"), "--quiet", "--raw", png.string()}, false, out.get()});
  EXPECT_EQ(p.wait(), 0) << "no code found in " << png;
  return base::strip(base::read_all_from_start(out.get()));
}

TEST(Card, StylesAndPage) {
  EXPECT_EQ(card_colours(CardStyle::Navy).bg, cv::Vec3b(11, 18, 32));
  EXPECT_EQ(card_colours(CardStyle::White).fg, cv::Vec3b(28, 28, 32));
  EXPECT_EQ(card_colours(CardStyle::Black).bg, cv::Vec3b(0, 0, 0));
  EXPECT_EQ(card_colours(CardStyle::Black).fg, cv::Vec3b(246, 246, 246));

  const Page p = make_card_page("タイトル", 360, 640, CardStyle::Navy);
  EXPECT_EQ(p.box, cv::Rect(0, 0, 360, 640));
  ASSERT_EQ(p.bg.size(), cv::Size(360, 640));
  EXPECT_EQ(cv::countNonZero(differs(p.bg, card_colours(CardStyle::Navy).bg)), 0);
  EXPECT_GT(cv::countNonZero(differs(p.body, card_colours(CardStyle::Navy).bg)), 500);
  EXPECT_TRUE(equal(p.canvas(), p.body));
  EXPECT_TRUE(can_vertical());
  EXPECT_THROW(make_card_page("x", 0, 640), base::ProcessingError);
}

TEST(Card, QrTileGeometryAndPlacement) {
  const cv::Mat tile = make_qr_tile(URL25, 518);
  ASSERT_EQ(tile.size(), cv::Size(495, 495));  // 33 modules with the quiet zone, 15 px each
  ASSERT_EQ(tile.type(), CV_8UC3);
  // Quiet zone white; the finder pattern's corner module black, 15 pixels square.
  EXPECT_EQ(tile.at<cv::Vec3b>(59, 59), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(tile.at<cv::Vec3b>(60, 60), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(tile.at<cv::Vec3b>(74, 74), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(cv::countNonZero(differs(tile(cv::Rect(0, 0, 495, 60)), {255, 255, 255})), 0);
  // Tiny requests still give one pixel a module.
  EXPECT_EQ(make_qr_tile(URL25, 10).size(), cv::Size(33, 33));
  EXPECT_THROW(make_qr_tile(std::string(5000, 'x'), 500), base::ProcessingError);

  const Page p =
      make_card_page("タイトル", 1080, 1920, CardStyle::Black, "", 0, 0, false, "  " + URL25 + " ");
  const cv::Mat qr = p.body(cv::Rect(292, 1346, 495, 495));
  EXPECT_TRUE(equal(qr, tile));
  EXPECT_EQ(p.body.at<cv::Vec3b>(1346, 291), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(p.body.at<cv::Vec3b>(1345, 292), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(p.body.at<cv::Vec3b>(1346 + 495, 292 + 494), cv::Vec3b(0, 0, 0));
  if (auto text = decode_qr(p.body, "card_qr_check.png")) {
    EXPECT_EQ(*text, URL25);
  }
}

TEST(Card, EmptyCardShowsOnlyTheAccentBar) {
  const Page p = make_card_page("", 1080, 1920);
  const cv::Mat ink = differs(p.body, {0, 0, 0});
  EXPECT_EQ(cv::boundingRect(ink), cv::Rect(cv::Point(486, 756), cv::Point(595, 766)));
  EXPECT_EQ(cv::countNonZero(ink), 109 * 10);
  EXPECT_EQ(p.body.at<cv::Vec3b>(760, 540), detail::ACCENT);
}

TEST(Card, HorizontalSizes) {
  const struct {
    const char* name;
    std::string text;
    int H;
    double pct;
    int size;
    size_t lines;
  } cases[] = {
      {"short, full height", "タイトル", 1920, 0, 134, 1},
      {"short, above a code", "タイトル", 1267, 0, 88, 1},
      // 14 full-width characters fit 84 % of 1080 (907.2 px) first at 64 px (88, 86, … 64).
      {"fits smaller", "一二三四五六七八九十一二三四", 1267, 0, 64, 1},
      {"never fits: broken at the floor", std::string(180, 'x'), 1267, 0, 44, 0},
      {"5 % of 1920", "タイトル", 1920, 5, 96, 1},
      {"5 % of 1920 above a code", "タイトル", 1267, 5.0 * 1920 / 1267, 96, 1},
      {"tiny percentage", "タイトル", 1920, 0.1, 12, 1},
      {"trimmed breaks", "\n\nタイトル\nサブ\n", 1920, 0, 134, 2},
  };
  for (const auto& c : cases) {
    cv::Mat img(c.H, 1080, CV_8UC3, cv::Scalar::all(0));
    auto r = detail::card_horizontal(img, c.text, 1080, c.H, {246, 246, 246}, "", 0, c.pct);
    EXPECT_EQ(r.size, c.size) << c.name;
    if (c.lines) {
      EXPECT_EQ(r.lines.size(), c.lines) << c.name;
    }
  }
}

TEST(Card, LongLinesBreakIntoEvenLines) {
  const std::string line =
      "今日はとても良い天気なので公園に散歩に行きましょうそしてお弁当を食べましょう";
  cv::Mat img(1267, 1080, CV_8UC3, cv::Scalar::all(0));
  auto r = detail::card_horizontal(img, line, 1080, 1267, {246, 246, 246}, "", 0, 0);
  EXPECT_EQ(r.size, 44);
  ASSERT_EQ(r.lines.size(), 2u);
  std::u32string joined = r.lines[0] + r.lines[1];
  EXPECT_EQ(base::to_utf8(joined), line);
  // 38 characters of 44 px: greedy breaking at 907.2 px gives 20 + 18, balanced 19 + 19.
  EXPECT_EQ(r.lines[0].size(), 19u);
  EXPECT_EQ(r.lines[1].size(), 19u);

  // wrap() on its own: greedy 28 + 2 becomes 15 + 15.
  detail::CardFont font = detail::load_font(40, NOTO);
  const std::u32string thirty(30, U'字');
  const double w = font.advance(U"字");
  auto greedy_limit = 28 * w + w / 2;
  auto lines = detail::wrap(thirty, font, greedy_limit);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 15u);
  EXPECT_EQ(lines[1].size(), 15u);
  EXPECT_EQ(detail::wrap(U"字字", font, greedy_limit).size(), 1u);
  EXPECT_EQ(detail::wrap(U"字字字", font, 1).size(), 3u);  // one character a line at worst
}

// Rows of the card holding text (the text colour, not the accent bar).
std::pair<int, int> text_rows(const cv::Mat& card) {
  cv::Mat text;
  cv::inRange(card, cv::Scalar::all(200), cv::Scalar::all(255), text);
  const cv::Rect r = cv::boundingRect(text);
  return {r.y, r.y + r.height};
}

TEST(Card, LongHorizontalTextShrinksUntilItFits) {
  std::string long_text;
  const std::string sentence = "あの日の約束を、僕はまだ覚えている。";  // 18 characters
  while (base::to_u32(long_text).size() < 350) long_text += sentence;
  const struct {
    const char* name;
    std::string text;
    double size_pct;
    bool reduced;
  } cases[] = {
      {"350 characters, automatic size", long_text, 0, false},
      {"350 characters, 5% asked", long_text, 5, true},
      {"12 short lines, 6% asked", "一\n二\n三\n四\n五\n六\n七\n八\n九\n十\n十一\n十二", 6, true},
      {"a short title, 5% asked", "第一話", 5, false},
  };
  for (const auto& c : cases) {
    const Page p = make_card_page(c.text, 1080, 1920, CardStyle::Black, "", 0, c.size_pct);
    const auto [top, bottom] = text_rows(p.body);
    EXPECT_GT(top, 0) << c.name;  // nothing cut off at the top or the bottom
    EXPECT_LT(bottom, 1920) << c.name;
    const CardTextFit fit = card_text_fit(c.text, 1080, 1920, "", 0, c.size_pct);
    EXPECT_EQ(fit.reduced_from > 0, c.reduced) << c.name;
    if (c.reduced) {
      EXPECT_EQ(fit.reduced_from, static_cast<int>(1920 * c.size_pct / 100)) << c.name;
    }
    EXPECT_GE(fit.size, detail::CARD_MIN_SIZE) << c.name;
    base::write_image(output_dir() / ("card_fit_" + std::to_string(&c - cases) + ".png"), p.body);
  }
  // Every character is still there, in order.
  cv::Mat img(1920, 1080, CV_8UC3, cv::Scalar::all(0));
  const auto r = detail::card_horizontal(img, long_text, 1080, 1920, {246, 246, 246}, "", 0, 0);
  std::u32string joined;
  for (const auto& l : r.lines) joined += l;
  EXPECT_EQ(base::to_utf8(joined), long_text);
  EXPECT_LE(static_cast<int>(1.55 * r.size) * static_cast<int>(r.lines.size()), 0.84 * 1920);
}

TEST(Card, HorizontalLinesFollowTheLineBreakingRules) {
  detail::CardFont font = detail::load_font(40, NOTO);
  const double w = font.advance(U"字");
  const double limit = 5 * w + w / 2;  // five characters a line
  const struct {
    const char* name;
    std::u32string line;
    std::vector<std::u32string> want;
  } cases[] = {
      // A full stop that does not fit hangs at the end of the line.
      {"hanging full stop", U"あいうえお。かきくけ", {U"あいうえお。", U"かきくけ"}},
      // A full stop followed by a closing bracket cannot hang: the break moves back.
      {"full stop and bracket", U"「あいうえ。」かき", {U"「あいう", U"え。」かき"}},
      {"long mark", U"あいうえおーかき", {U"あいうえ", U"おーかき"}},
      {"small kana", U"あいうえおっかき", {U"あいうえ", U"おっかき"}},
      {"ellipsis", U"あいうえお…かき", {U"あいうえ", U"お…かき"}},
      {"closing bracket", U"あいうえお」かき", {U"あいうえ", U"お」かき"}},
      {"lenticular bracket", U"【おしらせ】かき", {U"【おしら", U"せ】かき"}},
      {"tortoise shell bracket", U"あいうえお〕かき", {U"あいうえ", U"お〕かき"}},
      {"white lenticular", U"あいうえお〗かき", {U"あいうえ", U"お〗かき"}},
      {"lenticular opening at the end", U"あいうえ【おかき】", {U"あいうえ", U"【おかき】"}},
      {"opening bracket at the end", U"あいうえ「おかき」", {U"あいうえ", U"「おかき」"}},
      {"nothing to move", U"あいうえおかきくけこ", {U"あいうえお", U"かきくけこ"}},
  };
  for (const auto& c : cases) {
    // Greedy breaking shows the rules directly; balanced breaking keeps them too.
    std::vector<std::u32string> got = detail::wrap(c.line, font, limit);
    std::string shown;
    for (const auto& l : got) shown += base::to_utf8(l) + "|";
    EXPECT_EQ(got.size(), c.want.size()) << c.name << ": " << shown;
    for (const auto& l : got) {
      ASSERT_FALSE(l.empty()) << c.name;
      EXPECT_EQ(std::u32string(U"、。」ーっ…").find(l.front()), std::u32string::npos)
          << c.name << ": " << shown;
      EXPECT_NE(l.back(), U'「') << c.name << ": " << shown;
    }
  }
  // On a card: a line that greedy breaking would begin with 。 at 1080 px.
  const std::string text = "ここまで読んでくれてありがとうございました次回もどうぞよろしくね。";
  cv::Mat img(1920, 1080, CV_8UC3, cv::Scalar::all(0));
  const auto r = detail::card_horizontal(img, text, 1080, 1920, {246, 246, 246}, "", 0, 4.9);
  for (const auto& l : r.lines) EXPECT_NE(l.front(), U'。') << base::to_utf8(l);
  base::write_image(output_dir() / "card_kinsoku.png", img);
}

TEST(Card, FivePercentIsTheSameSizeWithOrWithoutCode) {
  const auto text_height = [](const Page& p, int rows) {
    // The text colour only, not the accent bar.
    cv::Mat text;
    cv::inRange(p.body(cv::Rect(0, 0, 1080, rows)), cv::Scalar::all(200), cv::Scalar::all(255),
                text);
    return cv::boundingRect(text).height;
  };
  const Page plain = make_card_page("口", 1080, 1920, CardStyle::Black, "", 0, 5);
  const Page coded = make_card_page("口", 1080, 1920, CardStyle::Black, "", 0, 5, false, URL25);
  EXPECT_NEAR(text_height(plain, 1920), text_height(coded, 1267), 1);
  EXPECT_GT(text_height(plain, 1920), 70);  // 口 at 96 px
  EXPECT_LT(text_height(plain, 1920), 96);
}

TEST(Card, TrimmingEmphasisAndUnencodableCodes) {
  const auto card = [](const std::string& t, bool vertical, const std::string& url = "") {
    return make_card_page(t, 540, 960, CardStyle::White, "", 0, 0, vertical, url).body;
  };
  // Horizontal setting trims line breaks at both ends; vertical keeps a trailing empty column.
  EXPECT_TRUE(equal(card("\nタイトル\n", false), card("タイトル", false)));
  EXPECT_FALSE(equal(card("縦書き\n", true), card("縦書き", true)));
  // Asterisk pairs are emphasis markers in vertical setting, characters in horizontal setting.
  EXPECT_TRUE(equal(card("*強調*です", true), card("強調です", true)));
  EXPECT_FALSE(equal(card("*強調*です", false), card("強調です", false)));
  // A URL that cannot be encoded leaves the card as if there were none.
  EXPECT_TRUE(equal(card("タイトル", false, std::string(5000, 'x')), card("タイトル", false)));
  EXPECT_TRUE(equal(card("タイトル", false, "   "), card("タイトル", false)));
}

TEST(Card, VerticalCardSetsColumnsAndBar) {
  const Page p = make_card_page("テスト\n縦書き", 360, 640, CardStyle::Black, "", 0, 0, true);
  cv::Mat text;
  cv::inRange(p.body, cv::Scalar::all(200), cv::Scalar::all(255), text);
  const cv::Rect ink = cv::boundingRect(text);
  EXPECT_GT(ink.height, ink.width);  // two tall columns
  cv::Mat bar;
  cv::inRange(p.body, cv::Scalar(255, 93, 74), cv::Scalar(255, 93, 74), bar);
  const cv::Rect b = cv::boundingRect(bar);
  ASSERT_FALSE(b.empty());
  EXPECT_GT(b.x, ink.x + ink.width);  // right of the first column
  EXPECT_LE(b.height, int(0.08 * 640) + 1);
  EXPECT_NEAR(b.y, ink.y, 8);  // from the top of the text block

  // A user font that does not exist falls back to the default font, face 0.
  const Page q =
      make_card_page("テスト\n縦書き", 360, 640, CardStyle::Black, "/no/such.ttf", 3, 0, true);
  EXPECT_TRUE(equal(p.body, q.body));
  // A font that exists but cannot be opened is an error in vertical setting.
  base::TempFile bad(".ttf");
  base::write_file_atomic(bad.path(), "not a font");
  EXPECT_THROW(make_card_page("縦", 360, 640, CardStyle::Black, bad.path().string(), 0, 0, true),
               base::ProcessingError);
}

TEST(Card, FontsAndFallbacks) {
  EXPECT_EQ(detail::font_candidates().at(0), typeset::own_font_path());
  EXPECT_EQ(detail::first_font_path(), typeset::shipped_font_path());

  detail::CardFont f = detail::load_font(50, "/no/such/font.ttf", 4);
  ASSERT_FALSE(f.is_builtin());
  EXPECT_EQ(f.face()->path(), typeset::shipped_font_path());
  EXPECT_EQ(f.face()->index(), 0);
  detail::CardFont g = detail::load_font(50, NOTO, 2);
  EXPECT_EQ(g.face()->index(), 2);  // the caller's face number for the caller's file

  // The built-in Latin font still draws, at roughly the requested size.
  detail::CardFont builtin(60);
  ASSERT_TRUE(builtin.is_builtin());
  cv::Mat img(200, 600, CV_8UC3, cv::Scalar::all(0));
  builtin.draw(img, U"Title", 20, 40, {255, 255, 255});
  const cv::Rect ink = cv::boundingRect(differs(img, {0, 0, 0}));
  EXPECT_GT(ink.height, 30);
  EXPECT_LT(ink.height, 90);
  EXPECT_NEAR(builtin.advance(U"Title"), ink.width, 12);
}

TEST(Card, MissingGlyphs) {
  // U+10FFFD (private use) is in no installed font; emoji come from the colour emoji font.
  EXPECT_EQ(missing_glyphs("日本語のタイトル ABC　、。🎉"), "");
  // Each once, in code point order; white space never.
  EXPECT_EQ(missing_glyphs("\U0010FFFD 日本 \U000F0000\t\U0010FFFD😀\u3000"),
            "\U000F0000\U0010FFFD");
  EXPECT_EQ(missing_glyphs("\U0010FFFD", NOTO, 0), "\U0010FFFD");
  // A file that cannot be examined reports nothing (and is remembered as such).
  base::TempFile bad(".ttc");
  base::write_file_atomic(bad.path(), "not a font");
  EXPECT_EQ(missing_glyphs("\U0010FFFD", bad.path().string()), "");
  EXPECT_EQ(missing_glyphs("\U0010FFFD", bad.path().string()), "");
  // A face number out of range of a collection is unreadable too.
  EXPECT_EQ(missing_glyphs("\U0010FFFD", NOTO, 99), "");

  // Several threads at once, on fresh and cached entries.
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = missing_glyphs("あ😀\U0010FFFD", NOTO, i % 4); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "\U0010FFFD");
}

TEST(Card, CharactersTheFontLacksComeFromOtherFontsEmojiInColour) {
  const struct {
    const char* name;
    std::string text;
    bool vertical;
  } cases[] = {{"horizontal", "つづく🎉", false}, {"vertical", "つづく🎉", true}};
  for (const auto& c : cases) {
    const Page p = make_card_page(c.text, 1080, 1920, CardStyle::Black, NOTO, 0, 0, c.vertical);
    base::write_image(output_dir() / ("card_emoji_" + std::string(c.name) + ".png"), p.body);
    // The party popper is coloured (a saturated pixel in a card of grey text), not a box.
    cv::Mat hsv;
    cv::cvtColor(p.body, hsv, cv::COLOR_RGB2HSV);
    std::vector<cv::Mat> ch;
    cv::split(hsv, ch);
    cv::Mat coloured = (ch[1] > 120) & (ch[2] > 120);
    // The accent bar is coral: leave its rows out by taking only the text's colours.
    cv::Mat bar;
    cv::inRange(p.body, cv::Scalar(255, 93, 74), cv::Scalar(255, 93, 74), bar);
    coloured.setTo(0, bar);
    EXPECT_GT(cv::countNonZero(coloured), 500) << c.name;
  }
  // Advance widths include the fallback glyph: the emoji takes about one em.
  detail::CardFont font = detail::load_font(100, NOTO);
  EXPECT_NEAR(font.advance(U"🎉"), 100, 30);
  EXPECT_EQ(font.advance(U"\uFE0F"), 0);  // a variation selector draws nothing
}

TEST(Card, PictureFiles) {
  const Page h = make_card_page("第1話\n星降る夜の約束", 1080, 1920, CardStyle::Navy);
  base::write_image(output_dir() / "card_horizontal.png", h.body);
  const Page v = make_card_page("第12話\n「星降る夜の*約束*」\nーーつづく。", 1080, 1920,
                                CardStyle::Black, "", 0, 0, true, URL25);
  base::write_image(output_dir() / "card_vertical_qr.png", v.body);
  auto text = decode_qr(v.body, "card_vertical_qr_check.png");
  if (!text) SKIP_FOR_MISSING("zbarimg is not installed: the code was not read back");
  EXPECT_EQ(*text, URL25);
}

}  // namespace
}  // namespace engine
