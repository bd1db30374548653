#include "panels/cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/files.h"
#include "base/image_io.h"
#include "panels/fixtures.h"

namespace panels {
namespace {

namespace fs = std::filesystem;

base::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

Found sample_found() {
  Found f;
  f.boxes = {{10, 20, 300, 400}, {320, 20, 200, 400}};
  f.confidence = 0.8125;
  f.confident = true;
  f.page = {600, 848};
  return f;
}

void expect_same(const Found& a, const Found& b) {
  EXPECT_EQ(a.boxes, b.boxes);
  EXPECT_DOUBLE_EQ(a.confidence, b.confidence);
  EXPECT_EQ(a.confident, b.confident);
  EXPECT_EQ(a.why, b.why);
  EXPECT_EQ(a.page, b.page);
}

TEST(PanelsCache, FileFollowsXdgCacheHome) {
  EXPECT_EQ(cache_file(env_of({{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/u"}})),
            fs::path("/x/cache/vemidrak/panels_cache.json"));
  for (const char* unusable : {"", "relative/cache"}) {
    EXPECT_EQ(cache_file(env_of({{"XDG_CACHE_HOME", unusable}, {"HOME", "/home/u"}})),
              fs::path("/home/u/.cache/vemidrak/panels_cache.json"))
        << unusable;
  }
  EXPECT_EQ(cache_file(env_of({{"HOME", "/home/u"}})),
            fs::path("/home/u/.cache/vemidrak/panels_cache.json"));
}

// Kept across runs under the page's path, size and time and the reading direction; a page
// that changed, another direction or another file is not known.
TEST(PanelsCache, RemembersAcrossRunsUntilThePageChanges) {
  const base::TempDir dir;
  const fs::path file = dir.path() / "cache" / "vemidrak" / CACHE_FILE_NAME;
  const fs::path page = dir.path() / "P001.jpg";
  const fs::path other = dir.path() / "P002.jpg";
  base::write_file_atomic(page, "page one");
  base::write_file_atomic(other, "page two");
  Found declined;
  declined.why = "枠の境目が見つかりません";
  declined.confidence = 0.125;
  declined.page = {100, 141};
  {
    Cache cache(file);
    EXPECT_FALSE(cache.cached(page, Reading::RightToLeft));
    cache.remember(page, Reading::RightToLeft, sample_found());
    cache.remember(other, Reading::LeftToRight, declined);
  }  // written when the cache goes
  ASSERT_TRUE(fs::exists(file));
  {
    const Cache cache(file);
    const std::optional<Found> known = cache.cached(page, Reading::RightToLeft);
    ASSERT_TRUE(known);
    expect_same(*known, sample_found());
    // The same file through another spelling of its path.
    EXPECT_TRUE(cache.cached(dir.path() / "." / "P001.jpg", Reading::RightToLeft));
    const std::optional<Found> no = cache.cached(other, Reading::LeftToRight);
    ASSERT_TRUE(no);
    expect_same(*no, declined);
    EXPECT_FALSE(cache.cached(page, Reading::LeftToRight));
    EXPECT_FALSE(cache.cached(other, Reading::RightToLeft));
    EXPECT_FALSE(cache.cached(dir.path() / "P003.jpg", Reading::RightToLeft));
  }
  // Another size, then the same size at another time: looked at afresh.
  base::write_file_atomic(page, "page one, redrawn");
  EXPECT_FALSE(Cache(file).cached(page, Reading::RightToLeft));
  fs::last_write_time(other, fs::last_write_time(other) + std::chrono::seconds(3));
  EXPECT_FALSE(Cache(file).cached(other, Reading::LeftToRight));
}

// A damaged cache file reads as empty (or keeps its sound entries) and is replaced by a sound
// one; nothing throws.
TEST(PanelsCache, DamagedFileIsIgnored) {
  const base::TempDir dir;
  const fs::path file = dir.path() / CACHE_FILE_NAME;
  const fs::path page = dir.path() / "P001.png";
  base::write_file_atomic(page, "page");
  std::string good;
  {
    Cache cache(file);
    cache.remember(page, Reading::RightToLeft, sample_found());
  }
  good = base::read_file(file);
  const std::string entry = good.substr(good.find("[{") + 1, good.rfind("}]") - good.find("[{"));
  const std::map<std::string, bool> cases{
      {"", false},
      {"{", false},
      {"[]", false},
      {"\x89PNG\r\n\x1a\n\0\0garbage", false},
      {"{\"finder\": 1, \"entries\": 7}", false},
      {"{\"finder\": 999, \"entries\": [" + entry + "]}", false},
      {"{\"finder\": 1, \"entries\": [{\"path\": 3}, " + entry + ", [1, 2]]}", true},
      {"{\"finder\": 1, \"entries\": [{\"path\": \"x\", \"size\": -4}, " + entry + "]}", true},
      {good.substr(0, good.size() / 2), false},
  };
  for (const auto& [text, kept] : cases) {
    base::write_file_atomic(file, text);
    {
      Cache cache(file);
      EXPECT_EQ(cache.cached(page, Reading::RightToLeft).has_value(), kept) << text;
      cache.remember(page, Reading::LeftToRight, sample_found());
    }
    EXPECT_TRUE(Cache(file).cached(page, Reading::LeftToRight)) << text;
  }
  // A folder where the file should be, and a file where its folder should be: not kept.
  fs::create_directories(dir.path() / "folder.json");
  {
    Cache cache(dir.path() / "folder.json");
    cache.remember(page, Reading::RightToLeft, sample_found());
    EXPECT_NO_THROW(cache.save());
  }
  {
    Cache cache(page / "cache.json");
    cache.remember(page, Reading::RightToLeft, sample_found());
    EXPECT_NO_THROW(cache.save());
  }
}

// The file keeps the most recently remembered entries only.
TEST(PanelsCache, KeepsTheNewestEntries) {
  const base::TempDir dir;
  const fs::path file = dir.path() / CACHE_FILE_NAME;
  std::vector<fs::path> pages;
  for (int i = 0; i < 5; ++i) {
    pages.push_back(dir.path() / ("P00" + std::to_string(i) + ".jpg"));
    base::write_file_atomic(pages.back(), "page");
  }
  {
    Cache cache(file, 3);
    for (const fs::path& p : pages) cache.remember(p, Reading::RightToLeft, sample_found());
  }
  {
    // Read back, one more remembered: the oldest of the kept three goes next.
    Cache cache(file, 3);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(cache.cached(pages[i], Reading::RightToLeft).has_value(), i >= 2) << i;
    cache.remember(pages[0], Reading::RightToLeft, sample_found());
  }
  const Cache cache(file, 3);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(cache.cached(pages[i], Reading::RightToLeft).has_value(), i == 0 || i >= 3) << i;
}

// A page file is found once; afterwards the cache answers (a stand-in entry proves it) until
// the file changes.
TEST(PanelsCache, PanelsOfFileUsesTheCache) {
  const base::TempDir dir;
  const fs::path file = cache_file(env_of({{"XDG_CACHE_HOME", dir.path().string()}}));
  const fs::path page = dir.path() / "P001.png";
  const fixtures::Page drawn = fixtures::pages({600, 848})[0];
  base::write_image(page, drawn.rgb);
  {
    Cache cache(file);
    const Found f = panels_of_file(page, Reading::RightToLeft, cache);
    EXPECT_TRUE(f.confident) << f.why;
    EXPECT_EQ(f.boxes, find_panels(drawn.rgb, Reading::RightToLeft).boxes);
  }
  {
    Cache cache(file);
    ASSERT_TRUE(cache.cached(page, Reading::RightToLeft));
    cache.remember(page, Reading::RightToLeft, sample_found());
    expect_same(panels_of_file(page, Reading::RightToLeft, cache), sample_found());
    base::write_image(page, fixtures::pages({600, 848})[9].rgb);  // now the splash page
    const Found f = panels_of_file(page, Reading::RightToLeft, cache);
    EXPECT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.page, cv::Size(600, 848));
  }
}

// Remembering and looking up from several threads at once (run under the thread sanitizer).
TEST(PanelsCache, SharedBetweenThreads) {
  const base::TempDir dir;
  std::vector<fs::path> pages;
  for (int i = 0; i < 8; ++i) {
    pages.push_back(dir.path() / ("P00" + std::to_string(i) + ".jpg"));
    base::write_file_atomic(pages.back(), "page");
  }
  Cache cache(dir.path() / CACHE_FILE_NAME);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const fs::path& p = pages[(t + round) % pages.size()];
        cache.remember(p, Reading::RightToLeft, sample_found());
        EXPECT_TRUE(cache.cached(p, Reading::RightToLeft));
        if (round % 7 == 0) cache.save();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  cache.save();
  const Cache again(dir.path() / CACHE_FILE_NAME);
  for (const fs::path& p : pages) EXPECT_TRUE(again.cached(p, Reading::RightToLeft));
}

}  // namespace
}  // namespace panels
