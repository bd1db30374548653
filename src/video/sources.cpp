#include "video/sources.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/image_io.h"
#include "base/text.h"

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
  // A picture numbered another way: the first one, by name, shows the form to use.
  std::vector<std::string> numbered;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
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
// MuPDF. Each thread owns one context and its open documents; nothing is shared between
// threads. fz_try is setjmp-based, so every try block lives in a small C-style function with
// trivially destructible locals and never lets a C++ exception through.

namespace {

std::mutex& context_mutex() {
  static std::mutex m;  // fz_new_context writes a process-wide seed
  return m;
}

void quiet(void*, const char*) {}

struct ContextDeleter {
  void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

struct ThreadPdf {
  std::unique_ptr<fz_context, ContextDeleter> ctx;
  std::map<std::pair<std::string, int64_t>, fz_document*> docs;

  ThreadPdf() {
    std::lock_guard<std::mutex> lock(context_mutex());
    ctx.reset(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    if (ctx) {
      fz_set_error_callback(ctx.get(), quiet, nullptr);
      fz_set_warning_callback(ctx.get(), quiet, nullptr);
      fz_register_document_handlers(ctx.get());
    }
  }
  ~ThreadPdf() {
    for (auto& [key, doc] : docs) fz_drop_document(ctx.get(), doc);
  }
};

ThreadPdf& thread_pdf() {
  thread_local ThreadPdf pdf;
  if (!pdf.ctx)
    throw base::ProcessingError(
        "PDFを読むための部品（MuPDF）を初期化できません。libmupdf を入れ直してください");
  return pdf;
}

// Whether the reader had to rebuild the file's table of objects (a cut or damaged file, or not
// a PDF at all); a file that is not a PDF counts as rebuilt.
bool was_repaired(fz_context* ctx, fz_document* doc) {
  pdf_document* pdf = pdf_specifics(ctx, doc);
  if (!pdf) return true;
  volatile int repaired = 1;
  fz_try(ctx) { repaired = pdf_was_repaired(ctx, pdf); }
  fz_catch(ctx) { repaired = 1; }
  return repaired != 0;
}

std::string cannot_open(const std::string& path) {
  return "PDFを開けません（壊れているか、PDFではありません）: " + file_name(path);
}

// Opens the document; returns nullptr on failure. *needs_password set for encrypted files.
fz_document* try_open(fz_context* ctx, const char* path, int* needs_password, int* pages) {
  fz_document* volatile doc = nullptr;
  fz_try(ctx) {
    doc = fz_open_document(ctx, path);
    *needs_password = fz_needs_password(ctx, doc);
    *pages = *needs_password ? 0 : fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    if (doc) fz_drop_document(ctx, doc);
    return nullptr;
  }
  return doc;
}

int count_pages(fz_context* ctx, fz_document* doc) {
  volatile int pages = 0;
  fz_try(ctx) { pages = fz_count_pages(ctx, doc); }
  fz_catch(ctx) { pages = 0; }
  return pages;
}

struct DocInfo {
  fz_document* doc;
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
    int needs_password = 0, pages = 0;
    fz_document* doc = try_open(t.ctx.get(), path.c_str(), &needs_password, &pages);
    if (!doc) throw base::ProcessingError(cannot_open(path));
    if (needs_password) {
      fz_drop_document(t.ctx.get(), doc);
      throw base::ProcessingError("PDFにパスワードが掛かっているため開けません: " +
                                  file_name(path));
    }
    if (pages <= 0) {
      // A sound PDF without pages, or a damaged file that only a rebuild could open.
      const bool broken = was_repaired(t.ctx.get(), doc);
      fz_drop_document(t.ctx.get(), doc);
      if (!broken)
        throw base::ProcessingError("PDFにページがありません（0ページ）: " + file_name(path));
      throw base::ProcessingError(cannot_open(path));
    }
    it = t.docs.emplace(key, doc).first;
  }
  return {it->second, count_pages(t.ctx.get(), it->second)};
}

// Page rectangle in points; false on failure.
bool page_bounds(fz_context* ctx, fz_document* doc, int index, float* w, float* h) {
  fz_page* volatile page = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    fz_rect r = fz_bound_page(ctx, page);
    *w = r.x1 - r.x0;
    *h = r.y1 - r.y0;
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { return false; }
  return true;
}

// Rasterises at scale z into a new pixmap (RGB, no alpha); nullptr on failure.
fz_pixmap* rasterise(fz_context* ctx, fz_document* doc, int index, float z) {
  fz_pixmap* volatile pix = nullptr;
  fz_try(ctx) {
    pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_scale(z, z), fz_device_rgb(ctx), 0);
  }
  fz_catch(ctx) { return nullptr; }
  return pix;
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
  fz_context* ctx = thread_pdf().ctx.get();
  const std::string where = file_name(src.pdf) + " p." + std::to_string(src.index + 1);
  if (src.index < 0 || src.index >= info.pages)
    throw base::ProcessingError("PDFにそのページがありません: " + where);
  float w = 0, h = 0;
  if (!page_bounds(ctx, info.doc, src.index, &w, &h))
    throw base::ProcessingError("PDFのページを読めません: " + where);
  if (!(w >= 1 && h >= 1) || !std::isfinite(w) || !std::isfinite(h))
    throw base::ProcessingError("PDFのページの大きさが不正です: " + where);
  const double z = scale_of(static_cast<double>(w), static_cast<double>(h));
  // Refuse before rasterising when the result would be absurdly large.
  base::check_image_size(static_cast<int64_t>(std::ceil(w * z)) + 1,
                         static_cast<int64_t>(std::ceil(h * z)) + 1, where);
  fz_pixmap* pix = rasterise(ctx, info.doc, src.index, static_cast<float>(z));
  if (!pix) throw base::ProcessingError("PDFのページを描けません: " + where);
  const int pw = fz_pixmap_width(ctx, pix), ph = fz_pixmap_height(ctx, pix);
  const int n = fz_pixmap_components(ctx, pix);
  const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
  const unsigned char* samples = fz_pixmap_samples(ctx, pix);
  cv::Mat out;
  if (n == 3 && pw > 0 && ph > 0) {
    out.create(ph, pw, CV_8UC3);
    for (int y = 0; y < ph; ++y)
      std::memcpy(out.ptr(y), samples + y * stride, static_cast<size_t>(pw) * 3);
  }
  fz_drop_pixmap(ctx, pix);
  if (out.empty()) throw base::ProcessingError("PDFのページを描けません: " + where);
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
