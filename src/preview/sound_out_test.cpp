#include "preview/sound_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "tests/support/env.h"
#include "tests/support/sounds.h"
#include "video/options.h"

namespace preview {
namespace {

// Played through SDL's disk driver, which writes what it plays in real time: the bytes written
// are the track's from the moment asked for up to the clock, then silence once stopped.
TEST(SoundOut, PlaysTheTrackFromAMoment) {
  base::TempDir dir;
  const auto wav = dir.path() / "t.wav";
  video::testing::make_sine(wav, 300, 2.0, 0.5, 2);
  const auto track = read_sound_track(wav.string());
  ASSERT_EQ(track->frames(), size_t(2 * video::SAMPLE_RATE));
  const auto played = dir.path() / "played.raw";
  testing_support::set_env("SDL_AUDIODRIVER", "disk");
  testing_support::set_env("SDL_DISKAUDIOFILE", played.c_str());
  double clock = 0;
  {
    SoundOut out;
    ASSERT_TRUE(out.ok()) << out.error();
    // The clock runs with the device, never ahead of the time that passed (a busy machine may
    // let more pass than was slept, so the bound is what was measured, plus two device buffers).
    const auto t0 = std::chrono::steady_clock::now();
    out.play(track, video::SAMPLE_RATE / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    out.stop();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clock = out.clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(clock, 0.5) << "the clock did not move";
    EXPECT_LE(clock - 0.5, elapsed + 2.0 * out.buffer_frames() / video::SAMPLE_RATE);
    EXPECT_EQ(out.clock(), clock) << "the clock moved after the stop";
  }
  testing_support::unset_env("SDL_AUDIODRIVER");
  testing_support::unset_env("SDL_DISKAUDIOFILE");
  const std::string bytes = base::read_file(played, 1 << 26);
  ASSERT_GE(bytes.size(), size_t(4 * 4096));
  const size_t from = size_t(0.5 * video::SAMPLE_RATE) * 2;
  // The device may write a buffer of silence before play starts (4096 bytes: 1024 frames);
  // then what was played up to the clock, then the silence of a paused device.
  const size_t start = bytes.find_first_not_of('\0') / 4096 * 4096;
  const size_t played_samples = size_t(std::llround((clock - 0.5) * video::SAMPLE_RATE)) * 2;
  ASSERT_LE(start + played_samples * 2, bytes.size());
  EXPECT_EQ(std::memcmp(bytes.data() + start, track->samples.data() + from, played_samples * 2), 0);
  EXPECT_EQ(bytes.find_first_not_of('\0', start + played_samples * 2), std::string::npos);
}

TEST(SoundOut, NoDeviceSaysWhy) {
  testing_support::set_env("SDL_AUDIODRIVER", "nosuchdriver");
  {
    SoundOut out;
    EXPECT_FALSE(out.ok());
    EXPECT_FALSE(out.error().empty());
    out.play(nullptr, 0);  // does nothing
  }
  testing_support::unset_env("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace preview
