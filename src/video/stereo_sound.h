#pragma once
/// Sounds in memory: a sound file decoded by ffmpeg to stereo floats, its peak and onset, and
/// stereo frames written as a WAV. Shared by the page-turn track and the per-page sounds.
#include <cstddef>
#include <string>
#include <vector>

namespace video {

/// Decoded stereo sound at SAMPLE_RATE, full scale ±1: interleaved (left, right) frames.
struct StereoSound {
  std::vector<float> samples;
  size_t frames() const { return samples.size() / 2; }
};

/// At most `longest` seconds from the beginning of a sound file, decoded by ffmpeg to stereo
/// floats at 44100 Hz. Throws base::ProcessingError "効果音ファイルを読めません: {path}" when
/// ffmpeg fails or gives nothing.
StereoSound decode_audio(const std::string& ffmpeg, const std::string& path, double longest = 8.0);

/// Largest absolute sample of either channel.
float peak_of(const StereoSound& s);
/// First frame whose louder channel exceeds `threshold` in absolute value (frames() if none).
size_t onset_of(const StereoSound& s, float threshold);

/// Writes clipped stereo float frames as a 16-bit WAV (value × 32767, truncated toward zero).
/// Throws base::ProcessingError naming the file.
void write_stereo_wav(const std::string& path, const float* samples, size_t frames);

}  // namespace video
