#pragma once
/// Helpers for the sound tests: WAV files written and read with libsndfile, text files, runs of
/// the real ffmpeg. Header-only; included by *_test.cpp files only.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/subprocess.h"
#include "video/encoder.h"
#include "video/options.h"

namespace video::testing {

namespace fs = std::filesystem;

inline std::string ffmpeg() {
  auto f = find_ffmpeg();
  return f ? *f : std::string("ffmpeg");
}

/// The message of the user-facing error `f` raises, or "(no error)".
inline std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const base::UserError& e) {
    return e.what();
  }
  return "(no error)";
}

/// A full-scale float sample as it is stored in a written 16-bit WAV.
inline int16_t q(double v) { return static_cast<int16_t>(static_cast<float>(v) * 32767.0f); }

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

/// Writes interleaved samples (full scale ±1) as a WAV of the given channels and format.
inline void write_wav(const fs::path& path, const std::vector<float>& samples, int channels,
                      int format = SF_FORMAT_PCM_16, int rate = SAMPLE_RATE) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(f);
}

/// Writes 16-bit mono samples exactly as given.
inline void write_wav16(const fs::path& path, const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = SAMPLE_RATE;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

struct Wav {
  int channels = 0;
  int rate = 0;
  int format = 0;
  std::vector<int16_t> samples;  ///< interleaved, as stored
  size_t frames() const { return channels ? samples.size() / channels : 0; }
  int16_t at(size_t frame, int channel = 0) const { return samples[frame * channels + channel]; }
};

inline Wav read_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Wav w;
  if (!f) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return w;
  }
  w.channels = info.channels;
  w.rate = info.samplerate;
  w.format = info.format;
  w.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(f, w.samples.data(), info.frames);
  sf_close(f);
  return w;
}

/// A stereo square wave of ±amp (positive first), switching sign every `half` frames.
inline std::vector<float> square(size_t frames, float amp, size_t half = 50) {
  std::vector<float> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = ((i / half) % 2 ? -amp : amp);
  return s;
}
inline std::vector<float> silence(size_t frames) { return std::vector<float>(frames * 2, 0.0f); }
inline std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// Runs a command and expects exit status 0.
inline void run_ok(const std::vector<std::string>& argv) {
  base::RunResult r = base::run_capture(argv);
  ASSERT_EQ(r.status, 0) << r.output;
}

/// The audio of a media file decoded by ffmpeg to mono floats at 44100 Hz.
inline std::vector<float> decode_mono(const fs::path& path) {
  base::UniqueFd out(base::anonymous_temp_fd());
  base::Subprocess p({{ffmpeg(), "-v", "error", "-i", path.string(), "-f", "f32le", "-ac", "1",
                       "-ar", "44100", "-"},
                      false,
                      out.get(),
                      -1});
  EXPECT_EQ(p.wait(), 0);
  const std::string bytes = base::read_all_from_start(out.get());
  std::vector<float> s(bytes.size() / 4);
  std::memcpy(s.data(), bytes.data(), s.size() * 4);
  return s;
}

/// Root mean square of mono samples between two times (seconds).
inline double rms(const std::vector<float>& s, double from, double to) {
  const size_t a = static_cast<size_t>(from * SAMPLE_RATE);
  const size_t b = std::min(s.size(), static_cast<size_t>(to * SAMPLE_RATE));
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

/// Amplitude of the `hz` component between two times (a single-bin Fourier sum).
inline double tone(const std::vector<float>& s, double hz, double from, double to) {
  const size_t a = static_cast<size_t>(from * SAMPLE_RATE);
  const size_t b = std::min(s.size(), static_cast<size_t>(to * SAMPLE_RATE));
  double re = 0.0, im = 0.0;
  for (size_t i = a; i < b; ++i) {
    const double w = 2.0 * M_PI * hz * double(i) / SAMPLE_RATE;
    re += s[i] * std::cos(w);
    im += s[i] * std::sin(w);
  }
  return b > a ? 2.0 * std::hypot(re, im) / double(b - a) : 0.0;
}

/// A sine of `hz` at `amp`, `seconds` long, made by ffmpeg's lavfi generator, as a WAV file.
inline void make_sine(const fs::path& path, double hz, double seconds, double amp, int channels) {
  run_ok({ffmpeg(), "-y", "-v", "error", "-f", "lavfi", "-i",
          "sine=frequency=" + std::to_string(hz) +
              ":sample_rate=44100:duration=" + std::to_string(seconds),
          "-af", "volume=" + std::to_string(amp / 0.125), "-ac", std::to_string(channels),
          path.string()});
}

}  // namespace video::testing
