#include "video/plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/media.h"
#include "tests/support/pdf_maker.h"

namespace video {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> labels(const PageList& pages) {
  std::vector<std::string> out;
  for (const PageEntry& p : pages) out.push_back(page_label(p));
  return out;
}

// A folder of three pages and a file named like a fourth that is not used, an empty folder, a
// two-page PDF, and a narration timeline that reads pages 1, 2 and 5.
struct Material {
  base::TempDir dir;
  fs::path pages = dir.path() / "pages", empty = dir.path() / "empty", pdf = dir.path() / "b.pdf",
           voice = dir.path() / "v_timeline.json";
  Material() {
    fs::create_directories(pages);
    fs::create_directories(empty);
    testing_support::write_pages(pages, 3, 120, 160);
    std::ofstream(pages / "P004.webp") << "not a page";
    testing_support::write_pdf(pdf, {{100, 140}, {100, 140}});
    std::ofstream(voice) << R"({"duration": 9, "audio": "v.wav", "pages": [
        {"page": 1, "start": 0}, {"page": 2, "start": 3}, {"page": 5, "start": 6}]})";
  }
};

const std::string SKIPPED_NOTE =
    "ページとして使わないファイルがあります（ページ画像は P001.jpg のような jpg / jpeg / png "
    "です）: P004.webp";

// Every front end plans through plan(): which sources it reads, the pages it chooses, the notes,
// the errors it stops with, and the job as built.
TEST(Plan, SourcesPagesNotesAndErrors) {
  const Material m;
  const std::string folder = m.pages.string(), pdf = m.pdf.string();
  struct Case {
    const char* name;
    std::vector<SourceRead> sources;
    std::function<void(Options&)> change;
    std::vector<std::string> pages;
    std::vector<std::string> notes;
    std::string error = "";  ///< what the plan throws, "" when it plans
    base::ErrorKind kind = base::ErrorKind::Input;
    bool choice = false;  ///< the error is a ChoiceError
  };
  const auto none = [](Options&) {};
  const Case cases[] = {
      {"folder only", {read_folder(folder)}, none, {"P001", "P002", "P003"}, {SKIPPED_NOTE}},
      {"PDF only", {read_pdf(pdf)}, none, {"PDF p.1", "PDF p.2"}, {}},
      {"both, alternately, as many as the smaller",
       {read_folder(folder), read_pdf(pdf)},
       none,
       {"P001", "PDF p.1", "P003", "PDF p.2"},
       {SKIPPED_NOTE, "少ない方（2枚）に合わせて選びます"}},
      {"an empty folder beside a PDF is passed over",
       {read_folder(m.empty.string()), read_pdf(pdf)},
       none,
       {"PDF p.1", "PDF p.2"},
       {}},
      {"the narration decides the pages",
       {read_folder(folder)},
       [&](Options& o) { o.voice_json = m.voice.string(); },
       {"P001", "P002", "P003"},  // P003 between narrated pages: a silent still page
       {SKIPPED_NOTE, "音声にあるが画像が無いページは使いません（1ページ: P005）",
        "扉・声の無いページ 1枚を、音のない静止ページ（各 1秒）として入れます"}},
      {"safe area without a platform: set aside, with a note",
       {read_folder(folder)},
       [](Options& o) { o.safe_area = true; },
       {"P001", "P002", "P003"},
       {SKIPPED_NOTE, SAFE_AREA_WITHOUT_PLATFORM}},
      {"safe area with a platform",
       {read_folder(folder)},
       [](Options& o) {
         o.safe_area = true;
         o.platform = Platform::TikTok;
       },
       {"P001", "P002", "P003"},
       {SKIPPED_NOTE}},
      {"a platform without the safe area: its interface covers the pages, and the note says so",
       {read_folder(folder)},
       [](Options& o) { o.platform = Platform::Reels; },
       {"P001", "P002", "P003"},
       {SKIPPED_NOTE, covered_by_platform("Instagram リール")}},
      {"a platform with the phone frame: the phone's own layout, no note",
       {read_folder(folder)},
       [](Options& o) {
         o.platform = Platform::Reels;
         o.phone_frame = true;
       },
       {"P001", "P002", "P003"},
       {SKIPPED_NOTE}},
      {"a folder that is not there",
       {read_folder((m.dir.path() / "gone").string())},
       none,
       {},
       {},
       std::string(FOLDER_MISSING) + ": " + (m.dir.path() / "gone").string()},
      {"a PDF given as the folder",
       {read_folder(pdf)},
       none,
       {},
       {},
       no_pages_in_folder(pdf, "--pdf")},
      {"a folder without pages and nothing else",
       {read_folder(m.empty.string())},
       none,
       {},
       {},
       no_pages_in_folder(m.empty.string(), "--pdf"),
       base::ErrorKind::Processing},
      {"a PDF that is not there",
       {read_folder(folder), read_pdf((m.dir.path() / "gone.pdf").string())},
       none,
       {},
       {},
       std::string(PDF_MISSING) + ": " + (m.dir.path() / "gone.pdf").string(),
       base::ErrorKind::Processing},
      {"no source", {}, none, {}, {}, NO_PAGES_MESSAGE, base::ErrorKind::Processing},
      {"a timeline that cannot be read is a broken file",
       {read_folder(folder)},
       [&](Options& o) { o.voice_json = (m.dir.path() / "none_timeline.json").string(); },
       {},
       {},
       "音声の時間割（JSON）が見つかりません: " + (m.dir.path() / "none_timeline.json").string()},
      {"a narration range the sources lack is a wrong choice",
       {read_folder(folder)},
       [&](Options& o) {
         o.voice_json = m.voice.string();
         o.voice_from = 5;
         o.voice_to = 5;
       },
       {},
       {},
       "音声と画像の両方にあるページがありません",
       base::ErrorKind::Input,
       true},
  };
  for (const Case& c : cases) {
    Options o;
    o.width = 180;
    o.height = 320;
    o.fps = 10;
    c.change(o);
    if (!c.error.empty()) {
      try {
        plan(c.sources, o, CheckDepth::Plan);
        ADD_FAILURE() << c.name << ": planned";
      } catch (const base::UserError& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << c.name;
        EXPECT_EQ(e.kind(), c.kind) << c.name;
        EXPECT_EQ(dynamic_cast<const ChoiceError*>(&e) != nullptr, c.choice) << c.name;
      }
      continue;
    }
    const JobPlan p = plan(c.sources, o, CheckDepth::Plan);
    EXPECT_EQ(labels(p.pages), c.pages) << c.name;
    EXPECT_EQ(p.notes, c.notes) << c.name;
    EXPECT_EQ(p.options.safe_area, o.safe_area && o.platform != Platform::NotSet) << c.name;
    // The check and the frames are of the pages chosen.
    EXPECT_EQ(p.check.first_error(), nullptr) << c.name;
    ASSERT_TRUE(p.check.timing) << c.name;
    EXPECT_EQ(p.check.timing->voice.has_value(), !o.voice_json.empty()) << c.name;
    EXPECT_EQ(p.frames.items.size(), p.pages.size()) << c.name;
    EXPECT_EQ(p.frames.total_frames, p.check.timing->total_frames) << c.name;
  }
}

// The frame size is made even once, in the plan: the job as built, its check and its frames all
// use the even size; an even size is left as it is.
TEST(Plan, OddFrameSizesAreMadeEven) {
  const Material m;
  const struct {
    int width, height, want_width, want_height;
  } cases[] = {
      {181, 321, 180, 320}, {180, 321, 180, 320}, {181, 320, 180, 320}, {180, 320, 180, 320}};
  for (const auto& c : cases) {
    Options o;
    o.width = c.width;
    o.height = c.height;
    o.fps = 10;
    o.intro.on = true;
    o.intro.text = "第1話";
    const JobPlan p = plan({read_folder(m.pages.string())}, o, CheckDepth::Plan);
    EXPECT_EQ(p.options.width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(p.options.height, c.want_height) << c.width << "x" << c.height;
    EXPECT_EQ(even_frame(o).width, c.want_width);
    EXPECT_EQ(even_frame(o).height, c.want_height);
    EXPECT_EQ(p.frames.items.size(), 4u);  // the card and three pages
  }
}

// What read_folder and read_pdf find, and the short sentence of each state.
TEST(Plan, SourceStatesAndTheirSentences) {
  const Material m;
  const fs::path broken = m.dir.path() / "broken.pdf";
  std::ofstream(broken) << "%PDF-1.4 not really";
  const struct {
    const char* name;
    SourceRead read;
    SourceRead::State state;
    size_t pages;
    std::string problem;  ///< "" with pages; a prefix for the PDF reader's own sentence
  } cases[] = {
      {"folder", read_folder(m.pages.string()), SourceRead::State::Pages, 3, ""},
      {"empty folder", read_folder(m.empty.string()), SourceRead::State::Empty, 0, FOLDER_EMPTY},
      {"no folder", read_folder((m.dir.path() / "gone").string()), SourceRead::State::Missing, 0,
       FOLDER_MISSING},
      {"a file as the folder", read_folder(m.pdf.string()), SourceRead::State::NotFolder, 0,
       FOLDER_MISSING},
      {"PDF", read_pdf(m.pdf.string()), SourceRead::State::Pages, 2, ""},
      {"no PDF", read_pdf((m.dir.path() / "gone.pdf").string()), SourceRead::State::Missing, 0,
       PDF_MISSING},
      {"a folder as the PDF", read_pdf(m.pages.string()), SourceRead::State::Missing, 0,
       PDF_MISSING},
      {"a broken PDF", read_pdf(broken.string()), SourceRead::State::Unreadable, 0, "PDF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read.state, c.state) << c.name;
    EXPECT_EQ(c.read.pages.size(), c.pages) << c.name;
    const std::string problem = source_problem(c.read);
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << c.name;
    EXPECT_EQ(problem.empty(), c.problem.empty()) << c.name;
  }
}

}  // namespace
}  // namespace video
