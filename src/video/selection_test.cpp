#include "video/selection.h"

#include <gtest/gtest.h>

#include "video/mode_text.h"

namespace video {
namespace {

PageList images(int n, int first = 1) {
  PageList pages;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/c/P%03d.jpg", first + i);
    pages.push_back({first + i, std::string(name)});
  }
  return pages;
}

PageList pdf_pages(int n) {
  PageList pages;
  for (int i = 0; i < n; ++i) pages.push_back({i + 1, PdfSrc{"/c/book.pdf", i}});
  return pages;
}

std::vector<std::string> labels(const PageList& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(page_label(p));
  return out;
}

Options count_opts(int count, int start = 1) {
  Options o;
  o.select_mode = SelectMode::Count;
  o.count = count;
  o.start_page = start;
  return o;
}

TEST(Spread, EvenPicksWithTiesToEven) {
  const struct {
    int n, k;
    std::vector<int> idx;
  } cases[] = {{6, 5, {0, 1, 2, 4, 5}},
               {4, 3, {0, 2, 3}},
               {10, 4, {0, 3, 6, 9}},
               {12, 5, {0, 3, 6, 8, 11}},
               {5, 9, {0, 1, 2, 3, 4}},
               {5, 1, {0}},
               {5, 0, {0}}};
  for (const auto& c : cases) {
    PageList all = images(c.n);
    PageList got = spread(all, c.k);
    std::vector<int> idx;
    for (const auto& p : got) idx.push_back(p.number - 1);
    EXPECT_EQ(idx, c.idx) << c.n << "/" << c.k;
  }
  EXPECT_TRUE(spread({}, 1).empty());
}

TEST(SelectPages, SequentialNotes) {
  const struct {
    const char* name;
    PageList pages;
    Options o;
    std::vector<std::string> want, notes;
  } cases[] = {
      {"past the end", images(6), count_opts(3, 7), {}, {"P007 以降の画像がありません"}},
      {"gap and shortfall",
       PageList{images(2)[0], images(2)[1], images(2, 5)[0], images(2, 5)[1]},
       count_opts(3, 4),
       {"P005", "P006"},
       {"P004 が無いため、P005 から始めます", "P005 以降は 2 枚しかありません"}},
      {"more than there are",
       images(30),
       count_opts(40),
       labels(images(30)),
       {"指定 40 枚に対し画像は 30 枚のため、全部を使います"}},
      {"exactly all", images(3), count_opts(3), labels(images(3)), {}},
      {"count 0 means one", images(5), count_opts(0, 2), {"P002"}, {}},
      {"empty", {}, Options{}, {}, {"P001.jpg のような画像が見つかりません"}},
      {"four-digit start", images(3), count_opts(2, 1234), {}, {"P1234 以降の画像がありません"}},
  };
  for (const auto& c : cases) {
    Selection s = select_pages(c.pages, c.o);
    EXPECT_EQ(labels(s.pages), c.want) << c.name;
    EXPECT_EQ(s.notes, c.notes) << c.name;
  }
}

TEST(SelectPages, RandomIsSeededSortedAndKeepsTheFirst) {
  Options o = count_opts(10);
  o.start_mode = StartMode::Random;
  o.seed = 3;
  PageList all = images(30);
  Selection a = select_pages(all, o), b = select_pages(all, o);
  EXPECT_EQ(a.pages, b.pages);
  EXPECT_TRUE(a.notes.empty());
  ASSERT_EQ(a.pages.size(), 10u);
  EXPECT_EQ(a.pages.front().number, 1);
  for (size_t i = 1; i < a.pages.size(); ++i) EXPECT_LT(a.pages[i - 1].number, a.pages[i].number);
  o.seed = 4;
  EXPECT_NE(select_pages(all, o).pages, a.pages);

  o.count = 1;
  EXPECT_EQ(labels(select_pages(all, o).pages), std::vector<std::string>{"P001"});
  // Without keep-first some seed leaves the first page out.
  o.keep_first = false;
  o.count = 3;
  bool missing_first = false;
  for (int seed = 0; seed < 20 && !missing_first; ++seed) {
    o.seed = seed;
    missing_first = select_pages(all, o).pages.front().number != 1;
  }
  EXPECT_TRUE(missing_first);
}

TEST(SelectPagesMulti, TwoSourcesInterleave) {
  std::vector<NamedSource> both{{SOURCE_FOLDER, images(12)}, {SOURCE_PDF, pdf_pages(5)}};
  Selection all = select_pages_multi(both, Options{});
  EXPECT_EQ(labels(all.pages),
            (std::vector<std::string>{"P001", "PDF p.1", "P004", "PDF p.2", "P007", "PDF p.3",
                                      "P009", "PDF p.4", "P012", "PDF p.5"}));
  EXPECT_EQ(all.notes, std::vector<std::string>{"少ない方（5枚）に合わせて選びます"});

  Selection five = select_pages_multi(both, count_opts(5));
  EXPECT_EQ(labels(five.pages),
            (std::vector<std::string>{"P001", "PDF p.1", "P002", "PDF p.2", "P003"}));
  EXPECT_TRUE(five.notes.empty());

  Selection one = select_pages_multi(both, count_opts(1));
  EXPECT_EQ(labels(one.pages), std::vector<std::string>{"P001"});

  Selection late = select_pages_multi(both, count_opts(8, 10));
  EXPECT_EQ(labels(late.pages), (std::vector<std::string>{"P010", "P011", "P012"}));
  EXPECT_EQ(late.notes, (std::vector<std::string>{"画像フォルダ: P010 以降は 3 枚しかありません",
                                                  "PDF: P010 以降の画像がありません"}));

  // Random picks of the two sources differ (the second source uses seed + 1).
  Options r = count_opts(6);
  r.start_mode = StartMode::Random;
  r.seed = 11;
  r.keep_first = false;
  std::vector<NamedSource> twins{{SOURCE_FOLDER, images(20)}, {SOURCE_PDF, pdf_pages(20)}};
  Selection rs = select_pages_multi(twins, r);
  ASSERT_EQ(rs.pages.size(), 6u);
  std::vector<int> na, nb;
  for (size_t i = 0; i < 6; i += 2) na.push_back(rs.pages[i].number);
  for (size_t i = 1; i < 6; i += 2) nb.push_back(rs.pages[i].number);
  EXPECT_NE(na, nb);
}

TEST(SelectPagesMulti, EmptySources) {
  Selection s = select_pages_multi({{SOURCE_FOLDER, {}}, {SOURCE_PDF, {}}}, Options{});
  EXPECT_TRUE(s.pages.empty());
  EXPECT_EQ(s.notes, std::vector<std::string>{"使える素材（画像フォルダかPDF）がありません"});
  // An empty first source leaves the second alone.
  Selection pdf_only =
      select_pages_multi({{SOURCE_FOLDER, {}}, {SOURCE_PDF, pdf_pages(3)}}, Options{});
  EXPECT_EQ(pdf_only.pages.size(), 3u);
  EXPECT_TRUE(pdf_only.notes.empty());
}

TEST(OptionsRecord, DefaultsAndIndependentCopies) {
  Options o;
  EXPECT_STREQ(mode_text(o.select_mode), "all");
  EXPECT_EQ(o.sec_per_page, 1.0);
  EXPECT_EQ(o.fps, 30);
  EXPECT_EQ(o.width, 1080);
  EXPECT_EQ(o.height, 1920);
  EXPECT_EQ(o.zoom, 0.04);
  EXPECT_EQ(o.flip_ratio, 0.4);
  EXPECT_STREQ(mode_text(o.style), "curl");
  EXPECT_STREQ(mode_text(o.direction), "rtl");
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_TRUE(o.out_path.empty());
  o.page_sfx["P001"] = {"a.wav", 100, false};
  Options c = with_changes(o, [](Options& x) {
    x.count = 3;
    x.page_sfx["P002"] = {};
  });
  EXPECT_EQ(o.count, 30);
  EXPECT_EQ(o.page_sfx.size(), 1u);
  EXPECT_EQ(c.page_sfx.size(), 2u);
  EXPECT_TRUE(Options{}.page_sfx.empty());
}

}  // namespace
}  // namespace video
