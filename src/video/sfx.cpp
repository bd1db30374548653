#include "video/sfx.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "base/numeric.h"
#include "base/subprocess.h"
#include "video/encoder.h"
#include "video/stereo_sound.h"

namespace video {

namespace {

constexpr int FADE_FRAMES = 5292;  // 0.12 s

}  // namespace

std::vector<TurnEvent> turn_events(const std::vector<ItemPlan>& plan) {
  std::vector<TurnEvent> out;
  int count = 0;
  for (const auto& item : plan) {
    if (item.turn > 0) out.emplace_back(count + item.hold, item.turn);
    count += item.hold + item.turn;
  }
  return out;
}

void make_sfx_track(const std::string& ffmpeg, const Options& o,
                    const std::vector<TurnEvent>& turns, double total_sec, base::Rng& rng,
                    const std::string& out_path) {
  StereoSound sound = decode_audio(ffmpeg, o.sfx, 8.0);
  const float peak = peak_of(sound);
  if (peak < 0.0001f) throw base::ProcessingError("効果音ファイルが無音です: " + o.sfx);
  const float scale = 0.9f / peak;
  for (float& v : sound.samples) v *= scale;
  const int64_t onset = static_cast<int64_t>(onset_of(sound, 0.08f));
  const int64_t sound_frames = static_cast<int64_t>(sound.frames());

  const double total = std::max(0.0, total_sec);
  const int64_t keep = static_cast<int64_t>(total * SAMPLE_RATE);
  const int64_t size = static_cast<int64_t>(std::ceil(total * SAMPLE_RATE)) + SAMPLE_RATE;
  std::vector<float> buf(static_cast<size_t>(size) * 2, 0.0f);

  const double fps = o.fps > 0 ? o.fps : 1;
  for (const auto& [first, frames] : turns) {
    const double turn_sec = frames / fps;
    const double a = rng.uniform(-0.15, 0.15);
    const double b = rng.uniform(-0.02, 0.02);
    const double gain = o.sfx_volume * (1.0 + a * o.human);
    const double attack = first / fps + 0.1 * turn_sec + b * o.human;
    const int64_t start = base::iround(attack * SAMPLE_RATE) - onset;
    const int64_t from = start < 0 ? -start : 0;
    if (from >= sound_frames) continue;
    const int64_t cap = static_cast<int64_t>((turn_sec + 0.35) * SAMPLE_RATE);
    const int64_t len = std::clamp<int64_t>(sound_frames - from, 0, std::max<int64_t>(0, cap));
    const int64_t f = std::min<int64_t>(len, FADE_FRAMES);
    const int64_t at = std::max<int64_t>(0, start);
    for (int64_t i = 0; i < len && at + i < size; ++i) {
      // Straight ramp from 1 down to 0 over the last f frames, both ends included.
      double g = gain;
      const int64_t into_fade = i - (len - f);
      if (f > 1 && into_fade >= 0)
        g *= 1.0 - static_cast<double>(into_fade) / static_cast<double>(f - 1);
      const size_t src = static_cast<size_t>(from + i) * 2;
      const size_t dst = static_cast<size_t>(at + i) * 2;
      buf[dst] += static_cast<float>(sound.samples[src] * g);
      buf[dst + 1] += static_cast<float>(sound.samples[src + 1] * g);
    }
  }
  write_stereo_wav(out_path, buf.data(), static_cast<size_t>(keep));
}

}  // namespace video
