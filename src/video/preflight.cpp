#include "video/preflight.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "base/image_io.h"
#include "base/text.h"
#include "engine/card.h"
#include "engine/phone.h"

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
  fs::path dir = out.parent_path();
  if (dir.empty()) dir = ".";
  if (!fs::is_directory(dir, ec))
    throw ProcessingError("出力先のフォルダがありません: " + dir.string());
  // Whether a file can be made there is learnt by making one: permissions alone do not tell
  // (a read-only disk, a full one, rights granted by the system's own rules).
  std::string probe = (dir / ".vemidrak_probe_XXXXXX").string();
  const int fd = mkstemp(probe.data());
  if (fd < 0) throw ProcessingError("出力先のフォルダに書き込めません: " + dir.string());
  close(fd);
  unlink(probe.c_str());
}

namespace {

std::string percent(double v, int) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::vector<std::string> card_warnings(const Options& o) {
  struct Card {
    const char* name;
    const std::string& text;
    const std::string& url;
  };
  std::vector<Card> cards;
  if (o.intro.on && o.intro.kind == CardKind::Text)
    cards.push_back({"冒頭カード", o.intro.text, o.intro.url});
  if (o.outro.on && o.outro.kind == CardKind::Text)
    cards.push_back({"ラストカード", o.outro.text, o.outro.url});
  std::vector<std::string> out;
  if (cards.empty()) return out;

  // Cards are made at the render size: the phone's screen when the phone frame is on.
  int W = o.width - o.width % 2, H = o.height - o.height % 2;
  if (o.phone_frame && W > 0 && H > 0) {
    const auto phone = engine::phone_layout(W, H, o.phone_outside);
    W = phone->sw;
    H = phone->sh;
  }
  std::string text_all;
  for (const Card& c : cards) {
    text_all += c.text;
    if (o.card_size <= 0) continue;
    const engine::CardTextFit fit = engine::card_text_fit(
        c.text, W, H, o.card_font, o.card_font_index, o.card_size, o.card_vertical, c.url);
    if (fit.reduced_from > 0)
      out.push_back(std::string(c.name) + "の文字は指定の大きさ（" + percent(o.card_size, 1) +
                    "%）では入りきらないため、" + percent(100.0 * fit.size / H, 1) +
                    "% に縮めます");
  }
  const std::string miss = engine::missing_glyphs(text_all, o.card_font, o.card_font_index);
  if (!miss.empty())
    out.push_back("このフォントでは「" + miss +
                  "」を表示できません（□になります）。別のフォントを選んでください");
  return out;
}

}  // namespace video
