#include "video/page_sfx.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <tuple>

#include "base/error.h"
#include "base/numeric.h"
#include "base/text.h"
#include "video/encoder.h"
#include "video/sfx.h"
#include "video/stereo_sound.h"

namespace video {

namespace fs = std::filesystem;

namespace {

constexpr int PANEL_FADE_FRAMES = 6615;  // 0.15 s

// Every length measured so far, shared by the window's thread and a build's thread.
struct AudibleCache {
  std::mutex mu;
  std::map<std::pair<std::string, fs::file_time_type>, double> seconds;  // guarded by mu
};
AudibleCache& audible_cache() {
  static AudibleCache cache;
  return cache;
}

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string join_first(const std::vector<std::string>& items, size_t n) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < n; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > n) out += " …";
  return out;
}

// A sound prepared for mixing: normalised, from its onset on, faded unless full play.
std::vector<float> prepare_piece(const std::string& ffmpeg, const std::string& path, bool full) {
  StereoSound s = decode_audio(ffmpeg, path, full ? PANEL_SFX_FULL_SEC : PANEL_SFX_MAX_SEC);
  const float peak = peak_of(s);
  if (peak < 0.0001f) throw base::ProcessingError("効果音ファイルが無音です: " + path);
  const float scale = 0.9f / peak;
  for (float& v : s.samples) v *= scale;
  const size_t onset = onset_of(s, 0.08f);
  std::vector<float> piece(s.samples.begin() + static_cast<std::ptrdiff_t>(onset * 2),
                           s.samples.end());
  const size_t len = piece.size() / 2;
  const size_t f = std::min<size_t>(len, PANEL_FADE_FRAMES);
  if (!full && f > 1) {
    for (size_t k = 0; k < f; ++k) {
      const float g = static_cast<float>(1.0 - static_cast<double>(k) / static_cast<double>(f - 1));
      piece[(len - f + k) * 2] *= g;
      piece[(len - f + k) * 2 + 1] *= g;
    }
  }
  return piece;
}

}  // namespace

namespace detail {

double audible_sec(const std::optional<std::string>& ffmpeg, const std::string& path) {
  try {
    if (ffmpeg) {
      const StereoSound s = decode_audio(*ffmpeg, path, PANEL_SFX_FULL_SEC);
      const float peak = std::max(peak_of(s), 0.000001f);
      const size_t onset = onset_of(s, 0.08f * peak);
      return static_cast<double>(s.frames() - onset) / SAMPLE_RATE;
    }
    SF_INFO info{};
    SndfilePtr f(sf_open(path.c_str(), SFM_READ, &info));
    if (!f || info.samplerate <= 0) return 0.0;
    // Capped like the decoded length: a header's sample rate is only a claim, and a tiny file
    // that says 1 Hz would otherwise hold its page for hours.
    return std::min(PANEL_SFX_FULL_SEC, static_cast<double>(info.frames) / info.samplerate);
  } catch (const base::UserError&) {
    return 0.0;
  }
}

std::vector<std::string> natural_key(const std::string& name) {
  // Alternating runs: text (possibly empty), number, text, ... so that a text part is only ever
  // compared with a text part. A number is its digits without leading zeros behind their count.
  const std::u32string s = base::to_u32(name);
  std::vector<std::string> key;
  std::u32string text;
  size_t i = 0;
  while (i <= s.size()) {
    if (i == s.size() || base::digit_value(s[i]) >= 0) {
      key.push_back(base::to_utf8(text));
      text.clear();
      if (i == s.size()) break;
      std::string digits;
      for (; i < s.size() && base::digit_value(s[i]) >= 0; ++i) {
        const char d = static_cast<char>('0' + base::digit_value(s[i]));
        if (!(digits.empty() && d == '0')) digits.push_back(d);
      }
      char count[24];
      std::snprintf(count, sizeof count, "%020zu", digits.size());
      key.push_back(count + digits);
      continue;
    }
    text.push_back(base::ascii_lower(s[i]));
    ++i;
  }
  return key;
}

}  // namespace detail

double sfx_audible_sec(const std::string& path) {
  std::error_code ec;
  const auto mtime = fs::last_write_time(path, ec);
  if (ec) return 0.0;
  const auto key = std::make_pair(path, mtime);
  AudibleCache& cache = audible_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    if (auto it = cache.seconds.find(key); it != cache.seconds.end()) return it->second;
  }
  // Measured outside the lock: a decode can take a moment and the other thread may need the
  // cache meanwhile. Two threads measuring the same file store the same value.
  const double seconds = detail::audible_sec(find_ffmpeg(), path);
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.seconds[key] = seconds;
  return seconds;
}

void hold_full_play_pages(Timing& t, const Options& o, const PageList& pages,
                          const std::map<std::string, double>& sound_sec) {
  const size_t first_item = t.intro ? 1 : 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    auto it = o.page_sfx.find(page_label(pages[k]));
    if (it == o.page_sfx.end() || it->second.sfx.empty() || !it->second.sfx_full) continue;
    const size_t item = first_item + k;
    if (item >= t.plan.size()) break;
    const auto measured = sound_sec.find(it->second.sfx);
    const double audible = measured == sound_sec.end() ? 0.0 : measured->second;
    const int need = static_cast<int>(base::iround((audible + FULL_TAIL_SEC) * o.fps));
    if (need > t.plan[item].hold) {
      t.plan[item].hold = need;
      t.frames[item] = need + t.plan[item].turn;
    }
  }
}

std::vector<SfxEvent> page_sfx_events(const Options& o, const PageList& pages, const Timing& t) {
  std::vector<SfxEvent> events;
  if (!o.voice_json.empty() || o.page_sfx.empty() || o.fps <= 0) return events;
  const size_t first_item = t.intro ? 1 : 0;
  int64_t count = 0;
  for (size_t i = 0; i < t.plan.size(); ++i) {
    if (i >= first_item && i - first_item < pages.size()) {
      const std::string label = page_label(pages[i - first_item]);
      auto it = o.page_sfx.find(label);
      if (it != o.page_sfx.end() && !it->second.sfx.empty()) {
        std::error_code ec;
        if (!fs::exists(it->second.sfx, ec))
          throw base::ProcessingError(label + " の音声ファイルが見つかりません: " + it->second.sfx);
        events.push_back({static_cast<double>(count) / o.fps, it->second.sfx,
                          it->second.sfx_vol / 100.0, it->second.sfx_full});
      }
    }
    count += t.plan[i].hold + t.plan[i].turn;
  }
  return events;
}

void mix_panel_sfx(const std::string& ffmpeg, const std::optional<std::string>& base_track,
                   const std::vector<SfxEvent>& events, double total_sec,
                   const std::string& out_path) {
  const int64_t n = static_cast<int64_t>(std::max(0.0, total_sec) * SAMPLE_RATE);
  const int64_t size = n + 5 * SAMPLE_RATE;
  std::vector<float> buf(static_cast<size_t>(size) * 2, 0.0f);

  std::error_code ec;
  if (base_track && fs::exists(*base_track, ec)) {
    SF_INFO info{};
    SndfilePtr f(sf_open(base_track->c_str(), SFM_READ, &info));
    if (!f || info.channels < 1)
      throw base::ProcessingError("効果音ファイルを読めません: " + *base_track);
    const int ch = info.channels;
    std::vector<int16_t> block(static_cast<size_t>(4096 * ch));
    int64_t at = 0;
    for (;;) {
      const sf_count_t got = sf_readf_short(f.get(), block.data(), 4096);
      if (got <= 0) break;
      for (sf_count_t k = 0; k < got && at < size; ++k, ++at) {
        const int16_t* fr = &block[static_cast<size_t>(k * ch)];
        buf[static_cast<size_t>(at) * 2] += static_cast<float>(fr[0]) / 32767.0f;
        buf[static_cast<size_t>(at) * 2 + 1] += static_cast<float>(fr[ch > 1 ? 1 : 0]) / 32767.0f;
      }
      if (at >= size) break;
    }
  }

  std::map<std::pair<std::string, bool>, std::vector<float>> pieces;  // decoded once per call
  for (const auto& ev : events) {
    auto key = std::make_pair(ev.path, ev.full);
    auto it = pieces.find(key);
    if (it == pieces.end()) it = pieces.emplace(key, prepare_piece(ffmpeg, ev.path, ev.full)).first;
    const std::vector<float>& piece = it->second;
    const int64_t pos = std::max<int64_t>(0, base::iround(ev.time * SAMPLE_RATE));
    const int64_t len = static_cast<int64_t>(piece.size() / 2);
    const float vol = static_cast<float>(ev.volume);
    for (int64_t k = 0; k < len && pos + k < size; ++k) {
      buf[static_cast<size_t>(pos + k) * 2] += piece[static_cast<size_t>(k) * 2] * vol;
      buf[static_cast<size_t>(pos + k) * 2 + 1] += piece[static_cast<size_t>(k) * 2 + 1] * vol;
    }
  }
  write_stereo_wav(out_path, buf.data(), static_cast<size_t>(n));
}

namespace {

// A sound file of the automatic assignment.
struct AudioFile {
  std::string path, name, stem;
  std::vector<std::string> key;  // natural order
};

// The page a sound file names: the first "P"/"p" directly followed by digits, else the first
// digit run of its stem, with the Latin letters after it. nullopt when the stem has no digits
// or the number is too large.
std::optional<base::PageToken> sound_page_token(const std::string& stem) {
  const std::u32string s = base::to_u32(stem);
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (base::ascii_lower(s[i]) == U'p' && base::digit_value(s[i + 1]) >= 0)
      return base::read_page_number(s, i + 1);
  for (size_t i = 0; i < s.size(); ++i)
    if (base::digit_value(s[i]) >= 0) return base::read_page_number(s, i);
  return std::nullopt;
}

// The labels by page number: "P012" by 12 (exactly P and digits), "P012b" by (12, "b").
struct LabelIndex {
  std::map<long long, std::string> by_number;
  std::map<std::pair<long long, std::string>, std::string> by_number_letters;

  explicit LabelIndex(const std::vector<std::string>& labels) {
    for (const auto& l : labels) {
      const std::u32string s = base::to_u32(l);
      const auto token = base::read_page_token(s);
      if (!token || token->end != s.size()) continue;
      if (token->letters.empty())
        by_number.emplace(token->number, l);
      else
        by_number_letters.emplace(std::make_pair(token->number, base::ascii_lower(token->letters)),
                                  l);
    }
  }

  std::optional<std::string> find(const base::PageToken& token) const {
    if (token.letters.empty()) {
      auto it = by_number.find(token.number);
      return it == by_number.end() ? std::nullopt : std::optional(it->second);
    }
    auto it = by_number_letters.find({token.number, base::ascii_lower(token.letters)});
    return it == by_number_letters.end() ? std::nullopt : std::optional(it->second);
  }
};

// Assigns each file to the page its name carries; counts the files assigned. Files that name
// no page are listed in `unassigned`; a second file for one page becomes a note.
size_t match_by_page_number(const std::vector<AudioFile>& files,
                            const std::vector<std::string>& labels, AudioMatch& m,
                            std::vector<std::string>& unassigned) {
  const LabelIndex index(labels);
  size_t hits = 0;
  for (const auto& f : files) {
    const auto token = sound_page_token(f.stem);
    const std::optional<std::string> label = token ? index.find(*token) : std::nullopt;
    if (!label) {
      unassigned.push_back(f.name);
    } else if (m.files.count(*label)) {
      m.notes.push_back(f.name + ": 同じページ（" + *label +
                        "）の音声が複数あります（先のものを使います）");
    } else {
      m.files[*label] = f.path;
      ++hits;
    }
  }
  return hits;
}

// The fallback: the files in name order to the labels in video order.
AudioMatch match_in_name_order(const std::vector<AudioFile>& files,
                               const std::vector<std::string>& labels) {
  AudioMatch m;
  const size_t pairs = std::min(files.size(), labels.size());
  for (size_t i = 0; i < pairs; ++i) m.files[labels[i]] = files[i].path;
  if (files.size() != labels.size())
    m.notes.push_back("音声 " + std::to_string(files.size()) + "個・使うページ " +
                      std::to_string(labels.size()) + "枚で、数が合いません（先頭から " +
                      std::to_string(pairs) + " 個ぶん割り付けます）");
  m.method = "名前の順に割り付けた";
  return m;
}

}  // namespace

AudioMatch match_audio_files(const std::vector<std::string>& files_in,
                             const std::vector<std::string>& labels) {
  std::vector<AudioFile> files;
  for (const auto& f : files_in) {
    const fs::path p(f);
    files.push_back(
        {f, p.filename().string(), p.stem().string(), detail::natural_key(p.filename().string())});
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const AudioFile& a, const AudioFile& b) { return a.key < b.key; });

  AudioMatch m;
  std::vector<std::string> unassigned;
  const size_t hits = match_by_page_number(files, labels, m, unassigned);
  const size_t nf = files.size();
  const bool by_page_number =
      nf > 0 && (nf == labels.size() ? hits == nf : hits >= std::max<size_t>(1, nf * 8 / 10));
  // Otherwise every file is used in name order, and notes about duplicate pages no longer apply.
  if (!by_page_number) return match_in_name_order(files, labels);

  std::vector<std::string> without;
  for (const auto& l : labels)
    if (!m.files.count(l)) without.push_back(l);
  if (!without.empty()) m.notes.push_back("音声の無いページ: " + join_first(without, 8));
  if (!unassigned.empty())
    m.notes.push_back("どのページにも当たらない音声: " + join_first(unassigned, 5));
  m.method = "番号で合わせた";
  return m;
}

}  // namespace video
