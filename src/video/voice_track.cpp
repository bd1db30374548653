#include "video/voice_track.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/error.h"
#include "base/files.h"
#include "base/numeric.h"
#include "base/os_error.h"
#include "base/program_error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "video/encoder.h"

namespace video {

namespace fs = std::filesystem;

namespace {

constexpr size_t BLOCK = 1 << 16;  // samples per read / write

int64_t to_samples(double seconds) { return base::iround(seconds * SAMPLE_RATE); }

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Streams 16-bit mono samples into a WAV file.
class MonoWavWriter {
 public:
  explicit MonoWavWriter(const std::string& path) : path_(path) {
    SF_INFO info{};
    info.samplerate = SAMPLE_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_.reset(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file_) fail();
  }
  void write(const int16_t* samples, size_t n) {
    if (n && sf_write_short(file_.get(), samples, static_cast<sf_count_t>(n)) !=
                 static_cast<sf_count_t>(n))
      fail();
  }
  void write_silence(int64_t n) {
    static const std::array<int16_t, BLOCK> zeros{};
    while (n > 0) {
      const size_t k = static_cast<size_t>(std::min<int64_t>(n, BLOCK));
      write(zeros.data(), k);
      n -= static_cast<int64_t>(k);
    }
  }
  void close() {
    if (sf_close(file_.release()) != 0) fail();
  }

 private:
  [[noreturn]] void fail() {
    const std::string line = "読み上げ音声を書き出せません: " + path_;
    throw base::ProcessingError(errno != 0 && !base::os_reason(errno).empty()
                                    ? base::with_os_reason(line, errno)
                                    : line + "\n" + sf_strerror(file_.get()));
  }
  std::string path_;
  SndfilePtr file_;
};

// The decoded narration: a raw file of little-endian 16-bit mono samples read in blocks.
class RawSamples {
 public:
  explicit RawSamples(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!fd_) throw base::ProcessingError("読み上げ音声を読めません: " + path.string());
    const off_t size = ::lseek(fd_.get(), 0, SEEK_END);
    count_ = size > 0 ? size / 2 : 0;
  }
  int64_t count() const { return count_; }
  // Copies samples [from, from + n) (clamped to the end) to `out`; returns how many.
  int64_t copy(int64_t from, int64_t n, MonoWavWriter& out) {
    from = std::clamp<int64_t>(from, 0, count_);
    n = std::clamp<int64_t>(n, 0, count_ - from);
    int64_t done = 0;
    while (done < n) {
      const size_t k = static_cast<size_t>(std::min<int64_t>(n - done, BLOCK));
      read_block(from + done, k);
      out.write(block_.data(), k);
      done += static_cast<int64_t>(k);
    }
    return done;
  }

 private:
  void read_block(int64_t at, size_t k) {
    auto* bytes = reinterpret_cast<unsigned char*>(buffer_.data());
    size_t got = 0;
    while (got < k * 2) {
      const ssize_t r = ::pread(fd_.get(), bytes + got, k * 2 - got,
                                static_cast<off_t>(at * 2 + static_cast<int64_t>(got)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) throw base::ProcessingError("読み上げ音声を読めません（一時ファイル）");
      got += static_cast<size_t>(r);
    }
    for (size_t i = 0; i < k; ++i)  // little-endian on disk, whatever this machine uses
      block_[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i]) |
                                       static_cast<uint16_t>(bytes[2 * i + 1]) << 8);
  }
  base::UniqueFd fd_;
  int64_t count_ = 0;
  std::array<int16_t, BLOCK> buffer_{};
  std::array<int16_t, BLOCK> block_{};
};

}  // namespace

void render_voice_wav(const std::string& ffmpeg, const NarrationPlan& plan,
                      const std::string& out_path) {
  base::TempDir dir;
  const fs::path raw = dir.path() / "voice.raw";
  {
    base::UniqueFd err(base::anonymous_temp_fd());
    int status = -1;
    try {
      base::Subprocess p(
          {{ffmpeg, "-y", "-v", "error", "-i", ffmpeg_file_arg(plan.audio), "-f", "s16le", "-ac",
            "1", "-ar", std::to_string(SAMPLE_RATE), ffmpeg_file_arg(raw.string())},
           false,
           -1,
           err.get()});
      status = p.wait();
    } catch (const base::ProcessingError& e) {
      throw base::ProcessingError(std::string("読み上げ音声を読めません: ") + e.what());
    }
    std::error_code ec;
    if (status != 0 || !fs::exists(raw, ec)) {
      throw base::ProgramError(
          "読み上げ音声を読めません: " + plan.audio,
          base::last_chars(base::utf8_replace_invalid(base::read_all_from_start(err.get())), 4000));
    }
  }

  auto source = std::make_unique<RawSamples>(raw);  // two blocks; kept off the stack
  MonoWavWriter out(out_path);
  int64_t pos = 0;
  for (const auto& seg : plan.segments) {
    const int64_t d = to_samples(seg.dst);
    if (d > pos) {
      out.write_silence(d - pos);
      pos = d;
    }
    pos += source->copy(to_samples(seg.src), to_samples(seg.len), out);
  }
  const int64_t total = to_samples(plan.duration);
  if (total > pos) out.write_silence(total - pos);
  out.close();
}

namespace detail {

Timing voice_timing(int n_pages, const Options& o, const VoiceTimeline& timeline, bool intro,
                    bool outro, const PageList* pages) {
  NarrationPlan plan = voice_plan(timeline, o, pages);
  const int entries = static_cast<int>(plan.pages.size());
  if (n_pages != entries)
    throw base::InputError("使うページ数（" + std::to_string(n_pages) + "）と音声のページ数（" +
                           std::to_string(entries) + "）が合いません");

  const double T = plan.turn;
  const double offset = intro ? o.intro.sec : 0.0;
  struct Span {
    double shown, turn_start, turn_end;
  };
  std::vector<Span> spans;
  if (intro) spans.push_back({0.0, offset - std::min(T, offset / 2), offset});
  for (const auto& e : plan.pages)
    spans.push_back({offset + e.start, offset + e.flip_start, offset + e.end});
  if (outro) {
    // The last page turns for one standard turn after its narration ends, onto the card.
    double card_from = offset;
    if (!plan.pages.empty()) {
      Span& last = spans.back();
      last.turn_end = last.turn_start + T;
      card_from = last.turn_end;
    }
    spans.push_back({card_from, card_from + o.outro.sec, card_from + o.outro.sec});
  }

  // Every boundary comes from an absolute time rounded once, so items meet exactly.
  auto F = [&](double t) { return base::iround(t * o.fps); };
  Timing t;
  t.intro = intro;
  t.outro = outro;
  for (size_t i = 0; i < spans.size(); ++i) {
    int hold = static_cast<int>(std::max<int64_t>(0, F(spans[i].turn_start) - F(spans[i].shown)));
    int turn =
        static_cast<int>(std::max<int64_t>(0, F(spans[i].turn_end) - F(spans[i].turn_start)));
    if (i + 1 == spans.size()) {
      hold = std::max(1, hold + turn);
      turn = 0;
    } else if (!o.flip_on) {
      hold += turn;
      turn = 0;
    }
    t.plan.push_back({hold, turn});
    t.frames.push_back(hold + turn);
    t.total_frames += hold + turn;
  }
  t.total_sec = o.fps > 0 ? static_cast<double>(t.total_frames) / o.fps : 0.0;
  double sum = 0.0;
  for (const auto& e : plan.pages) sum += e.end - e.start;
  t.spp = plan.pages.empty() ? 0.0 : sum / static_cast<double>(plan.pages.size());
  t.voice_offset = offset;
  t.voice_trim = plan.trim;
  t.voice = std::move(plan);
  return t;
}

}  // namespace detail
}  // namespace video
