#include "video/sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/image_io.h"
#include "base/text.h"
#include "pdf/pdf.h"

namespace video {

namespace fs = std::filesystem;

namespace {

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

std::string stem_of(const std::string& path) { return fs::path(path).stem().string(); }

}  // namespace

std::string PdfSrc::text() const { return file_name(pdf) + "#" + std::to_string(index + 1); }

std::optional<PageName> parse_page_name(const std::string& name) {
  const std::u32string s = base::to_u32(name);
  const auto token = base::read_page_token(s);
  if (!token || token->end >= s.size() || s[token->end] != U'.') return std::nullopt;
  const std::string ext = base::ascii_lower(base::to_utf8(s.substr(token->end + 1)));
  if (ext != "jpg" && ext != "jpeg" && ext != "png") return std::nullopt;
  return PageName{static_cast<int>(token->number), token->letters};
}

std::tuple<int, std::string, std::string> page_sort_key(const PageEntry& page) {
  if (const auto* path = std::get_if<std::string>(&page.src)) {
    auto parsed = parse_page_name(file_name(*path));
    std::string letters = parsed ? base::ascii_lower(parsed->letters) : std::string();
    return {page.number, letters, base::ascii_lower(stem_of(*path))};
  }
  return {page.number, std::string(), std::string()};
}

void sort_pages(PageList& pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const PageEntry& a, const PageEntry& b) {
    return page_sort_key(a) < page_sort_key(b);
  });
}

namespace {

// A file name that starts like a page name (P and a digit) with an image extension, also when
// typed in full-width letters or after blanks (as input methods and copied names leave them).
bool looks_like_page(const std::string& name) {
  std::u32string s = base::to_u32(name);
  s.erase(0, std::find_if(s.begin(), s.end(), [](char32_t c) { return !base::is_space(c); }) -
                 s.begin());
  for (char32_t& c : s)
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width ASCII
  if (s.size() < 2 || base::ascii_lower(s[0]) != U'p' || base::digit_value(s[1]) < 0) return false;
  static const char* const IMAGE_EXTS[] = {".jpg", ".jpeg", ".png",  ".webp", ".gif",  ".bmp",
                                           ".tif", ".tiff", ".heic", ".heif", ".avif", ".jxl"};
  const std::string ext = base::ascii_lower(fs::path(base::to_utf8(s)).extension().string());
  return std::find_if(std::begin(IMAGE_EXTS), std::end(IMAGE_EXTS),
                      [&](const char* e) { return ext == e; }) != std::end(IMAGE_EXTS);
}

// Why a folder entry cannot be read as a picture, without opening it; empty for a regular file
// (links followed).
std::string unusable_kind(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_status st = fs::status(entry.path(), ec);
  if (ec || !fs::exists(st))
    return fs::is_symlink(entry.symlink_status(ec)) ? "リンク先をたどれません" : "読めません";
  if (fs::is_regular_file(st)) return {};
  if (fs::is_directory(st)) return "フォルダです";
  return "画像ファイルではありません";  // a FIFO, a device, a socket
}

// "a, b, c" with at most ten names, then how many more.
std::string name_list(const std::vector<std::string>& names, const char* sep) {
  constexpr size_t SHOWN = 10;
  std::string out;
  for (size_t i = 0; i < names.size() && i < SHOWN; ++i) out += (i ? sep : "") + names[i];
  if (names.size() > SHOWN) out += " ほか " + std::to_string(names.size() - SHOWN) + " 件";
  return out;
}

}  // namespace

FolderPages list_page_folder(const std::string& folder) {
  FolderPages out;
  std::vector<std::string> skipped;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    auto parsed = parse_page_name(name);
    if (const std::string why = unusable_kind(entry); !why.empty()) {
      if (parsed || looks_like_page(name)) skipped.push_back(name + "（" + why + "）");
      continue;
    }
    if (!parsed) {
      if (looks_like_page(name)) skipped.push_back(name);
      continue;
    }
    out.pages.push_back({parsed->number, entry.path().string()});
  }
  sort_pages(out.pages);

  if (!skipped.empty()) {
    std::sort(skipped.begin(), skipped.end());
    out.notes.push_back(
        "ページとして使わないファイルがあります（ページ画像は P001.jpg のような "
        "jpg / jpeg / png です）: " +
        name_list(skipped, ", "));
  }
  // One page, several files (P002.jpg and P002.png, or P2.png): all are used, in sort order.
  std::vector<std::string> groups;
  for (size_t i = 0; i < out.pages.size();) {
    const auto key = [&](size_t k) {
      return std::make_pair(out.pages[k].number, std::get<1>(page_sort_key(out.pages[k])));
    };
    size_t j = i + 1;
    while (j < out.pages.size() && key(j) == key(i)) ++j;
    if (j - i > 1) {
      std::vector<std::string> names;
      for (size_t k = i; k < j; ++k)
        names.push_back(file_name(std::get<std::string>(out.pages[k].src)));
      std::sort(names.begin(),
                names.end());  // equal keys keep the folder's order: name them sorted
      groups.push_back(name_list(names, " と "));
    }
    i = j;
  }
  if (!groups.empty())
    out.notes.push_back("同じページ番号のファイルが複数あります（どれも使います）: " +
                        name_list(groups, "、"));
  return out;
}

PageList list_pages(const std::string& folder) { return list_page_folder(folder).pages; }

std::string no_pages_in_folder(const std::string& folder, const std::string& pdf_option) {
  std::error_code ec;
  if (fs::is_regular_file(folder, ec)) {
    if (base::ascii_lower(fs::path(folder).extension().string()) == ".pdf")
      return "画像フォルダのところに PDF が指定されています: " + folder + "\nPDF は " + pdf_option +
             " " + folder + " のように指定してください";
    return "画像フォルダではなくファイルが指定されています: " + folder;
  }
  // A picture numbered another way: the first one, by name, shows the form to use. Pages in a
  // format that pages do not take (P001.webp) are named with the formats they do take.
  std::vector<std::string> numbered, other_format;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!parse_page_name(name) && looks_like_page(name)) other_format.push_back(name);
    const std::string ext = base::ascii_lower(it->path().extension().string());
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".png") continue;
    const std::u32string stem = base::to_u32(it->path().stem().string());
    if (std::any_of(stem.begin(), stem.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }))
      numbered.push_back(name);
  }
  std::string message = "画像フォルダにページ画像（P001.jpg など）がありません: " + folder;
  if (!numbered.empty()) {
    std::sort(numbered.begin(), numbered.end());
    const std::string& name = numbered.front();
    const size_t d = name.find_first_of("0123456789");
    const size_t e = name.find_first_not_of("0123456789", d);
    const long long n = std::stoll(name.substr(d, std::min<size_t>(e - d, 9)));
    message += "\nページ画像の名前は P と3桁の番号にしてください（" + name + " なら P" +
               base::pad3(n) + base::ascii_lower(fs::path(name).extension().string()) + "）";
  }
  if (!other_format.empty()) {
    std::sort(other_format.begin(), other_format.end());
    message += "\nページ画像に使えるのは jpg・jpeg・png です（" + name_list(other_format, ", ") +
               " は使えません）";
  }
  return message;
}

std::string page_label(int number, const PageSource& src) {
  if (std::holds_alternative<PdfSrc>(src)) return "PDF p." + std::to_string(number);
  return stem_of(std::get<std::string>(src));
}

bool is_title_page(const PageEntry& p) {
  const auto* path = std::get_if<std::string>(&p.src);
  if (!path) return false;
  auto parsed = parse_page_name(file_name(*path));
  return parsed && !parsed->letters.empty();
}

std::string source_dir(const PageSource& src) {
  const std::string& path =
      std::holds_alternative<PdfSrc>(src) ? std::get<PdfSrc>(src).pdf : std::get<std::string>(src);
  fs::path dir = fs::path(path).parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

// ---------------------------------------------------------------------------------------------
// PDF files. Each thread owns one reader context and its open documents; nothing is shared
// between threads.

namespace {

struct ThreadPdf {
  pdf::Context ctx;
  std::map<std::pair<std::string, int64_t>, pdf::Document> docs;  // dropped before ctx
};

ThreadPdf& thread_pdf() {
  thread_local ThreadPdf state;
  if (!state.ctx)
    throw base::ProcessingError(
        "PDFを読むための部品（MuPDF）を初期化できません。libmupdf を入れ直してください");
  return state;
}

std::string cannot_open(const std::string& path) {
  return "PDFを開けません（壊れているか、PDFではありません）: " + file_name(path);
}

struct DocInfo {
  const pdf::Document& doc;
  int pages;
};

DocInfo open_cached(const std::string& path) {
  ThreadPdf& t = thread_pdf();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // The file error passes through as the system reports it.
    throw fs::filesystem_error("PDF", fs::path(path),
                               std::error_code(errno, std::generic_category()));
  }
  const int64_t mtime =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  auto key = std::make_pair(path, mtime);
  auto it = t.docs.find(key);
  if (it == t.docs.end()) {
    pdf::Opened opened = pdf::open_document(t.ctx, path);
    if (opened.status == pdf::OpenStatus::Unreadable)
      throw base::ProcessingError(cannot_open(path));
    if (opened.status == pdf::OpenStatus::NeedsPassword)
      throw base::ProcessingError("PDFにパスワードが掛かっているため開けません: " +
                                  file_name(path));
    if (opened.pages <= 0) {
      // A sound PDF without pages, or a damaged file that only a rebuild could open.
      if (!pdf::was_repaired(opened.doc))
        throw base::ProcessingError("PDFにページがありません（0ページ）: " + file_name(path));
      throw base::ProcessingError(cannot_open(path));
    }
    it = t.docs.emplace(key, std::move(opened.doc)).first;
  }
  return {it->second, pdf::page_count(it->second)};
}

}  // namespace

PageList list_pdf_pages(const std::string& pdf) {
  DocInfo info = open_cached(pdf);
  PageList pages;
  for (int i = 0; i < info.pages; ++i) pages.push_back({i + 1, PdfSrc{pdf, i}});
  return pages;
}

namespace {

// Rasterises the page at the scale `scale_of(w, h)` gives for its size in points.
template <class Scale>
cv::Mat render_pdf_page_scaled(const PdfSrc& src, Scale&& scale_of) {
  DocInfo info = open_cached(src.pdf);
  const std::string where = file_name(src.pdf) + " p." + std::to_string(src.index + 1);
  if (src.index < 0 || src.index >= info.pages)
    throw base::ProcessingError("PDFにそのページがありません: " + where);
  const std::optional<pdf::PageSize> size = pdf::page_size(info.doc, src.index);
  if (!size) throw base::ProcessingError("PDFのページを読めません: " + where);
  const float w = size->width, h = size->height;
  if (!(w >= 1 && h >= 1) || !std::isfinite(w) || !std::isfinite(h))
    throw base::ProcessingError("PDFのページの大きさが不正です: " + where);
  const double z = scale_of(static_cast<double>(w), static_cast<double>(h));
  // Refuse before rasterising when the result would be absurdly large.
  base::check_image_size(static_cast<int64_t>(std::ceil(w * z)) + 1,
                         static_cast<int64_t>(std::ceil(h * z)) + 1, where);
  const pdf::Pixmap pix = pdf::render_page(info.doc, src.index, static_cast<float>(z));
  if (!pix) throw base::ProcessingError("PDFのページを描けません: " + where);
  cv::Mat out(pix.height(), pix.width(), CV_8UC3);
  for (int y = 0; y < pix.height(); ++y)
    std::memcpy(out.ptr(y), pix.row(y), static_cast<size_t>(pix.width()) * 3);
  return out;
}

}  // namespace

cv::Mat render_pdf_page(const PdfSrc& src, int W, int H) {
  return render_pdf_page_scaled(src,
                                [&](double w, double h) { return std::min(W / w, H / h) * 1.15; });
}

cv::Mat render_pdf_page_at(const PdfSrc& src, double dpi) {
  return render_pdf_page_scaled(src, [&](double, double) { return dpi / 72; });
}

LoadedSource load_source(const PageSource& src, int W, int H) {
  if (const auto* pdf = std::get_if<PdfSrc>(&src)) return render_pdf_page(*pdf, W, H);
  return std::get<std::string>(src);
}

}  // namespace video
