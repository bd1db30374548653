#include "video/sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/pdf_maker.h"

namespace video {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(PageNames, PatternAcceptsOnlyPageImages) {
  const struct {
    const char* name;
    bool page;
    int number;
    const char* letters;
  } cases[] = {
      {"P001.jpg", true, 1, ""},     {"p5A.PNG", true, 5, "A"},      {"P005ab.jpeg", true, 5, "ab"},
      {"P０１２.jpg", true, 12, ""}, {"P5.JpEg", true, 5, ""},       {"P005-a.jpg", false, 0, ""},
      {"P005a.webp", false, 0, ""},  {".P001.jpg", false, 0, ""},    {"P.jpg", false, 0, ""},
      {"P001", false, 0, ""},        {"P001.jpg.txt", false, 0, ""}, {"Q001.jpg", false, 0, ""},
      {"P001 .jpg", false, 0, ""},   {"P001a1.jpg", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_name(c.name);
    EXPECT_EQ(parsed.has_value(), c.page) << c.name;
    if (parsed && c.page) {
      EXPECT_EQ(parsed->number, c.number) << c.name;
      EXPECT_EQ(parsed->letters, c.letters) << c.name;
    }
  }
}

TEST(PageNames, LabelsAndDoors) {
  EXPECT_EQ(page_label(5, std::string("/x/p005A.Png")), "p005A");
  EXPECT_EQ(page_label(12, PdfSrc{"/x/book.pdf", 11}), "PDF p.12");
  EXPECT_EQ((PdfSrc{"/x/book.pdf", 2}.text()), "book.pdf#3");
  EXPECT_TRUE(is_title_page({5, std::string("/x/P005a.jpg")}));
  EXPECT_FALSE(is_title_page({5, std::string("/x/P005.jpg")}));
  EXPECT_EQ(source_dir(std::string("/a/b/P001.jpg")), "/a/b");
  EXPECT_EQ(source_dir(PdfSrc{"/a/c/book.pdf", 0}), "/a/c");
  // PdfSrc serves as a map key.
  std::map<PdfSrc, int> m{{{"a.pdf", 1}, 1}, {{"a.pdf", 0}, 2}};
  EXPECT_EQ(m.begin()->first.index, 0);
}

TEST(ListPages, DirectRegularFilesInPageOrder) {
  base::TempDir dir;
  for (const char* f : {"P002.jpg", "P001.png", "P001a.jpg", "p010.JPG", "notes.txt", "P005.jpg",
                        "P5.jpg", "P005B.jpg", "P005a.jpg", "P005ab.jpg"})
    touch(dir.path() / f);
  fs::create_directory(dir.path() / "P003.jpg");  // a folder named like a page
  fs::create_symlink(dir.path() / "P002.jpg", dir.path() / "P004.jpg");
  fs::create_symlink(dir.path() / "missing.jpg", dir.path() / "P006.jpg");  // dangling
  std::vector<std::string> labels;
  for (const auto& p : list_pages(dir.path().string())) labels.push_back(page_label(p));
  EXPECT_EQ(labels, (std::vector<std::string>{"P001", "P001a", "P002", "P004", "P005", "P5",
                                              "P005a", "P005ab", "P005B", "p010"}));
}

TEST(ListPages, NotesNameSkippedFilesAndSharedPageNumbers) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> notes;
  } cases[] = {
      {"clean folder", {"P001.jpg", "P002.png", "notes.txt", "cover.webp"}, {}},
      {"a WebP among JPEGs and an odd name",
       {"P001.jpg", "P002.webp", "P003.jpg", "P004-a.jpg"},
       {"ページとして使わないファイルがあります（ページ画像は P001.jpg のような jpg / jpeg / png "
        "です）: P002.webp, P004-a.jpg"}},
      {"two files for one page",
       {"P001.jpg", "P002.jpg", "P002.png", "P3.jpg", "P003.jpeg", "P003a.jpg"},
       {"同じページ番号のファイルが複数あります（どれも使います）: P002.jpg と P002.png、"
        "P003.jpeg と P3.jpg"}},
  };
  for (const auto& c : cases) {
    base::TempDir dir;
    for (const auto& f : c.files) touch(dir.path() / f);
    const FolderPages listed = list_page_folder(dir.path().string());
    EXPECT_EQ(listed.notes, c.notes) << c.name;
    EXPECT_EQ(listed.pages, list_pages(dir.path().string())) << c.name;
  }
  // Many skipped files are named up to ten, then counted.
  base::TempDir dir;
  for (int i = 1; i <= 12; ++i) touch(dir.path() / ("P" + std::to_string(100 + i) + ".webp"));
  const FolderPages listed = list_page_folder(dir.path().string());
  ASSERT_EQ(listed.notes.size(), 1u);
  EXPECT_TRUE(listed.notes[0].ends_with("P110.webp ほか 2 件")) << listed.notes[0];
}

TEST(ListPages, EntriesNamedLikePagesThatCannotBeUsedAreNamed) {
  // Named in the same note, with the reason where it is not the name; a FIFO or a device is
  // never opened (opening the FIFO would wait here for a writer).
  base::TempDir dir;
  const fs::path d = dir.path();
  touch(d / "P001.jpg");
  fs::create_directory(d / "P002.jpg");
  touch(d / "Ｐ００３.jpg");
  touch(d / " P004.jpg");
  fs::create_symlink(d / "missing.jpg", d / "P005.jpg");
  fs::create_symlink(d / "P006.jpg", d / "P006.jpg");  // a link to itself
  ASSERT_EQ(::mkfifo((d / "P007.jpg").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", d / "P008.png");
  fs::create_directory(d / "extras");  // not named like a page: not mentioned
  const FolderPages listed = list_page_folder(d.string());
  ASSERT_EQ(listed.pages.size(), 1u);
  EXPECT_EQ(listed.notes, std::vector<std::string>{
                              "ページとして使わないファイルがあります（ページ画像は P001.jpg "
                              "のような jpg / jpeg / png です）:  P004.jpg, "
                              "P002.jpg（フォルダです）, P005.jpg（リンク先をたどれません）, "
                              "P006.jpg（リンク先をたどれません）, "
                              "P007.jpg（画像ファイルではありません）, "
                              "P008.png（画像ファイルではありません）, Ｐ００３.jpg"});
}

TEST(ListPages, MissingFolderRaisesTheFileError) {
  EXPECT_THROW(list_pages("/nonexistent/folder"), fs::filesystem_error);
}

TEST(Pdf, ListsAndRendersAtFitScale) {
  base::TempDir dir;
  const auto pdf = (dir.path() / "book.pdf").string();
  testing_support::write_pdf(pdf, {{500, 700}, {700, 500}, {400, 400}});
  PageList pages = list_pdf_pages(pdf);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].number, 3);
  EXPECT_EQ(std::get<PdfSrc>(pages[2].src).index, 2);
  // 500×700 pt into 1080×1920: z = min(2.16, 2.742…) × 1.15 = 2.484 → 1242 × 1739 pixels.
  cv::Mat img = render_pdf_page(PdfSrc{pdf, 0}, 1080, 1920);
  EXPECT_EQ(img.type(), CV_8UC3);
  EXPECT_NEAR(img.cols, 1242, 1);
  EXPECT_NEAR(img.rows, 1739, 1);
  // A black rectangle was drawn near the bottom left, the page is white elsewhere.
  EXPECT_EQ(img.at<cv::Vec3b>(img.rows - 40, 40), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(img.at<cv::Vec3b>(20, img.cols - 20), cv::Vec3b(255, 255, 255));
  auto loaded = load_source(pages[1].src, 1080, 1920);
  ASSERT_TRUE(std::holds_alternative<cv::Mat>(loaded));
  EXPECT_EQ(std::get<std::string>(load_source(std::string("/x/P001.jpg"), 10, 10)), "/x/P001.jpg");
}

TEST(Pdf, TwoThreadsRenderWithTheirOwnDocuments) {
  base::TempDir dir;
  const auto pdf = (dir.path() / "two.pdf").string();
  testing_support::write_pdf(pdf, {{500, 700}, {500, 700}, {500, 700}, {500, 700}});
  cv::Mat first = render_pdf_page(PdfSrc{pdf, 0}, 360, 640);
  std::vector<cv::Mat> results(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) results[t] = render_pdf_page(PdfSrc{pdf, i}, 360, 640);
    });
  for (auto& th : threads) th.join();
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), first.size());
    EXPECT_EQ(cv::norm(r, first, cv::NORM_INF), 0);
  }
}

TEST(Pdf, BrokenFilesGiveAClearError) {
  base::TempDir dir;
  const std::string good = testing_support::make_pdf_bytes({{500, 700}});
  const std::pair<const char*, std::string> bad[] = {
      {"text.pdf", "this is not a pdf"},
      {"empty.pdf", ""},
      {"cut.pdf", good.substr(0, 40)},
  };
  for (const auto& [name, bytes] : bad) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    try {
      list_pdf_pages((dir.path() / name).string());
      ADD_FAILURE() << name;
    } catch (const base::ProcessingError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("PDFを開けません（壊れているか、PDFではありません）: ") + name);
    }
  }
  const auto locked = dir.path() / "locked.pdf";
  testing_support::write_pdf(locked, {{500, 700}}, {.encrypted = true});
  try {
    list_pdf_pages(locked.string());
    ADD_FAILURE();
  } catch (const base::ProcessingError& e) {
    EXPECT_NE(std::string(e.what()).find("パスワード"), std::string::npos) << e.what();
  }
  EXPECT_THROW(list_pdf_pages((dir.path() / "absent.pdf").string()), fs::filesystem_error);
}

TEST(Pdf, AbsurdPageSizesAreRefused) {
  base::TempDir dir;
  for (auto size : {std::pair<double, double>{0, 0}, {1e7, 1}, {0.001, 0.001}}) {
    const auto pdf = (dir.path() / "odd.pdf").string();
    testing_support::write_pdf(pdf, {size});
    // Keep the modification time apart so the document cache sees a new file.
    fs::last_write_time(pdf, fs::file_time_type::clock::now() +
                                 std::chrono::seconds(static_cast<int>(size.first) % 97 + 1));
    try {
      PageList pages = list_pdf_pages(pdf);
      cv::Mat img = render_pdf_page(PdfSrc{pdf, 0}, 1080, 1920);
      // Rendering may succeed only with a sane size.
      EXPECT_LE(static_cast<int64_t>(img.cols) * img.rows, 200'000'000) << size.first;
    } catch (const base::ProcessingError&) {
    }
  }
}

}  // namespace
}  // namespace video
