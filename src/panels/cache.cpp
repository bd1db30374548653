/*
 * Keeps find_panels results across runs in one JSON file, keyed by a page's normalized absolute
 * path, size, modification time and reading direction. The constructor loads the file only when
 * its "finder" number equals FINDER_VERSION, and drops each entry that fails to parse or validate.
 * cached and remember then share the map under the mutex, and remember gives every new entry the
 * next stamp. save writes the newest max_entries entries, and the destructor calls it.
 * panels_of_file looks a page up first and otherwise finds its panels and remembers them.
 */
#include "panels/cache.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"

namespace panels {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* reading_name(Reading r) { return r == Reading::RightToLeft ? "rtl" : "ltr"; }

// The key of the page as it is on disk now; none when it cannot be examined.
std::optional<Cache::Key> key_of(const fs::path& page, Reading reading) {
  std::error_code ec;
  // Normalizing lets "dir/./P001.jpg" and "dir/P001.jpg" share one key; any filesystem error
  // yields no key, so such a page is neither looked up nor kept.
  const fs::path full = fs::absolute(page, ec).lexically_normal();
  if (ec) return std::nullopt;
  const uint64_t size = fs::file_size(full, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type time = fs::last_write_time(full, ec);
  if (ec) return std::nullopt;
  // The time is in nanoseconds of the file clock, so a rewrite of the same size but at another
  // time misses the cache.
  return Cache::Key{
      full.string(), size,
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count(),
      reading};
}

json entry_json(const Cache::Key& key, const Cache::Entry& e) {
  json boxes = json::array();
  for (const cv::Rect& b : e.found.boxes) boxes.push_back({b.x, b.y, b.width, b.height});
  return {{"path", key.path},
          {"size", key.size},
          {"mtime", key.mtime},
          {"reading", reading_name(key.reading)},
          {"page", {e.found.page.width, e.found.page.height}},
          {"boxes", boxes},
          {"confidence", e.found.confidence},
          {"confident", e.found.confident},
          {"why", e.found.why},
          {"stamp", e.stamp}};
}

// One entry of the file; none when it is not one (or throws json::exception).
std::optional<std::pair<Cache::Key, Cache::Entry>> entry_from(const json& j) {
  // at() and get() throw json::exception on a missing field or wrong type, which the constructor
  // catches; the reading set here is overwritten below.
  Cache::Key key{j.at("path").get<std::string>(), j.at("size").get<uint64_t>(),
                 j.at("mtime").get<int64_t>(), Reading::RightToLeft};
  const std::string reading = j.at("reading").get<std::string>();
  if (reading != "rtl" && reading != "ltr") return std::nullopt;
  key.reading = reading == "rtl" ? Reading::RightToLeft : Reading::LeftToRight;
  Cache::Entry e;
  e.found.page = {j.at("page").at(0).get<int>(), j.at("page").at(1).get<int>()};
  for (const json& b : j.at("boxes"))
    e.found.boxes.emplace_back(b.at(0).get<int>(), b.at(1).get<int>(), b.at(2).get<int>(),
                               b.at(3).get<int>());
  e.found.confidence = j.at("confidence").get<double>();
  e.found.confident = j.at("confident").get<bool>();
  e.found.why = j.at("why").get<std::string>();
  e.stamp = j.at("stamp").get<uint64_t>();
  // What find_panels could have given: boxes inside the page, and only when confident.
  const cv::Rect page(0, 0, e.found.page.width, e.found.page.height);
  // Only two shapes are accepted: confident with at least one box, or not confident with none.
  if (e.found.boxes.empty() == e.found.confident) return std::nullopt;
  for (const cv::Rect& b : e.found.boxes) {
    // A box reaching past the page fails: on a 600×848 page, box (500,20,200,400) intersects to
    // width 100 and differs from itself.
    if (b.empty() || (b & page) != b) return std::nullopt;
  }
  return std::pair(std::move(key), std::move(e));
}

}  // namespace

fs::path cache_file(const base::EnvLookup& env) {
  fs::path dir = env("XDG_CACHE_HOME");
  if (!dir.is_absolute()) {
    const std::string home = env("HOME");
    dir = (home.empty() ? fs::path(".") : fs::path(home)) / ".cache";
  }
  return dir / "vemidrak" / CACHE_FILE_NAME;
}

Cache::Cache(fs::path file, size_t max_entries)
    : file_(std::move(file)), max_entries_(max_entries) {
  std::string text;
  try {
    text = base::read_file(file_);
  } catch (const base::UserError&) {
    return;  // no cache yet, or one that cannot be read: start empty
  }
  // With exceptions off, bad JSON becomes a discarded value instead of throwing.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;
  const auto finder = doc.find("finder");
  if (finder == doc.end() || !finder->is_number_integer() || *finder != FINDER_VERSION) return;
  const auto list = doc.find("entries");
  if (list == doc.end() || !list->is_array()) return;
  for (const json& j : *list) {
    try {
      auto read = entry_from(j);
      if (!read) continue;
      auto& [key, entry] = *read;
      // Keeps new stamps above every loaded one: stamps 4 and 9 give next_stamp_ 10.
      next_stamp_ = std::max(next_stamp_, entry.stamp + 1);
      // When the file repeats a key, the later entry wins.
      entries_.insert_or_assign(std::move(key), std::move(entry));
    } catch (const json::exception&) {
      // a damaged entry is left out
    }
  }
}

Cache::~Cache() {
  try {
    // Nothing may escape a destructor, hence the catch-all.
    save();
  } catch (...) {
    // a cache that cannot be kept costs only a second look at the pages
  }
}

std::optional<Found> Cache::cached(const fs::path& page, Reading reading) const {
  const std::optional<Key> key = key_of(page, reading);
  if (!key) return std::nullopt;
  // key_of touches the disk before the lock is taken, keeping the critical section short.
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(*key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.found;
}

void Cache::remember(const fs::path& page, Reading reading, const Found& found) {
  const std::optional<Key> key = key_of(page, reading);
  if (!key) return;
  const std::lock_guard lock(mutex_);
  // An older entry of the same file (it has changed since) is of no more use.
  std::erase_if(entries_, [&](const auto& kv) {
    return kv.first.path == key->path && kv.first.reading == reading;
  });
  entries_[*key] = Entry{found, next_stamp_++};
  dirty_ = true;
}

void Cache::save() {
  const std::lock_guard lock(mutex_);
  if (!dirty_) return;
  std::vector<std::pair<const Key*, const Entry*>> order;
  for (const auto& [k, e] : entries_) order.emplace_back(&k, &e);
  // Newest first, so the resize drops the oldest: stamps 0 to 4 with a limit of 3 keep 4, 3 and 2.
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.second->stamp > b.second->stamp; });
  if (order.size() > max_entries_) order.resize(max_entries_);
  json list = json::array();
  // Written oldest first; on reading, each entry keeps its stored stamp.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    list.push_back(entry_json(*it->first, *it->second));
  const json doc = {{"finder", FINDER_VERSION}, {"entries", std::move(list)}};
  try {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // Invalid UTF-8 in a path or reason is replaced rather than thrown.
    base::write_file_atomic(file_, doc.dump(-1, ' ', false, json::error_handler_t::replace));
    // Cleared only after a successful write, so a failed save is retried by the next call.
    dirty_ = false;
  } catch (const base::UserError&) {
    // not kept: the pages are simply looked at again next time
  }
}

Found panels_of_file(const fs::path& page, Reading reading, Cache& cache) {
  if (std::optional<Found> known = cache.cached(page, reading)) return *std::move(known);
  // read_image may throw; then nothing is remembered.
  Found found = find_panels(base::read_image(page), reading);
  cache.remember(page, reading, found);
  return found;
}

}  // namespace panels
