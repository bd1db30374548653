#include "video/sfx.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/sounds.h"
#include "video/stereo_sound.h"

namespace video {
namespace {

using namespace video::testing;
namespace fs = std::filesystem;

struct Track {
  base::TempDir dir;
  Options o;
  fs::path sound = dir.path() / "turn.wav";
  fs::path out = dir.path() / "track.wav";
  Track() {
    o.human = 0;
    o.sfx = sound.string();
  }
  Wav make(const std::vector<TurnEvent>& turns, double total, std::optional<int64_t> seed = 1) {
    base::Rng rng(seed);
    make_sfx_track(ffmpeg(), o, turns, total, rng, out.string());
    return read_wav(out);
  }
};

TEST(SfxDecode, DecodesAtMostTheLongestSecondsOrFails) {
  base::TempDir dir;
  write_wav(dir.path() / "ten.wav", square(10 * SAMPLE_RATE, 0.5f), 2);
  write_wav(dir.path() / "mono.wav", {0.25f, -0.5f, 0.75f}, 1, SF_FORMAT_FLOAT);
  EXPECT_EQ(decode_audio(ffmpeg(), (dir.path() / "ten.wav").string()).frames(), 8u * SAMPLE_RATE);
  EXPECT_EQ(decode_audio(ffmpeg(), (dir.path() / "ten.wav").string(), 4.0).frames(),
            4u * SAMPLE_RATE);
  // Float stereo comes back unchanged; mono as two equal channels.
  write_wav(dir.path() / "st.wav", {0.25f, -0.125f, -0.5f, 0.0f, 0.75f, 1.0f}, 2, SF_FORMAT_FLOAT);
  EXPECT_EQ(decode_audio(ffmpeg(), (dir.path() / "st.wav").string()).samples,
            (std::vector<float>{0.25f, -0.125f, -0.5f, 0.0f, 0.75f, 1.0f}));
  StereoSound m = decode_audio(ffmpeg(), (dir.path() / "mono.wav").string());
  ASSERT_EQ(m.frames(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(m.samples[2 * i], m.samples[2 * i + 1]);
  EXPECT_FLOAT_EQ(m.samples[2] / m.samples[0], -2.0f);

  write_text(dir.path() / "text.mp3", "not a sound");
  for (const fs::path& bad : {dir.path() / "text.mp3", dir.path() / "missing.wav"})
    EXPECT_EQ(message_of([&] { decode_audio(ffmpeg(), bad.string()); }),
              "効果音ファイルを読めません: " + bad.string());
}

TEST(SfxTrack, AttackFallsTenPercentIntoTheTurn) {
  Track t;
  // 1000 frames of silence, then the sound: its onset is frame 1000.
  write_wav(t.sound, concat(silence(1000), square(20000, 0.5f)), 2);
  // Turn from frame 30 over 12 frames at 30 fps: attack at 1.0 + 0.1 × 0.4 = 1.04 s.
  Wav w = t.make({{30, 12}}, 3.0);
  ASSERT_EQ(w.channels, 2);
  ASSERT_EQ(w.frames(), 132300u);  // exactly the video's length, not the spare second
  EXPECT_EQ(w.at(45863, 0), 0);
  EXPECT_NEAR(w.at(45864, 0), q(0.9 * 0.7), 1);  // peak 0.9, gain sfx_volume
  EXPECT_NEAR(w.at(45864, 1), q(0.9 * 0.7), 1);
  EXPECT_NEAR(w.at(45864 + 50, 0), q(-0.9 * 0.7), 1);
  // The whole sound once, its last frame faded to nothing.
  size_t nonzero = 0;
  for (size_t i = 0; i < w.frames(); ++i) nonzero += w.at(i) != 0;
  EXPECT_EQ(nonzero, 19999u);
  EXPECT_NE(w.at(45864 + 19998), 0);

  EXPECT_EQ(turn_events({{18, 12}, {5, 0}, {1, 0}, {18, 12}, {30, 0}}),
            (std::vector<TurnEvent>{{18, 12}, {54, 12}}));
}

TEST(SfxTrack, CutFadeOverlapAndClipping) {
  Track t;
  t.o.sfx_volume = 1.0;
  write_wav(t.sound, square(2 * SAMPLE_RATE, 0.5f, 1 << 30), 2);  // constant 0.5 for 2 s
  // Cut at turn + 0.35 s = 33075 frames, the last 5292 faded from 1 to 0.
  Wav w = t.make({{30, 12}}, 3.0);
  const size_t a = 45864, len = 33075, f = 5292;
  EXPECT_EQ(w.at(a), q(0.9));
  EXPECT_EQ(w.at(a + len - f), q(0.9));
  EXPECT_NEAR(w.at(a + len - f + 1), q(0.9 * (1.0 - 1.0 / (f - 1))), 1);
  EXPECT_NEAR(w.at(a + len - f / 2), q(0.45), 20);
  EXPECT_EQ(w.at(a + len - 1), 0);
  EXPECT_EQ(w.at(a + len), 0);

  // Overlapping turns add up and are clipped at full scale.
  w = t.make({{30, 12}, {31, 12}}, 3.0);
  EXPECT_EQ(w.at(45864 + 1470 - 1), q(0.9));
  EXPECT_EQ(w.at(45864 + 1470), 32767);

  // A sound shorter than 0.12 s is faded over its whole length.
  write_wav(t.sound, square(1001, 0.5f, 1 << 30), 2);
  w = t.make({{30, 12}}, 3.0);
  EXPECT_EQ(w.at(a), q(0.9));
  EXPECT_NEAR(w.at(a + 500), q(0.9 * 0.5), 1);
  EXPECT_EQ(w.at(a + 1000), 0);
}

TEST(SfxTrack, EarlyTurnsAndLongSounds) {
  Track t;
  // A quiet lead-in (below the onset threshold after scaling) of 5000 frames, then the sound.
  write_wav(t.sound, concat(square(5000, 0.03f, 1 << 30), square(SAMPLE_RATE, 0.5f, 1 << 30)), 2);
  // Turn at frame 0: the start sample is 1764 - 5000 < 0, so the first 3236 frames are cut
  // and the onset still lands on 1764.
  Wav w = t.make({{0, 12}}, 2.0);
  EXPECT_NEAR(w.at(0), q(0.03 * 1.8 * 0.7), 1);
  EXPECT_NEAR(w.at(1763), q(0.03 * 1.8 * 0.7), 1);
  EXPECT_NEAR(w.at(1764), q(0.9 * 0.7), 1);

  // Only the first 8 seconds of a long sound are ever used, whatever the turn's length.
  write_wav(t.sound, square(10 * SAMPLE_RATE, 0.5f, 1 << 30), 2);
  w = t.make({{0, 300}}, 12.0);
  const size_t a = 44100;  // 10 % of a 10 s turn
  EXPECT_NEAR(w.at(a), q(0.9 * 0.7), 1);
  EXPECT_NEAR(w.at(a + 8 * SAMPLE_RATE - 6000), q(0.9 * 0.7), 1);
  EXPECT_EQ(w.at(a + 8 * SAMPLE_RATE), 0);
}

TEST(SfxTrack, HumanVariationIsSeededAndBounded) {
  Track t;
  t.o.human = 1.0;
  write_wav(t.sound, concat(silence(1000), square(20000, 0.5f, 1 << 30)), 2);
  const std::vector<TurnEvent> turns = {{30, 12}, {60, 12}, {90, 12}};
  const Wav a = t.make(turns, 5.0, 42);
  EXPECT_EQ(a.samples, t.make(turns, 5.0, 42).samples);
  EXPECT_NE(a.samples, t.make(turns, 5.0, 43).samples);
  // Each attack within ±0.02 s of 10 % into its turn, each gain within ±15 %.
  for (const auto& [first, n] : turns) {
    const double nominal = (first + 0.1 * n) / 30.0 * SAMPLE_RATE;
    size_t at = static_cast<size_t>(nominal - 0.021 * SAMPLE_RATE);
    while (a.at(at) == 0) ++at;
    EXPECT_NEAR(static_cast<double>(at), nominal, 0.02 * SAMPLE_RATE + 1);
    EXPECT_NEAR(a.at(at), 0.9 * 0.7 * 32767, 0.9 * 0.7 * 32767 * 0.15 + 1);
  }
}

TEST(SfxTrack, SilentOrUnreadableSoundsStopTheTrack) {
  Track t;
  write_wav(t.sound, silence(SAMPLE_RATE), 2);
  EXPECT_EQ(message_of([&] {
              t.make({{30, 12}}, 3.0);
            }),
            "効果音ファイルが無音です: " + t.sound.string());
  write_text(t.sound, "RIFF....WAVE broken");
  EXPECT_EQ(message_of([&] {
              t.make({{30, 12}}, 3.0);
            }),
            "効果音ファイルを読めません: " + t.sound.string());
  EXPECT_FALSE(fs::exists(t.out));
}

}  // namespace
}  // namespace video
