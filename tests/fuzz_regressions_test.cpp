// Replays every seed of fuzz/corpus/<name> and every input kept in fuzz/regressions/<name> (inputs
// that once made a reader crash, hang or misbehave) through the same checks the fuzz targets make,
// in the normal build. A reader may refuse an input with a user error; nothing else may happen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

const fs::path FUZZ_DIR = fs::path(VEMIDRAK_SOURCE_DIR) / "fuzz";

const fuzz::NamedTarget* target_named(const std::string& name) {
  for (const auto& t : fuzz::TARGETS)
    if (name == t.name) return &t;
  return nullptr;
}

// Runs each file under `folder`/<target name>/; returns how many ran.
int replay(const fs::path& folder) {
  int count = 0;
  for (const auto& dir : fs::directory_iterator(folder)) {
    const std::string name = dir.path().filename().string();
    const fuzz::NamedTarget* target = target_named(name);
    EXPECT_NE(target, nullptr) << "no fuzz target for folder " << dir.path();
    if (!target) continue;
    for (const auto& file : fs::directory_iterator(dir.path())) {
      const std::string bytes = base::read_file(file.path());
      try {
        target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      } catch (const std::exception& e) {
        ADD_FAILURE() << file.path() << ": " << e.what();
      }
      ++count;
    }
  }
  return count;
}

TEST(FuzzRegressions, SeedCorpusPassesEveryTarget) {
  EXPECT_GT(replay(FUZZ_DIR / "corpus"), 0);
  for (const auto& t : fuzz::TARGETS)
    EXPECT_TRUE(fs::is_directory(FUZZ_DIR / "corpus" / t.name)) << "no seeds for " << t.name;
}

TEST(FuzzRegressions, FoundInputsStayFixed) {
  if (!fs::is_directory(FUZZ_DIR / "regressions")) GTEST_SKIP() << "no regressions kept";
  replay(FUZZ_DIR / "regressions");
}

}  // namespace
