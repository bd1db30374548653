#include "video/voice_track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "base/error.h"
#include "base/files.h"
#include "base/program_error.h"
#include "tests/support/env.h"
#include "tests/support/sounds.h"
#include "video/encoder.h"
#include "video/mode_text.h"
#include "video/selection.h"

namespace video {
namespace {

using namespace video::testing;
namespace fs = std::filesystem;

const char* const WORKED =
    R"({"duration": 6.3, "page_turn": 0.5, "audio": "v.wav",
        "pages": [{"page": 1, "start": 0.2}, {"page": 2, "start": 1.9},
                  {"page": 3, "start": 3.6}, {"page": 4, "start": 5.3}],
        "turns": [{"from_page": 1, "start": 1.2, "end": 1.7},
                  {"from_page": 2, "start": 2.9, "end": 3.4},
                  {"from_page": 3, "start": 4.6, "end": 5.1}]})";

// Two pages read from 0.5 and 3.0 s, one turn 2.5-3.0, 5 s long, the standard turn of 1.2 s:
// the whole range is (0, 2.0, 2.5), (2.5, 4.5, 4.5) on the narration clock.
const char* const TWO =
    R"({"duration": 5.0, "pages": [{"page": 1, "start": 0.5}, {"page": 2, "start": 3.0}],
        "turns": [{"from_page": 1, "start": 2.5, "end": 3.0}]})";

std::vector<ItemPlan> P(std::initializer_list<std::pair<int, int>> l) {
  std::vector<ItemPlan> out;
  for (auto [h, t] : l) out.push_back({h, t});
  return out;
}

PageList folder_pages(const base::TempDir& dir, const std::vector<std::string>& names) {
  for (const auto& n : names) write_text(dir.path() / n, "");
  return list_pages(dir.path());
}

// A recognisable 16-bit sample for every position of a test narration (never 0).
int16_t mark(int64_t i) { return static_cast<int16_t>(1 + i % 32000); }

TEST(VoiceTiming, WorkedSegmentsExampleWithTitleCard) {
  base::TempDir dir;
  write_text(dir.path() / "v_timeline.json", WORKED);
  const PageList used = folder_pages(dir, {"P001.jpg", "P003.jpg", "P003a.jpg"});
  Options o;
  o.voice_json = (dir.path() / "v_timeline.json").string();
  o.fps = 10;
  o.intro.on = true;
  o.intro.text = "第一話";
  o.intro.sec = 2.0;
  o.page_sfx["P001"] = {"/missing/full.wav", 100, true};  // ignored with a narration
  Timing t = timing(3, o, read_plan_inputs(o, &used), &used);
  EXPECT_EQ(t.plan, P({{15, 5}, {10, 5}, {12, 5}, {10, 0}}));
  EXPECT_EQ(t.frames, (std::vector<int>{20, 15, 17, 10}));
  EXPECT_EQ(t.total_frames, 62);
  EXPECT_DOUBLE_EQ(t.total_sec, 6.2);
  EXPECT_TRUE(t.intro);
  EXPECT_FALSE(t.outro);
  EXPECT_DOUBLE_EQ(t.voice_offset, 2.0);
  EXPECT_FALSE(t.voice_trim);
  ASSERT_TRUE(t.voice);
  EXPECT_NEAR(t.voice->duration, 4.2, 1e-9);
  EXPECT_NEAR(t.spp, (1.5 + 1.7 + 1.0) / 3, 1e-9);
  EXPECT_TRUE(t.warnings.empty());

  EXPECT_EQ(message_of([&] { timing(2, o, read_plan_inputs(o, &used), &used); }),
            "使うページ数（2）と音声のページ数（3）が合いません");
}

TEST(VoiceTiming, CardsTurnsAndRounding) {
  base::TempDir dir;
  write_text(dir.path() / "two_timeline.json", TWO);
  write_text(dir.path() / "tiny_timeline.json",
             R"({"duration": 0.01, "pages": [{"page": 1, "start": 0}]})");
  auto opts = [&](const char* file) {
    Options o;
    o.voice_json = (dir.path() / file).string();
    return o;
  };
  const struct {
    const char* name;
    std::function<void(Options&)> change;
    int n;
    std::vector<ItemPlan> plan;
    double offset;
  } cases[] = {
      {"no cards: the first page from frame 0", [](Options&) {}, 2, P({{60, 15}, {60, 0}}), 0},
      {"title 2.0 s: held 30, turns 30, narration delayed 2 s",
       [](Options& o) {
         o.intro.on = true;
         o.intro.text = "題";
       },
       2, P({{30, 30}, {60, 15}, {60, 0}}), 2.0},
      {"title 3.0 s: held 54, turns 36",
       [](Options& o) {
         o.intro.on = true;
         o.intro.text = "題";
         o.intro.sec = 3.0;
       },
       2, P({{54, 36}, {60, 15}, {60, 0}}), 3.0},
      {"closing card: the last page turns one standard turn, the card has no turn",
       [](Options& o) {
         o.outro.on = true;
         o.outro.text = "完";
       },
       2, P({{60, 15}, {60, 36}, {75, 0}}), 0},
      {"turns off: as long as with turns", [](Options& o) { o.flip_on = false; }, 2,
       P({{75, 0}, {60, 0}}), 0},
  };
  for (const auto& c : cases) {
    Options o = opts("two_timeline.json");
    c.change(o);
    Timing t = timing(c.n, o, read_plan_inputs(o, nullptr));
    EXPECT_EQ(t.plan, c.plan) << c.name;
    EXPECT_DOUBLE_EQ(t.voice_offset, c.offset) << c.name;
    ASSERT_TRUE(t.voice_trim) << c.name;
    EXPECT_NEAR(t.voice_trim->first, 0.5, 1e-9) << c.name;
    EXPECT_NEAR(t.voice_trim->second, 4.5, 1e-9) << c.name;
    int sum = 0;
    for (const auto& p : t.plan) sum += p.hold + p.turn;
    EXPECT_EQ(t.total_frames, sum) << c.name;
    EXPECT_TRUE(t.warnings.empty()) << c.name;
  }
  // A page shown for a moment still gets one frame, and no warning.
  const Options tiny_job = opts("tiny_timeline.json");
  Timing tiny = timing(1, tiny_job, read_plan_inputs(tiny_job, nullptr));
  EXPECT_EQ(tiny.plan, P({{1, 0}}));
  EXPECT_TRUE(tiny.warnings.empty());
}

TEST(VoiceTrack, SegmentsAndSilenceLandOnExactSamples) {
  base::TempDir dir;
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved = old_tmp ? old_tmp : "";
  base::TempDir private_tmp;
  testing_support::set_env("TMPDIR", private_tmp.path().c_str());

  std::vector<int16_t> narration(static_cast<size_t>(6.3 * SAMPLE_RATE));
  for (size_t i = 0; i < narration.size(); ++i) narration[i] = mark(static_cast<int64_t>(i));
  write_wav16(dir.path() / "v.wav", narration);
  write_text(dir.path() / "v_timeline.json", WORKED);
  const PageList used = folder_pages(dir, {"P001.jpg", "P003.jpg", "P003a.jpg"});
  Options o;
  o.voice_json = (dir.path() / "v_timeline.json").string();
  const NarrationPlan plan = voice_plan(*load_voice(o.voice_json), o, &used);

  // 1.0 s of the recording from 0.2 s, 0.5 s of silence, 1.2 s from 3.4 s, 1.5 s of silence.
  const fs::path out = dir.path() / "track.wav";
  render_voice_wav(ffmpeg(), plan, out.string());
  Wav w = read_wav(out);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.rate, SAMPLE_RATE);
  EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<int16_t> want(185220, 0);
  for (int64_t k = 0; k < 44100; ++k) want[static_cast<size_t>(k)] = mark(8820 + k);
  for (int64_t k = 0; k < 52920; ++k) want[static_cast<size_t>(66150 + k)] = mark(149940 + k);
  EXPECT_TRUE(w.samples == want) << "track differs; " << w.samples.size() << " samples";

  // A stretch running past the recording's end stops there; the track is padded to duration.
  NarrationPlan late = plan;
  late.segments = {{6.0, 1.0, 0.5}};
  late.duration = 2.0;
  render_voice_wav(ffmpeg(), late, out.string());
  w = read_wav(out);
  ASSERT_EQ(w.samples.size(), 88200u);
  EXPECT_EQ(w.samples[22049], 0);
  EXPECT_EQ(w.samples[22050], mark(264600));
  EXPECT_EQ(w.samples[22050 + 13229], mark(277829));
  EXPECT_EQ(w.samples[22050 + 13230], 0);

  // An unreadable recording: ffmpeg's complaint, and no track.
  write_text(dir.path() / "broken.wav", "this is not a sound");
  NarrationPlan broken = plan;
  broken.audio = (dir.path() / "broken.wav").string();
  const fs::path none = dir.path() / "none.wav";
  // The message names the file; ffmpeg's complaint is carried apart from it.
  try {
    render_voice_wav(ffmpeg(), broken, none.string());
    ADD_FAILURE() << "no error";
  } catch (const base::ProgramError& e) {
    EXPECT_EQ(std::string(e.what()), "読み上げ音声を読めません: " + broken.audio);
    EXPECT_NE(e.output().find("Invalid data"), std::string::npos) << e.output();
  }
  EXPECT_FALSE(fs::exists(none));

  // The decoded copy never outlives a call.
  EXPECT_TRUE(fs::is_empty(private_tmp.path()));
  if (old_tmp)
    testing_support::set_env("TMPDIR", saved.c_str());
  else
    testing_support::unset_env("TMPDIR");
}

TEST(VoiceTrack, NarrationDrivenChoiceWithCoverDoorAndMp3) {
  base::TempDir dir;
  // The timeline names v.wav, but the narration was converted to MP3.
  make_sine(dir.path() / "src.wav", 440, 6.3, 0.5, 1);
  run_ok({ffmpeg(), "-y", "-v", "error", "-i", (dir.path() / "src.wav").string(), "-b:a", "128k",
          (dir.path() / "v.mp3").string()});
  fs::remove(dir.path() / "src.wav");
  write_text(dir.path() / "v_timeline.json", WORKED);
  base::TempDir images;
  folder_pages(images, {"P000.jpg", "P001.jpg", "P002.jpg", "P003.jpg", "P003a.jpg", "P004.jpg"});

  Options o;
  o.voice_json = (dir.path() / "v_timeline.json").string();
  o.fps = 10;
  const std::vector<NamedSource> sources = {{SOURCE_FOLDER, list_pages(images.path())}};
  Selection s = select_pages_multi(sources, o);
  std::vector<std::string> labels;
  for (const auto& p : s.pages) labels.push_back(page_label(p));
  EXPECT_EQ(labels, (std::vector<std::string>{"P000", "P001", "P002", "P003", "P003a", "P004"}));
  EXPECT_EQ(s.notes, std::vector<std::string>{
                         "扉・声の無いページ 2枚を、音のない静止ページ（各 1秒）として入れます"});

  Timing t = timing(static_cast<int>(s.pages.size()), o, read_plan_inputs(o, &s.pages), &s.pages);
  EXPECT_EQ(t.plan, P({{10, 5}, {10, 5}, {12, 5}, {12, 5}, {10, 5}, {12, 0}}));
  EXPECT_EQ(t.total_frames, 91);
  ASSERT_TRUE(t.voice);
  EXPECT_EQ(t.voice->audio, (dir.path() / "v.mp3").string());
  EXPECT_FALSE(t.voice_trim);
  EXPECT_NEAR(t.voice->duration, 9.1, 1e-9);

  const fs::path out = dir.path() / "track.wav";
  render_voice_wav(ffmpeg(), *t.voice, out.string());
  const std::vector<float> track = decode_mono(out);
  EXPECT_EQ(track.size(), 401310u);
  // Silent: the cover and its turn, every turn, the title page and its turn. Heard: the four
  // stretches of reading. 20 ms margins around each boundary.
  const struct {
    double from, to;
    bool heard;
  } spans[] = {{0.0, 1.5, false}, {1.5, 2.5, true}, {2.5, 3.0, false}, {3.0, 4.2, true},
               {4.2, 4.7, false}, {4.7, 5.9, true}, {5.9, 7.9, false}, {7.9, 9.1, true}};
  for (const auto& sp : spans) {
    const double r = rms(track, sp.from + 0.02, sp.to - 0.02);
    if (sp.heard)
      EXPECT_GT(r, 0.3) << sp.from << "-" << sp.to;
    else
      EXPECT_EQ(r, 0.0) << sp.from << "-" << sp.to;
  }
}

// Runs the real encoding command on 3 s of 32×32 black frames and returns the mixed audio.
std::vector<float> encode(Options o, const std::optional<std::string>& sfx,
                          const std::optional<VoiceInput>& voice, const fs::path& out) {
  o.width = o.height = 32;
  o.fps = 10;
  o.fade_out = 0;
  o.out_path = out.string();
  base::UniqueFd err(base::anonymous_temp_fd());
  base::Subprocess p({ffmpeg_cmd(ffmpeg(), o, 3.0, sfx, voice), true, -1, err.get()});
  const std::vector<char> frame(32 * 32 * 3 / 2, 0);  // yuv420p
  for (int i = 0; i < 30; ++i) p.write(frame.data(), frame.size());
  EXPECT_EQ(p.wait(), 0) << base::read_all_from_start(err.get());
  return decode_mono(out);
}

TEST(NarrationMix, MusicGoesOnAfterTheNarrationAndDipsUnderIt) {
  base::TempDir dir;
  const fs::path d = dir.path();
  make_sine(d / "music.wav", 440, 3.0, 0.3, 2);
  make_sine(d / "voice.wav", 3000, 1.2, 0.5, 1);  // the narration stops at 1.2 s
  make_sine(d / "sfx.wav", 1500, 3.0, 0.1, 2);
  // A narration whose first 0.5 s (1000 Hz) is cut away by the trim.
  std::vector<float> two_part;
  for (int i = 0; i < 2 * SAMPLE_RATE; ++i)
    two_part.push_back(static_cast<float>(
        0.5 * std::sin(2 * M_PI * (i < SAMPLE_RATE / 2 ? 1000 : 3000) * i / SAMPLE_RATE)));
  write_wav(d / "two.wav", two_part, 1);

  Options music;
  music.bgm = (d / "music.wav").string();
  const VoiceInput voice{(d / "voice.wav").string(), 0.0, std::nullopt};

  std::map<std::string, double> under;
  for (const char* duck : {"weak", "mid", "strong", ""}) {
    Options o = music;
    o.duck = parse_mode<DuckLevel>(duck);
    const auto a = encode(o, (d / "sfx.wav").string(), voice, d / "out.mp4");
    const double m_under = tone(a, 440, 0.4, 1.0), m_after = tone(a, 440, 1.8, 2.3);
    EXPECT_GE(rms(a, 1.8, 2.3), 0.01) << duck;
    EXPECT_GT(m_after, 0.1) << duck << ": the music must go on after the narration";
    EXPECT_GT(tone(a, 3000, 0.4, 1.0), 0.2) << duck;
    EXPECT_LT(tone(a, 3000, 1.8, 2.3), 0.01) << duck;
    EXPECT_GT(tone(a, 1500, 1.8, 2.3), 0.03) << duck << ": the sound track is mixed in";
    if (*duck)
      EXPECT_LT(m_under, 0.8 * m_after) << duck << ": the music dips under the narration";
    else
      EXPECT_NEAR(m_under, m_after, 0.1 * m_after) << "no dipping";
    under[duck] = m_under;
  }
  EXPECT_LT(under["strong"], under["mid"]);
  EXPECT_LT(under["mid"], under["weak"]);

  // Trim and offset: only 0.5-1.2 s of the recording, starting 0.5 s into the video.
  Options o = music;
  const auto a = encode(o, std::nullopt, VoiceInput{(d / "two.wav").string(), 0.5, {{0.5, 0.7}}},
                        d / "trim.mp4");
  EXPECT_LT(tone(a, 3000, 0.0, 0.45), 0.02);
  EXPECT_GT(tone(a, 3000, 0.6, 1.1), 0.2);
  EXPECT_LT(tone(a, 3000, 1.35, 2.5), 0.02);
  EXPECT_LT(tone(a, 1000, 0.0, 3.0), 0.01);
  EXPECT_GE(rms(a, 1.8, 2.3), 0.01);
  EXPECT_LT(tone(a, 440, 0.65, 1.05), 0.8 * tone(a, 440, 1.8, 2.3));

  // The narration alone.
  Options alone;
  alone.duck = DuckLevel::Strong;
  const auto v = encode(alone, std::nullopt, voice, d / "alone.mp4");
  EXPECT_GT(tone(v, 3000, 0.2, 1.0), 0.2);
  EXPECT_LT(rms(v, 1.4, 2.0), 0.001);
}

}  // namespace
}  // namespace video
