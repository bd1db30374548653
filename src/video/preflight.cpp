#include "video/preflight.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "base/image_io.h"
#include "base/output_path.h"
#include "base/text.h"

namespace video {

namespace fs = std::filesystem;
using base::ProcessingError;

std::vector<std::string> image_files_of(const PageList& pages,
                                        const std::vector<std::string>& card_images) {
  std::vector<std::string> files;
  for (const PageEntry& p : pages)
    if (const auto* path = std::get_if<std::string>(&p.src)) files.push_back(*path);
  for (const std::string& c : card_images)
    if (!c.empty()) files.push_back(c);
  return files;
}

void check_page_files(const std::vector<std::string>& files, const std::atomic<bool>* cancel) {
  constexpr size_t NONE = std::numeric_limits<size_t>::max();
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_bad{NONE};  // the earliest broken file found so far
  std::mutex mu;
  std::vector<std::exception_ptr> errors(files.size());  // guarded by mu

  const auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      // Files after a broken one need no look: the earliest broken file is reported.
      if (i >= files.size() || i > first_bad.load()) return;
      if (cancel && cancel->load()) return;
      try {
        base::check_image_file(files[i]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mu);
        errors[i] = std::current_exception();
        size_t seen = first_bad.load();
        while (i < seen && !first_bad.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  const size_t n =
      std::min<size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (size_t k = 1; k < n; ++k) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  if (cancel && cancel->load()) throw base::Cancelled();
  if (first_bad.load() != NONE) {
    try {
      std::rethrow_exception(errors[first_bad.load()]);
    } catch (const base::UserError&) {
      throw;
    } catch (const fs::filesystem_error& e) {
      throw ProcessingError("画像を読み込めません: " + e.path1().filename().string());
    } catch (const std::exception& e) {
      throw ProcessingError("画像を読み込めません: " +
                            fs::path(files[first_bad]).filename().string());
    }
  }
}

void check_output_path(const std::string& out_path) {
  const fs::path out(out_path);
  std::error_code ec;
  if (fs::is_directory(out, ec))
    throw ProcessingError("出力先がフォルダです。ファイル名（.mp4）を指定してください: " +
                          out_path);
  const std::string ext = base::ascii_lower(out.extension().string());
  if (ext != ".mp4")
    throw ProcessingError("出力ファイルの拡張子は .mp4 にしてください: " + out_path);
  base::check_output_path(out);
}

}  // namespace video
