#include "typeset/text_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/image_io.h"
#include "typeset/fonts.h"

namespace typeset {
namespace {

namespace fs = std::filesystem;

const std::string FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

// Twenty and thirty different-looking characters without any line-breaking rule between them.
const std::string TEXT20 = "春夏秋冬東西南北上下左右前後天地山川花鳥";
const std::string TEXT30 = TEXT20 + "風月雪雲雨星空海森林";

fs::path output_dir() {
  fs::path d = fs::path(VEMIDRAK_BUILD_DIR) / "test-output";
  fs::create_directories(d);
  return d;
}

cv::Rect ink_of(const cv::Mat& tile) {
  cv::Mat a;
  cv::extractChannel(tile, a, 3);
  return cv::boundingRect(a);
}

std::pair<cv::Mat, int> cell_tile(const std::string& ch, int size = 64, int stroke = 0) {
  FontFace f(FONT);
  f.set_size(size);
  const auto cells = build_cells(ch);
  EXPECT_EQ(cells.size(), 1u) << ch;
  return render_cell(cells.at(0), f, size, DEFAULT_TEXT_COLOR, stroke);
}

TEST(TextBox, FitLayoutSizes) {
  const struct {
    const char* name;
    std::string text;
    int size_max, size_min;
    bool overflow;
    int size, rows, cols;
    double width;
  } cases[] = {
      {"20 chars", TEXT20, 64, 9, false, 64, 6, 4, 289.28},
      {"30 chars", TEXT30, 64, 9, false, 53, 7, 5, 299.45},
      // Sizes 54 to 57 give 7 rows too, but 5 columns are too wide.
      {"30 chars 54-57", TEXT30, 57, 54, false, 0, 0, 0, 0},
      {"20 chars forced 66", TEXT20, 66, 66, false, 66, 6, 4, 298.32},
      {"20 chars at 134 overflowing", TEXT20, 134, 134, true, 134, 2, 10, 1514.2},
      {"no row of 401 fits 400", TEXT20, 401, 401, true, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto l = fit_layout(build_cells(c.text), 300, 400, FONT, c.size_max, c.size_min, ROW_PITCH,
                        COL_PITCH, c.overflow);
    if (c.size == 0) {
      EXPECT_FALSE(l) << c.name;
      continue;
    }
    ASSERT_TRUE(l) << c.name;
    EXPECT_EQ(l->size, c.size) << c.name;
    EXPECT_EQ(l->cols.size(), size_t(c.cols)) << c.name;
    EXPECT_EQ(l->cols[0].size(), size_t(c.rows)) << c.name;
    EXPECT_NEAR(double(l->cols.size()) * l->col_w, c.width, 1e-9) << c.name;
    EXPECT_EQ(l->font->size(), c.size) << c.name;
    EXPECT_EQ(l->cell_h, double(c.size)) << c.name;
  }
}

TEST(TextBox, ForcedSizesAndTheirFallBacks) {
  const struct {
    const char* name;
    std::string text;
    std::optional<int> force;
    bool overflow;
    int size, cols, rows;
  } cases[] = {
      {"automatic", TEXT20, std::nullopt, false, 64, 4, 6},
      {"30 automatic", TEXT30, std::nullopt, false, 53, 5, 7},
      {"zero means automatic", TEXT20, 0, false, 64, 4, 6},
      // Too wide at 134: the largest size below it that fits, which may exceed 64.
      {"134 falls back", TEXT20, 134, false, 66, 4, 6},
      {"134 with overflow", TEXT20, 134, true, 134, 10, 2},
      {"taller than the box", TEXT20, 500, true, 66, 4, 6},
      {"small forced", TEXT20, 20, false, 20, 1, 20},
      // A full stop at the foot of a full column hangs: one row more than fits.
      {"hanging", "春夏秋冬東西。", 64, false, 64, 1, 7},
      {"empty column", "春\n\n夏", std::nullopt, false, 64, 3, 1},
  };
  for (const auto& c : cases) {
    cv::Mat canvas(600, 500, CV_8UC3, cv::Scalar::all(255));
    auto r = draw_text_in_box(canvas, {100, 100, 300, 400}, c.text, FONT, c.force, c.overflow);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->size, c.size) << c.name;
    EXPECT_EQ(r->cols, c.cols) << c.name;
    EXPECT_EQ(r->rows, c.rows) << c.name;
  }
}

TEST(TextBox, NothingToSet) {
  cv::Mat canvas(100, 100, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat before = canvas.clone();
  EXPECT_FALSE(draw_text_in_box(canvas, {0, 0, 0, 50}, "あ", FONT));
  EXPECT_FALSE(draw_text_in_box(canvas, {0, 0, 50, -1}, "あ", FONT));
  EXPECT_FALSE(draw_text_in_box(canvas, {0, 0, 50, 50}, " \u3000\n", FONT));
  EXPECT_FALSE(draw_text_in_box(canvas, {0, 0, 50, 50}, "**", FONT));
  // Does not fit even at 9 pixels (a forced size falls back the same way).
  std::string many;
  for (int i = 0; i < 40; ++i) many += "字";
  EXPECT_FALSE(draw_text_in_box(canvas, {0, 0, 20, 20}, many, FONT));
  EXPECT_FALSE(draw_text_in_box(canvas, {0, 0, 20, 20}, many, FONT, 30));
  EXPECT_EQ(cv::norm(canvas, before, cv::NORM_INF), 0);
  // The font is opened only once a size is accepted; then a bad file is an error.
  EXPECT_THROW(draw_text_in_box(canvas, {0, 0, 50, 50}, "あ", "/no/such/font.ttf"),
               base::ProcessingError);
}

TEST(TextBox, HangingMarkExtendsTheBlockBeyondTheBox) {
  cv::Mat canvas(600, 300, CV_8UC3, cv::Scalar::all(255));
  auto r = draw_text_in_box(canvas, {50, 100, 200, 384}, "春夏秋冬東西。", FONT, 64);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows, 7);
  // Block 448 tall in a 384 box: 32 pixels over at the top and at the bottom.
  cv::Mat grey;
  cv::cvtColor(canvas, grey, cv::COLOR_RGB2GRAY);
  const cv::Rect ink = cv::boundingRect(grey < 128);
  EXPECT_LT(ink.y, 100);
  EXPECT_GT(ink.y, 100 - 32);
  // The single column is centred: its centre is the box's centre.
  EXPECT_NEAR(ink.x + ink.width / 2.0, 150, 4);
}

TEST(TextBox, TileGeometryAtSize64) {
  const int s = 64, t = 140;  // pad = integer part of 38.4
  EXPECT_EQ(tile_side(s), t);
  const double cell_top = t / 2.0 - s / 2.0, cell_right = t / 2.0 + s / 2.0;

  {  // 。 sits 2.56 pixels in from the cell's top and right edges
    auto [tile, size] = cell_tile("。");
    EXPECT_EQ(size, s);
    ASSERT_EQ(tile.size(), cv::Size(t, t));
    const cv::Rect ink = ink_of(tile);
    EXPECT_NEAR(ink.x + ink.width, cell_right - 2.56, 0.51);
    EXPECT_NEAR(ink.y, cell_top + 2.56, 0.51);
  }
  {  // ゃ: its ink centred 4.48 right of and 3.84 above the tile's centre
    auto [tile, size] = cell_tile("ゃ");
    const cv::Rect ink = ink_of(tile);
    EXPECT_NEAR(ink.x + ink.width / 2.0, 70 + 4.48, 0.51);
    EXPECT_NEAR(ink.y + ink.height / 2.0, 70 - 3.84, 0.51);
  }
  {  // ー is turned to a vertical bar and centred by its ink
    const cv::Rect ink = ink_of(cell_tile("ー").first);
    EXPECT_GT(ink.height, 2 * ink.width);
    EXPECT_NEAR(ink.x + ink.width / 2.0, 70, 0.51);
    EXPECT_NEAR(ink.y + ink.height / 2.0, 70, 0.51);
  }
  {  // 「 is the upright glyph, centred by its box, turned a quarter clockwise exactly: it then
     // opens downwards from the lower half of the cell.
    auto [turned, size] = cell_tile("「");
    const cv::Rect ink = ink_of(turned);
    EXPECT_GT(ink.width, ink.height);
    EXPECT_GT(ink.y + ink.height / 2.0, 70);
    FontFace f(FONT);
    f.set_size(s);
    const TextImage img = f.render(U"「");
    cv::Mat upright = cv::Mat::zeros(t, t, CV_8UC1), turned_alpha;
    const cv::Point at(int(std::lround(t / 2.0 - img.box.width() / 2.0 - img.box.left)),
                       int(std::lround(t / 2.0 - img.box.height() / 2.0 - img.box.top)));
    img.coverage.copyTo(upright(cv::Rect(at + img.offset, img.coverage.size())));
    cv::rotate(upright, upright, cv::ROTATE_90_CLOCKWISE);
    cv::extractChannel(turned, turned_alpha, 3);
    EXPECT_EQ(cv::norm(upright, turned_alpha, cv::NORM_INF), 0);
  }
  {  // A single digit stands upright and centred; two digits share a cell at 39 pixels.
    const cv::Rect one = ink_of(cell_tile("7").first);
    EXPECT_GT(one.height, one.width);
    EXPECT_NEAR(one.y + one.height / 2.0, 70, 1.01);
    const cv::Rect two = ink_of(cell_tile("12").first);
    EXPECT_NEAR(two.x + two.width / 2.0, 70, 1.01);
    EXPECT_NEAR(two.y + two.height / 2.0, 70, 1.01);
    EXPECT_LT(two.height, one.height * 0.7);  // 39 / 64 of the digit height
    EXPECT_GT(two.width, two.height);         // side by side
  }
  {  // The bold outline: 3 pixels on every side
    const cv::Rect plain = ink_of(cell_tile("口").first);
    const cv::Rect bold = ink_of(cell_tile("口", 64, 3).first);
    EXPECT_NEAR(bold.width - plain.width, 6, 1);
    EXPECT_NEAR(bold.height - plain.height, 6, 1);
  }
}

TEST(TextBox, AnchorGlyphLeavesEmptyTilesAlone) {
  cv::Mat empty(140, 140, CV_8UC4, cv::Scalar::all(0));
  EXPECT_EQ(detail::anchor_glyph(empty, U'。', 64, 140).data, empty.data);
  // One inked pixel moved to the top-right corner of the cell.
  cv::Mat dot = empty.clone();
  dot.at<cv::Vec4b>(70, 70) = {1, 2, 3, 255};
  const cv::Mat moved = detail::anchor_glyph(dot, U'、', 64, 140);
  const cv::Rect ink = ink_of(moved);
  // Target corner (102 − 2.56 − 1, 38 + 2.56) = (98.44, 40.56), rounded.
  EXPECT_EQ(ink, cv::Rect(98, 41, 1, 1));
  EXPECT_EQ(moved.at<cv::Vec4b>(ink.y, ink.x), cv::Vec4b(1, 2, 3, 255));
}

TEST(TextBox, EmphasisColourAndBold) {
  const cv::Vec3b red(220, 30, 30), ink(20, 20, 20);
  const auto count = [](const cv::Mat& m, cv::Vec3b c) {
    int n = 0;  // counted on this thread: forEach would add from several threads at once
    for (auto it = m.begin<cv::Vec3b>(); it != m.end<cv::Vec3b>(); ++it) n += (*it == c);
    return n;
  };
  cv::Mat plain(400, 200, CV_8UC3, cv::Scalar::all(255)), emph = plain.clone(),
                                                          bold = plain.clone();
  ASSERT_TRUE(draw_text_in_box(plain, {0, 0, 200, 400}, "*強調*です", FONT));
  ASSERT_TRUE(draw_text_in_box(emph, {0, 0, 200, 400}, "*強調*です", FONT, std::nullopt, false, ink,
                               0, false, red));
  ASSERT_TRUE(draw_text_in_box(bold, {0, 0, 200, 400}, "*強調*です", FONT, std::nullopt, false, ink,
                               0, true));
  EXPECT_EQ(count(plain, red), 0);
  EXPECT_GT(count(emph, red), 200);
  // The emphasised cells are the upper two: no red below them.
  cv::Mat lower = emph(cv::Rect(0, 200, 200, 200));
  EXPECT_EQ(count(lower, red), 0);
  EXPECT_GT(count(lower, ink), 100);
  // The layout does not depend on emphasis; bold covers more.
  cv::Mat inked_plain, inked_emph;
  cv::inRange(plain, cv::Scalar::all(255), cv::Scalar::all(255), inked_plain);
  cv::inRange(emph, cv::Scalar::all(255), cv::Scalar::all(255), inked_emph);
  EXPECT_EQ(cv::countNonZero(inked_plain != inked_emph), 0);
  EXPECT_GT(count(bold, ink), count(plain, ink) * 1.2);
}

TEST(TextBox, CharactersTheFontLacksComeFromOtherFonts) {
  FontFace f(FONT);
  f.set_size(64);
  const struct {
    const char* name;
    std::u32string text;
    int stroke;
    size_t colour;  // colour glyphs expected
    bool drawable;  // every character drawn by some installed font
  } cases[] = {
      {"emoji", U"あ🎉", 0, 1, true},
      {"emoji, bold", U"あ🎉", 3, 1, true},
      {"emoji with variation selector", U"❤\uFE0F", 0, 1, true},  // the selector draws nothing
      {"no font has it", U"\U0010FFFD", 0, 0, false},
  };
  for (const auto& c : cases) {
    const TextImage img = f.render(c.text, c.stroke);
    EXPECT_EQ(img.colour.size(), c.colour) << c.name;
    bool all = true;
    for (char32_t ch : c.text) all = all && f.can_draw(ch);
    EXPECT_EQ(all, c.drawable) << c.name;
    for (const ColourGlyph& g : img.colour) {
      // Scaled to the text size, on the line of the text.
      EXPECT_NEAR(g.rgba.rows, 64, 16) << c.name;
      if (c.text[0] == U'あ') {
        EXPECT_GT(g.at.x, 40) << c.name;  // after the kana
      }
    }
  }
  EXPECT_FALSE(f.has_char(U'🎉'));
  EXPECT_NEAR(f.advance(U"🎉"), 64, 20);
  // A cell of one emoji: a colour tile in vertical setting.
  const auto [tile, s] = cell_tile("🎉");
  cv::Mat hsv, rgb;
  cv::cvtColor(tile, rgb, cv::COLOR_RGBA2RGB);
  cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
  std::vector<cv::Mat> ch;
  cv::split(hsv, ch);
  cv::Mat alpha;
  cv::extractChannel(tile, alpha, 3);
  EXPECT_GT(cv::countNonZero((ch[1] > 120) & (alpha > 200)), 300);
}

TEST(TextBox, TestSheet) {
  cv::Mat sheet(760, 1200, CV_8UC3, cv::Scalar(248, 246, 240));
  const struct {
    const char* text;
    bool bold;
  } columns[] = {
      {"「カギ括弧」と『二重』、（丸）【隅付き】", false},
      {"ラーメン〜とスープー…待って――", false},
      {"きゃっきゅっしょっ、ァィゥェォッ", false},
      {"今日は晴れ。明日も、晴れ。", false},
      {"12時34分、2024年は３０歳。7日", false},
      {"*強調*する*言葉*です！？", false},
      {"太字の「見出し」ーー。", true},
  };
  const int w = 1200 / 7;
  for (int i = 0; i < 7; ++i) {
    const cv::Rect box(1200 - (i + 1) * w + 10, 30, w - 20, 700);
    cv::rectangle(sheet, box, cv::Scalar(200, 200, 200));
    auto r = draw_text_in_box(sheet, box, columns[i].text, FONT, 60, false, {20, 20, 20}, 0,
                              columns[i].bold, cv::Vec3b(255, 93, 74));
    ASSERT_TRUE(r) << columns[i].text;
  }
  base::write_image(output_dir() / "vertical_sheet.png", sheet);
}

}  // namespace
}  // namespace typeset
