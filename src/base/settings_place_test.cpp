#include "base/settings_place.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/files.h"

namespace base {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) {
    const auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

#if defined(__linux__)

TEST(SettingsPlace, FollowsXdgConfigHome) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  const Case cases[] = {
      {"set",
       {{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "/cfg"}},
       "/cfg/vemidrak/vemi_drak_settings.json"},
      {"unset", {{"HOME", "/home/a"}}, "/home/a/.config/vemidrak/vemi_drak_settings.json"},
      {"empty",
       {{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", ""}},
       "/home/a/.config/vemidrak/vemi_drak_settings.json"},
      {"relative is ignored",
       {{"HOME", "/home/a"}, {"XDG_CONFIG_HOME", "cfg"}},
       "/home/a/.config/vemidrak/vemi_drak_settings.json"},
      {"APPDATA plays no part",
       {{"HOME", "/home/a"}, {"APPDATA", "/appdata"}},
       "/home/a/.config/vemidrak/vemi_drak_settings.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(user_settings_file(env_of(c.env)), c.expected) << c.name;
}

TEST(SettingsPlace, PrepareCreatesTheFolder) {
  TempDir home;
  const auto env = env_of({{"HOME", home.path().string()}});
  const fs::path file = prepare_settings_file(env);
  EXPECT_EQ(file, home.path() / ".config/vemidrak/vemi_drak_settings.json");
  EXPECT_TRUE(fs::is_directory(file.parent_path()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(home.path() / "Tavrinex"));
}

TEST(SettingsPlace, FormerFileIsMovedOnceAndItsEmptyFolderRemoved) {
  TempDir home, config;
  const auto env = env_of({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", config.path()}});
  const fs::path former = home.path() / "Tavrinex" / SETTINGS_FILE_NAME;
  fs::create_directories(former.parent_path());
  write_file_atomic(former, "{\"count\": \"12\"}");

  const fs::path file = prepare_settings_file(env);
  EXPECT_EQ(file, config.path() / "vemidrak" / SETTINGS_FILE_NAME);
  EXPECT_EQ(read_file(file), "{\"count\": \"12\"}");
  EXPECT_FALSE(fs::exists(home.path() / "Tavrinex")) << "the emptied folder stays behind";

  // A file that turns up in the old place later (an older version run again) is left alone:
  // the new place already has the settings.
  fs::create_directories(former.parent_path());
  write_file_atomic(former, "{\"count\": \"99\"}");
  EXPECT_EQ(prepare_settings_file(env), file);
  EXPECT_EQ(read_file(file), "{\"count\": \"12\"}");
  EXPECT_EQ(read_file(former), "{\"count\": \"99\"}");
}

TEST(SettingsPlace, FormerFolderWithOtherFilesStays) {
  TempDir home;
  const auto env = env_of({{"HOME", home.path().string()}});
  const fs::path dir = home.path() / "Tavrinex";
  fs::create_directories(dir);
  write_file_atomic(dir / SETTINGS_FILE_NAME, "{}");
  write_file_atomic(dir / "notes.txt", "mine");

  const fs::path file = prepare_settings_file(env);
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_FALSE(fs::exists(dir / SETTINGS_FILE_NAME));
  EXPECT_EQ(read_file(dir / "notes.txt"), "mine");
}

// A config folder that cannot be made (here: a file stands where a folder should be, which
// holds even for root) is no error: the path is returned and nothing is written. A file from
// the former place then stays there and is used there.
TEST(SettingsPlace, UnwritableConfigFolderIsSilent) {
  TempDir home;
  const fs::path blocker = home.path() / "not-a-folder";
  write_file_atomic(blocker, "x");
  const auto env = env_of({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", blocker}});

  fs::path file;
  ASSERT_NO_THROW(file = prepare_settings_file(env));
  EXPECT_EQ(file, blocker / "vemidrak" / SETTINGS_FILE_NAME);
  EXPECT_THROW(write_file_atomic(file, "{}"), std::exception)
      << "the caller's write fails, not this";

  const fs::path former = home.path() / "Tavrinex" / SETTINGS_FILE_NAME;
  fs::create_directories(former.parent_path());
  write_file_atomic(former, "{\"count\": \"7\"}");
  ASSERT_NO_THROW(file = prepare_settings_file(env));
  EXPECT_EQ(file, former);
  EXPECT_EQ(read_file(former), "{\"count\": \"7\"}");
}

#endif  // __linux__

}  // namespace
}  // namespace base
