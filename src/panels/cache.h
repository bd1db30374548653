#pragma once
/// Found panels kept across runs, per page file: a page is looked at once while it stays as it
/// is. The cache is one small JSON file, "$XDG_CACHE_HOME/vemidrak/panels_cache.json"
/// ("~/.cache/vemidrak/" when XDG_CACHE_HOME is unset, empty or relative). An entry's key is the
/// page's path, size and modification time, the reading direction and FINDER_VERSION, so a
/// changed page or a newer finder is looked at afresh. A missing or damaged cache file reads as
/// empty; a cache that cannot be written is simply not kept: neither is ever an error.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/settings_place.h"
#include "panels/panels.h"

namespace panels {

inline constexpr const char* CACHE_FILE_NAME = "panels_cache.json";
/// Entries kept; the ones remembered longest ago go first.
inline constexpr size_t MAX_CACHE_ENTRIES = 5000;

/// The cache file for this user (computed only; nothing is created).
std::filesystem::path cache_file(const base::EnvLookup& env = base::process_env);

/// Safe for use from several threads at once (one mutex guards the entries).
class Cache {
 public:
  /// Reads `file` now; the destructor writes it back when something was remembered. At most
  /// `max_entries` are written.
  explicit Cache(std::filesystem::path file = cache_file(), size_t max_entries = MAX_CACHE_ENTRIES);
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  /// What was found for the page as it is now on disk (path, size and time unchanged), if known.
  std::optional<Found> cached(const std::filesystem::path& page, Reading reading) const;
  /// Keeps what was found for the page as it is now on disk (a page that cannot be examined
  /// is not kept).
  void remember(const std::filesystem::path& page, Reading reading, const Found& found);
  /// Writes the entries atomically (creating the folder) when something changed; a failure is
  /// ignored.
  void save();

  struct Key {
    std::string path;
    uint64_t size = 0;
    int64_t mtime = 0;  // nanoseconds of the file clock
    Reading reading = Reading::RightToLeft;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    Found found;
    uint64_t stamp = 0;  // when it was remembered, to drop the oldest
  };

 private:
  std::filesystem::path file_;
  size_t max_entries_;
  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;  // guarded by mutex_
  uint64_t next_stamp_ = 0;       // guarded by mutex_
  bool dirty_ = false;            // guarded by mutex_
};

/// The panels of a page file: from the cache when it knows the file as it is now, else read
/// (base::read_image, so in the picture's own upright pixels), found and remembered. Throws
/// ProcessingError when the file cannot be read.
Found panels_of_file(const std::filesystem::path& page, Reading reading, Cache& cache);

}  // namespace panels
