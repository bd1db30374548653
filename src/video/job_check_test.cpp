#include "video/job_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/errors.h"
#include "tests/support/media.h"
#include "video/encoder.h"

namespace video {
namespace {

namespace fs = std::filesystem;

/// A problem as the table states it: kind, field, whether it only warns.
struct Want {
  ProblemKind kind;
  std::string field;
  bool warning;
  bool operator==(const Want&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Want& w) {
  return os << "{kind " << static_cast<int>(w.kind) << ", " << w.field
            << (w.warning ? ", warns}" : "}");
}

std::vector<Want> wants_of(const JobCheck& c) {
  std::vector<Want> out;
  for (const JobProblem& p : c.problems) out.push_back({p.kind, p.field, p.warning});
  return out;
}

const EncoderLookup FOUND = [] { return std::optional<std::string>(base::which("ffmpeg")); };
const EncoderLookup NOT_FOUND = [] { return std::optional<std::string>(); };

class JobCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_pages(dir.path(), 3, 120, 160);
    pages = list_pages(dir.path().string());
    std::ofstream(d() / "not_sound.wav") << "not a sound";
    std::ofstream(d() / "broken.json") << "{\"duration\": 3,";
  }
  fs::path d() const { return dir.path(); }
  Options job() const {
    Options o;
    o.width = 360;
    o.height = 640;
    o.fps = 10;
    o.out_path = (d() / "out.mp4").string();
    return o;
  }
  base::TempDir dir;
  PageList pages;
};

// Every kind of problem, each from the smallest job that has it, with the field it names and
// whether it only warns.
TEST_F(JobCheckTest, BadJobsGiveTheirProblems) {
  const std::string gone = (d() / "gone.png").string();
  const struct {
    const char* name;
    std::function<void(Options&)> change;
    CheckDepth depth;
    std::vector<Want> want;
    EncoderLookup find = FOUND;
    bool no_pages = false;
  } cases[] = {
      {"a good job", [](Options&) {}, CheckDepth::Files, {}},
      {"no pages",
       [](Options&) {},
       CheckDepth::Files,
       {{ProblemKind::NoPages, "pages", false}},
       FOUND,
       true},
      {"no encoder",
       [](Options&) {},
       CheckDepth::Files,
       {{ProblemKind::NoEncoder, "ffmpeg", false}},
       NOT_FOUND},
      {"music missing",
       [&](Options& o) { o.bgm = (d() / "gone.mp3").string(); },
       CheckDepth::Files,
       {{ProblemKind::MusicMissing, "bgm", false}}},
      {"turn sound missing",
       [&](Options& o) { o.sfx = (d() / "gone.wav").string(); },
       CheckDepth::Files,
       {{ProblemKind::TurnSoundMissing, "sfx", false}}},
      {"unreadable timeline",
       [&](Options& o) { o.voice_json = (d() / "broken.json").string(); },
       CheckDepth::Files,
       {{ProblemKind::VoiceUnreadable, "voice_json", false}}},
      {"bad output path",
       [&](Options& o) { o.out_path = (d() / "out.mov").string(); },
       CheckDepth::Files,
       {{ProblemKind::OutputUnusable, "out_path", false}}},
      {"intro image missing",
       [&](Options& o) {
         o.intro.on = true;
         o.intro.kind = CardKind::Image;
         o.intro.image = gone;
       },
       CheckDepth::Files,
       {{ProblemKind::IntroImageMissing, "intro.image", false}}},
      {"outro image missing",
       [&](Options& o) {
         o.outro.on = true;
         o.outro.kind = CardKind::Image;
         o.outro.image = gone;
       },
       CheckDepth::Files,
       {{ProblemKind::OutroImageMissing, "outro.image", false}}},
      {"cards longer than the whole",
       [](Options& o) {
         o.total_mode = true;
         o.total_sec = 1;
         o.intro.on = true;
         o.intro.text = "タイトル";
         o.intro.sec = 3;
       },
       CheckDepth::Plan,
       {{ProblemKind::TotalTooShort, "total_sec", false}, {ProblemKind::TimingWarning, "", true}}},
      {"a letter no font has",
       [](Options& o) {
         o.intro.on = true;
         o.intro.text = "第1話 ก";
       },
       CheckDepth::Plan,
       {{ProblemKind::GlyphsMissing, "card_font", true}}},
      {"a card text too large to fit",
       [](Options& o) {
         o.outro.on = true;
         o.outro.text = "とても長い一行のラストカードの文字です";
         o.card_size = 30;
       },
       CheckDepth::Plan,
       {{ProblemKind::CardTextShrunk, "outro.text", true}}},
      // The plan alone looks at no file, nor for the encoder.
      {"files unchecked with the plan alone",
       [&](Options& o) {
         o.bgm = (d() / "gone.mp3").string();
         o.out_path = (d() / "out.mov").string();
       },
       CheckDepth::Plan,
       {},
       NOT_FOUND},
      // The window and the command line hear of every problem; the build stops at the first.
      {"every problem with the files",
       [&](Options& o) {
         o.bgm = (d() / "gone.mp3").string();
         o.sfx = (d() / "gone.wav").string();
       },
       CheckDepth::Files,
       {{ProblemKind::MusicMissing, "bgm", false}, {ProblemKind::TurnSoundMissing, "sfx", false}}},
      {"the build stops at the first",
       [&](Options& o) {
         o.bgm = (d() / "gone.mp3").string();
         o.sfx = (d() / "gone.wav").string();
       },
       CheckDepth::Build,
       {{ProblemKind::MusicMissing, "bgm", false}}},
      // Only the build decodes the sounds and looks for the card videos.
      {"a sound that does not decode",
       [&](Options& o) { o.sfx = (d() / "not_sound.wav").string(); },
       CheckDepth::Build,
       {{ProblemKind::SoundUnreadable, "sfx", false}}},
      {"decoding is the build's",
       [&](Options& o) { o.sfx = (d() / "not_sound.wav").string(); },
       CheckDepth::Files,
       {}},
      {"card video missing",
       [&](Options& o) {
         o.intro.on = true;
         o.intro.kind = CardKind::Video;
         o.intro.image = (d() / "gone.mp4").string();
       },
       CheckDepth::Build,
       {{ProblemKind::CardVideoMissing, "intro.image", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = job();
    c.change(o);
    const JobCheck check = check_job(c.no_pages ? PageList{} : pages, o, c.depth, c.find);
    EXPECT_EQ(wants_of(check), c.want);
    for (const JobProblem& p : check.problems) EXPECT_FALSE(p.text.empty());
  }
}

// The texts: the build's names the file, the window's says the same finding without it; the
// build ends with the error of the first problem.
// Text cards whose text the card has to shrink below a readable size, or cannot fit at all: a
// warning that says which card, for the plan's lines and the window's summary alike.
TEST_F(JobCheckTest, CardTextsShrunkTooFarOrCutAreWarnedAbout) {
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string sentence = "あの日の約束を、僕はまだ覚えている。";  // 18 characters
  const struct {
    const char* name;
    bool closing;  // the closing card (else the opening one)
    std::string text;
    bool vertical;
    double size_pct;
    const char* warning;  // part of the CardTextShrunk warning; "" for none
  } cases[] = {
      {"a title", false, "第一話「はじまり」", false, 0, ""},
      {"a paragraph, automatic size", false, repeat(sentence, 8), false, 0, ""},
      {"a paragraph at 8 %", true, repeat(sentence, 8), false, 8,
       "ラストカードの文字は指定の大きさ（8.0%）では入りきらないため"},
      {"3,000 characters", false, repeat("あ", 3000), false, 0,
       "冒頭カードの文字が多いため、読みにくい大きさ（画面の高さの"},
      {"3,000 characters, vertical", true, repeat("あ", 3000), true, 0,
       "ラストカードの文字が多いため、読みにくい大きさ"},
      {"40,000 characters", false, repeat("あ", 40000), false, 0,
       "冒頭カードの文字が多すぎて、いちばん小さくしても画面に入りきりません"},
      {"vertical at 20 %", true, repeat(sentence, 2), true, 20,
       "ラストカードの文字が多すぎて、いちばん小さくしても画面に入りきりません"},
  };
  for (const auto& c : cases) {
    Options o = job();
    o.width = 1080;
    o.height = 1920;
    CardSettings& card = c.closing ? o.outro : o.intro;
    card.on = true;
    card.text = c.text;
    o.card_vertical = c.vertical;
    o.card_size = c.size_pct;
    const JobCheck check = check_job(pages, o, CheckDepth::Plan);
    const JobProblem* p = check.find(ProblemKind::CardTextShrunk);
    if (!*c.warning) {
      EXPECT_EQ(p, nullptr) << c.name << ": " << (p ? p->text : "");
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_TRUE(p->warning) << c.name;
    EXPECT_EQ(p->field, c.closing ? "outro.text" : "intro.text") << c.name;
    EXPECT_EQ(p->text.rfind(c.warning, 0), 0u) << c.name << ": " << p->text;
    const std::vector<std::string> shown = check.warnings();
    EXPECT_NE(std::find(shown.begin(), shown.end(), p->text), shown.end()) << c.name;
  }
}

TEST_F(JobCheckTest, TextsForTheBuildAndTheWindow) {
  Options o = job();
  o.bgm = (d() / "gone.mp3").string();
  JobCheck check = check_job(pages, o, CheckDepth::Files, NOT_FOUND);
  ASSERT_EQ(check.problems.size(), 2u);
  const JobProblem& encoder = check.problems[0];
  EXPECT_EQ(encoder.text, std::string("ffmpeg が見つかりません（") + INSTALL_FFMPEG + "）");
  EXPECT_EQ(dialog_text(encoder), std::string("ffmpeg が見つかりません。\nターミナルで  ") +
                                      INSTALL_FFMPEG + "  を実行してください。");
  const JobProblem& music = check.problems[1];
  EXPECT_EQ(music.text, "BGMファイルが見つかりません: " + o.bgm);
  EXPECT_EQ(music.file, o.bgm);
  EXPECT_EQ(dialog_text(music), "BGMファイルが見つかりません");
  EXPECT_EQ(testing_support::message_of<base::ProcessingError>([&] { throw_problem(music); }),
            music.text);

  o = job();
  o.voice_json = (d() / "v_timeline.json").string();
  std::ofstream(o.voice_json)
      << R"({"audio": "gone.wav", "duration": 2.0, "pages": [{"page": 1, "start": 0.0}]})";
  check = check_job(pages, o, CheckDepth::Files, FOUND);
  const JobProblem* voice = check.find(ProblemKind::VoiceAudioMissing);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->text, "読み上げ音声が見つかりません: " + (d() / "gone.wav").string());
  EXPECT_EQ(dialog_text(*voice),
            "読み上げ音声（wav・mp3など）が、時間割（JSON）の隣に見つかりません");

  // A good job: the plan, the encoder and the output path it was given, and no problem.
  check = check_job(pages, job(), CheckDepth::Files, FOUND);
  EXPECT_TRUE(check.problems.empty());
  EXPECT_EQ(check.first_error(), nullptr);
  ASSERT_TRUE(check.timing.has_value());
  EXPECT_EQ(check.timing->plan.size(), 3u);
  EXPECT_EQ(check.out_path, job().out_path);
}

}  // namespace
}  // namespace video

namespace video {
namespace {

// With a platform chosen the plan warns about a video longer than the platform takes, and about
// card text or a phone screen under its interface; without one, or with the safe area, it does not.
TEST_F(JobCheckTest, PlatformWarnings) {
  const std::string long_title = "第一話\nここは二行目\n三行目\n四行目\n五行目\n六行目\n七行目";
  struct Case {
    const char* name;
    std::function<void(Options&)> set;
    std::vector<ProblemKind> want;
  };
  const Case cases[] = {
      {"no platform, long video",
       [](Options& o) {
         o.sec_per_page = 60;  // 3 pages: 180 s
       },
       {}},
      {"reels at its limit",
       [](Options& o) {
         o.platform = Platform::Reels;
         o.sec_per_page = 60;
       },
       {}},
      {"reels past its limit",
       [](Options& o) {
         o.platform = Platform::Reels;
         o.sec_per_page = 60.5;
       },
       {ProblemKind::TooLongForPlatform}},
      {"shorts, total of 200 s",
       [](Options& o) {
         o.platform = Platform::Shorts;
         o.total_mode = true;
         o.total_sec = 200;
       },
       {ProblemKind::TooLongForPlatform}},
      {"tiktok, 200 s",
       [](Options& o) {
         o.platform = Platform::TikTok;
         o.total_mode = true;
         o.total_sec = 200;
       },
       {}},
      {"tiktok, a title filling the card",
       [&](Options& o) {
         o.platform = Platform::TikTok;
         o.intro.on = true;
         o.intro.text = long_title;
       },
       {ProblemKind::CardTextCovered}},
      {"tiktok, a short title in the middle",
       [](Options& o) {
         o.platform = Platform::TikTok;
         o.intro.on = true;
         o.intro.text = "第一話";
         o.card_size = 5;
       },
       {}},
      {"reels, a closing card with a code under the text",
       [](Options& o) {
         o.platform = Platform::Reels;
         o.outro.on = true;
         o.outro.text = "つづく";
         o.outro.url = "https://example.com/";
       },
       {ProblemKind::CardTextCovered}},
      {"the same title laid inside the uncovered part",
       [&](Options& o) {
         o.platform = Platform::TikTok;
         o.safe_area = true;
         o.intro.on = true;
         o.intro.text = long_title;
       },
       {}},
      {"reels with the phone frame",
       [](Options& o) {
         o.platform = Platform::Reels;
         o.phone_frame = true;
       },
       {ProblemKind::PhoneScreenCovered}},
  };
  for (const Case& c : cases) {
    Options o = job();
    c.set(o);
    const JobCheck check = check_job(pages, o, CheckDepth::Plan);
    std::vector<ProblemKind> got;
    for (const JobProblem& p : check.problems) {
      EXPECT_TRUE(p.warning) << c.name << ": " << p.text;
      if (p.kind >= ProblemKind::TooLongForPlatform) got.push_back(p.kind);
    }
    EXPECT_EQ(got, c.want) << c.name;
    if (const JobProblem* p = check.find(ProblemKind::TooLongForPlatform)) {
      EXPECT_NE(p->text.find("3分）を超えています"), std::string::npos) << p->text;
    }
  }
}

}  // namespace
}  // namespace video
