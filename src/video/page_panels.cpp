/*
 * Builds the panel boxes of each page for planning. read_page_panels gathers the panels files,
 * which are either the given one or those beside the pages, and merges them. For each page it uses
 * a file entry whose size equals the page's size now, and otherwise asks a finder. PageLook reads
 * a page's pixels at most once and consults a process-wide memo, guarded by g_memo_mutex, so an
 * unchanged file is neither read nor searched again. The application's finder also keeps results
 * in finder_cache, which is saved after each run made without a custom finder.
 */
#include "video/page_panels.h"

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "base/error.h"
#include "base/image_io.h"
#include "panels/cache.h"
#include "panels/panels.h"

namespace video {

namespace fs = std::filesystem;

cv::Mat read_page_pixels(const PageSource& src) {
  // A PDF page is drawn at a fixed DPI, so its boxes are in that pixel space.
  if (const auto* pdf = std::get_if<PdfSrc>(&src)) return render_pdf_page_at(*pdf, PDF_PANELS_DPI);
  return base::read_image(std::get<std::string>(src));
}

namespace {

/// The finder's results kept across runs, per page file (panels::Cache, safe for several
/// threads); written back as the process ends.
panels::Cache& finder_cache() {
  // Function-local static: built on first use, one per process.
  static panels::Cache cache;
  return cache;
}

}  // namespace

FoundPanels find_page_panels(const PageSource& src, const cv::Mat& rgb, Direction reading) {
  const panels::Reading r =
      reading == Direction::Rtl ? panels::Reading::RightToLeft : panels::Reading::LeftToRight;
  const std::string* path = std::get_if<std::string>(&src);
  std::optional<panels::Found> found;
  // Only pages named by a plain path use the finder cache; PDF pages are searched each time this
  // is called.
  if (path) found = finder_cache().cached(*path, r);
  if (!found) {
    found = panels::find_panels(rgb, r);
    if (path) finder_cache().remember(*path, r, *found);
  }
  FoundPanels f;
  // Boxes are kept inside the page whatever the finder gives.
  const cv::Rect page(0, 0, rgb.cols, rgb.rows);
  // Each box is clipped to the page; on a 100×100 page, (-20,-20,10,10) intersects to empty and is
  // dropped.
  for (const cv::Rect& b : found->boxes)
    if (!(b & page).empty()) f.boxes.push_back(b & page);
  f.confidence = found->confidence;
  // A page whose boxes were all dropped is never confident, so it is shown whole.
  f.confident = found->confident && !f.boxes.empty();
  f.why = found->why;
  return f;
}

namespace {

/// What is known about a page file as it is now on disk: its size, and what the application's
/// finder said. Shared by every thread (the window plans while a build runs): guarded by a mutex.
struct PageMemo {
  cv::Size size;
  std::array<std::optional<FoundPanels>, 2> found;  // by reading direction
};

using MemoKey = std::tuple<std::string, int, uintmax_t, int64_t>;  // path, PDF page, bytes, time

std::mutex g_memo_mutex;
std::map<MemoKey, PageMemo> g_memo;  // guarded by g_memo_mutex

std::optional<MemoKey> memo_key(const PageSource& src) {
  const PdfSrc* pdf = std::get_if<PdfSrc>(&src);
  const std::string path = pdf ? pdf->pdf : std::get<std::string>(src);
  std::error_code ec;
  const uintmax_t bytes = fs::file_size(path, ec);
  // When the size or time cannot be read there is no key, and the page is not memoised.
  if (ec) return std::nullopt;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  // A changed size or write time gives a new key, so an edited file is not served the old entry;
  // -1 marks a file that is not a PDF.
  return MemoKey{path, pdf ? pdf->index : -1, bytes,
                 static_cast<int64_t>(time.time_since_epoch().count())};
}

/// A page's pixels read at most once per call of read_page_panels, and its memo.
class PageLook {
 public:
  explicit PageLook(const PageSource& src) : src_(src), key_(memo_key(src)) {
    if (!key_) return;
    std::lock_guard<std::mutex> lock(g_memo_mutex);
    if (auto it = g_memo.find(*key_); it != g_memo.end()) memo_ = it->second;
  }
  const cv::Mat& pixels() {
    if (rgb_.empty()) {
      rgb_ = read_page_pixels(src_);
      memo_.size = rgb_.size();
      keep();
    }
    return rgb_;
  }
  cv::Size size() {
    // A size known from the memo spares reading the pixels.
    if (memo_.size.empty()) pixels();
    return memo_.size;
  }
  FoundPanels find(const PanelFinder& finder, Direction reading) {
    // A custom finder bypasses the memo and is called every time.
    if (finder) return finder(src_, pixels(), reading);
    // Slot 0 holds right-to-left results, slot 1 left-to-right.
    std::optional<FoundPanels>& found = memo_.found[reading == Direction::Rtl ? 0 : 1];
    if (!found) {
      found = find_page_panels(src_, pixels(), reading);
      keep();
    }
    return *found;
  }

 private:
  void keep() {
    if (!key_) return;
    std::lock_guard<std::mutex> lock(g_memo_mutex);
    // Writes the whole memo back, so size and found results persist together.
    g_memo[*key_] = memo_;
  }
  const PageSource& src_;
  std::optional<MemoKey> key_;
  PageMemo memo_;
  cv::Mat rgb_;
};

std::string size_text(cv::Size s) {
  return std::to_string(s.width) + "×" + std::to_string(s.height);
}

}  // namespace

PanelsRead read_page_panels(const Options& o, const PageList& pages, const PanelFinder& finder) {
  PanelsRead r;
  std::vector<fs::path> files;
  std::error_code ec;
  if (!o.panels_file.empty()) {
    if (!fs::exists(o.panels_file, ec))
      throw base::InputError("枠のファイルが見つかりません: " + o.panels_file);
    files.push_back(o.panels_file);
  } else {
    std::set<fs::path> seen;
    for (const PageEntry& p : pages) {
      const fs::path f = panels_file_beside(p.src);
      // `seen` keeps one panels file from being read twice when several pages share a folder.
      if (seen.insert(f).second && fs::exists(fs::symlink_status(f, ec))) files.push_back(f);
    }
  }
  PanelsFile given;
  for (const fs::path& f : files) {
    given.merge(read_panels_file(f));
    r.files.push_back(f.string());
  }
  for (const PageEntry& p : pages) {
    const std::string label = page_label(p);
    PageLook look(p.src);
    PagePanels panels;
    panels.size = look.size();
    const auto entry = given.find(label);
    // The size must match exactly: an entry for 1200×1700 on a page now 1240×1754 is not used, and
    // a note is added.
    if (entry != given.end() && entry->second.size == panels.size) {
      panels.boxes = entry->second.panels;
      panels.from_file = true;
      // An empty box list in the file means the page is shown whole.
      if (panels.boxes.empty()) panels.whole_why = "枠のファイルで全体";
    } else {
      if (entry != given.end())
        r.notes.push_back("枠のファイルの「" + label + "」は大きさ（" +
                          size_text(entry->second.size) + "）が今のページ（" +
                          size_text(panels.size) + "）と違うので使わず、枠を探し直します");
      const FoundPanels found = look.find(finder, o.direction);
      if (found.confident) {
        panels.boxes = found.boxes;
      } else {
        panels.whole_why = found.why.empty() ? "コマ割りを読み取れない" : found.why;
      }
    }
    r.pages.push_back(std::move(panels));
  }
  if (!finder) finder_cache().save();
  return r;
}

PanelsFile find_panels_file(const Options& o, const PageList& pages, const PanelFinder& finder) {
  PanelsFile file;
  for (const PageEntry& p : pages) {
    PageLook look(p.src);
    const FoundPanels found = look.find(finder, o.direction);
    PanelsEntry& e = file[page_label(p)];
    e.size = look.size();
    // A page that is not confident gets no boxes but still records its confidence.
    if (found.confident) e.panels = found.boxes;
    e.found = true;
    e.confidence = found.confidence;
  }
  if (!finder) finder_cache().save();
  return file;
}

}  // namespace video
