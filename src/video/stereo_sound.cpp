#include "video/stereo_sound.h"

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
#include "base/os_error.h"
#include "base/subprocess.h"
#include "video/encoder.h"
#include "video/options.h"

namespace video {

void write_stereo_wav(const std::string& path, const float* samples, size_t frames) {
  SF_INFO info{};
  info.samplerate = SAMPLE_RATE;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  auto fail = [&](SNDFILE* h) {
    const std::string line = "音声ファイルを書き出せません: " + path;
    return base::ProcessingError(errno != 0 && !base::os_reason(errno).empty()
                                     ? base::with_os_reason(line, errno)
                                     : line + "\n" + sf_strerror(h));
  };
  if (!f) throw fail(nullptr);
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(f, sf_close);
  std::vector<int16_t> block;
  constexpr size_t BLOCK = 1 << 15;  // frames
  for (size_t at = 0; at < frames; at += BLOCK) {
    const size_t k = std::min(BLOCK, frames - at);
    block.resize(k * 2);
    for (size_t i = 0; i < k * 2; ++i) {
      const float v = std::clamp(samples[at * 2 + i], -1.0f, 1.0f);
      block[i] = static_cast<int16_t>(v * 32767.0f);  // truncated toward zero
    }
    if (sf_writef_short(f, block.data(), static_cast<sf_count_t>(k)) != static_cast<sf_count_t>(k))
      throw fail(f);
  }
  if (sf_close(file.release()) != 0) throw fail(nullptr);
}

StereoSound decode_audio(const std::string& ffmpeg, const std::string& path, double longest) {
  base::UniqueFd out(base::anonymous_temp_fd());
  int status = -1;
  try {
    base::Subprocess p(
        {{ffmpeg, "-v", "error", "-i", ffmpeg_file_arg(path), "-t", detail::short_decimal(longest),
          "-f", "f32le", "-ac", "2", "-ar", std::to_string(SAMPLE_RATE), "-"},
         false,
         out.get(),
         -1});
    status = p.wait();
  } catch (const base::ProcessingError&) {
    status = -1;
  }
  const off_t size = status == 0 ? ::lseek(out.get(), 0, SEEK_END) : 0;
  const size_t frames = size > 0 ? static_cast<size_t>(size) / 8 : 0;
  if (frames == 0) throw base::ProcessingError("効果音ファイルを読めません: " + path);
  // Little-endian floats from ffmpeg; this machine is little-endian (checked at compile time),
  // so they are read straight into place.
  static_assert(std::endian::native == std::endian::little);
  StereoSound s;
  s.samples.resize(frames * 2);
  auto* bytes = reinterpret_cast<char*>(s.samples.data());
  size_t got = 0;
  while (got < frames * 8) {
    const ssize_t r = ::pread(out.get(), bytes + got, frames * 8 - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw base::ProcessingError("効果音ファイルを読めません: " + path);
    got += static_cast<size_t>(r);
  }
  for (float& v : s.samples)
    if (!std::isfinite(v)) v = 0.0f;
  return s;
}

float peak_of(const StereoSound& s) {
  float peak = 0.0f;
  for (float v : s.samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

size_t onset_of(const StereoSound& s, float threshold) {
  const size_t n = s.frames();
  for (size_t i = 0; i < n; ++i)
    if (std::max(std::fabs(s.samples[2 * i]), std::fabs(s.samples[2 * i + 1])) > threshold)
      return i;
  return n;
}

}  // namespace video
