// The window opened with sources ("open with" from the file manager), under the private X
// server that window_test.cpp starts for this program.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/files.h"
#include "gui/app.h"
#include "gui/window_testing.h"

namespace gui {
namespace {

namespace fs = std::filesystem;

// The settings file of a user who last used a PDF and another folder, with a page count.
constexpr const char* SAVED = R"({"folder": "/old/pages", "use_dir": false, "use_pdf": true,
  "pdf": "/old/book.pdf", "sel": "count", "count": "12"})";

TEST(OpenWith, GivenSourcesAreChosenAndOnOverTheSettingsFile) {
  const struct {
    const char* name;
    std::string folder, pdf;
    const char *want_folder, *want_use_dir, *want_pdf, *want_use_pdf;
  } cases[] = {
      {"folder", "/new/pages", "", "/new/pages", "1", "/old/book.pdf", "0"},
      {"pdf", "", "/new/book.pdf", "/old/pages", "0", "/new/book.pdf", "1"},
      {"both", "/new/pages", "/new/book.pdf", "/new/pages", "1", "/new/book.pdf", "1"},
      {"none: the file as it was", "", "", "/old/pages", "0", "/old/book.pdf", "1"},
  };
  for (const auto& c : cases) {
    base::TempDir dir;
    const fs::path settings = dir.path() / "s.json";
    base::write_file_atomic(settings, SAVED);
    auto ip = std::make_unique<tk::Interp>();
    AppConfig config;
    config.settings_file = settings;
    config.open_folder = c.folder;
    config.open_pdf = c.pdf;
    auto app = std::make_unique<App>(*ip, config);
    testing::pump(*ip, 30);
    testing::Driver window(*ip, *app);
    const auto get = [&](const char* key) { return window.get(key); };
    EXPECT_EQ(get("folder"), c.want_folder) << c.name;
    EXPECT_EQ(get("use_dir"), c.want_use_dir) << c.name;
    EXPECT_EQ(get("pdf"), c.want_pdf) << c.name;
    EXPECT_EQ(get("use_pdf"), c.want_use_pdf) << c.name;
    EXPECT_EQ(get("count"), "12") << c.name << ": the rest of the file still applies";
    EXPECT_EQ(get("sel"), "count") << c.name;
    app.reset();
  }
}

// A path given that is neither a folder nor a PDF (`vemidrak /no/such/folder`): the window
// says so where the user looks, and the sources stay those of the settings file.
TEST(OpenWith, APathItCannotOpenIsSaidInTheWindow) {
  base::TempDir dir;
  const fs::path settings = dir.path() / "s.json";
  base::write_file_atomic(settings, SAVED);
  auto ip = std::make_unique<tk::Interp>();
  AppConfig config;
  config.settings_file = settings;
  config.unopened = {"/no/such/folder"};
  auto app = std::make_unique<App>(*ip, config);
  testing::pump(*ip, 400);
  testing::Driver window(*ip, *app);
  const std::string status = window.text(Name::Status);
  EXPECT_NE(status.find("/no/such/folder"), std::string::npos) << status;
  EXPECT_NE(status.find("開きませんでした"), std::string::npos) << status;
  EXPECT_EQ(window.get("pdf"), "/old/book.pdf");
  EXPECT_EQ(window.get("use_pdf"), "1");
  app.reset();
}

}  // namespace
}  // namespace gui
