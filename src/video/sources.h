#pragma once
/// Page sources: a folder of page images (P001.jpg, P005a.png, ...) and the pages of a PDF.
#include <compare>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace video {

/// One page of a PDF file. Immutable value; usable as a map key. Text form "book.pdf#3".
struct PdfSrc {
  std::string pdf;  ///< the PDF's path as passed in
  int index = 0;    ///< 0-based page index
  auto operator<=>(const PdfSrc&) const = default;
  std::string text() const;
};

/// An image file path or a PDF page.
using PageSource = std::variant<std::string, PdfSrc>;

/// One entry of a page list: the page number and where the page comes from.
struct PageEntry {
  int number = 0;
  PageSource src;
  bool operator==(const PageEntry&) const = default;
};
using PageList = std::vector<PageEntry>;

/// A named page list ("画像フォルダ" or "PDF").
struct NamedSource {
  std::string name;
  PageList pages;
};
inline constexpr const char* SOURCE_FOLDER = "画像フォルダ";
inline constexpr const char* SOURCE_PDF = "PDF";

/// What a file name says when it is a page image: P, digits (any digits base::digit_value reads,
/// with their value), insert letters A-Z, ".", jpg/jpeg/png; letter case ignored.
struct PageName {
  int number = 0;
  std::string letters;  ///< insert letters as written ("a" in P005a.jpg)
};
std::optional<PageName> parse_page_name(const std::string& file_name);

/// Image files directly in `folder` whose names are page names, in page order. A folder that
/// cannot be read raises std::filesystem::filesystem_error unchanged.
PageList list_pages(const std::string& folder);
/// The same list, with notes for the user about files that are not used as one might expect:
/// files named like pages in another format (P001.webp) or another pattern (P005-a.jpg), which
/// are left out, and page numbers that several files share (P002.jpg and P002.png), which are
/// all used.
struct FolderPages {
  PageList pages;
  std::vector<std::string> notes;
};
FolderPages list_page_folder(const std::string& folder);

/// The error for a folder argument that gives no page: a folder without page images, with a
/// second line naming the expected form when its pictures are numbered otherwise ("page1.jpg"
/// or "001.jpg": "P001.jpg") and a line naming the formats pages take when pictures named like
/// pages are in another one ("P001.webp"), or a PDF file given in the folder's place, with a
/// second line pointing to --pdf (`pdf_option`, the way the front end names it).
std::string no_pages_in_folder(const std::string& folder, const std::string& pdf_option);
/// Every page of the PDF (numbers 1..count). Throws ProcessingError when it cannot be opened.
PageList list_pdf_pages(const std::string& pdf);

/// Sort key (page number, insert letters lower-cased, file stem lower-cased); PDF pages have
/// empty texts.
std::tuple<int, std::string, std::string> page_sort_key(const PageEntry& page);
void sort_pages(PageList& pages);

/// "PDF p.12" for a PDF page, else the file name without its last extension ("P005a").
std::string page_label(int number, const PageSource& src);
inline std::string page_label(const PageEntry& p) { return page_label(p.number, p.src); }
/// True for an image page whose name carries insert letters (a title page (扉) such as P005a).
bool is_title_page(const PageEntry& p);

/// The folder holding the PDF or the image file.
std::string source_dir(const PageSource& src);

/// The RGB picture of one PDF page, rasterised at min(W / w, H / h) × 1.15 without alpha.
/// Each thread keeps its own open documents (keyed by path and modification time).
cv::Mat render_pdf_page(const PdfSrc& src, int W, int H);
/// The same page drawn at `dpi` dots per inch.
cv::Mat render_pdf_page_at(const PdfSrc& src, double dpi);

/// What the page preparation accepts: an image path, or an already rendered picture.
using LoadedSource = std::variant<std::string, cv::Mat>;
LoadedSource load_source(const PageSource& src, int W, int H);

}  // namespace video
