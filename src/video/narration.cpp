#include "video/narration.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/error.h"
#include "base/text.h"
#include "base/text_file.h"

namespace video {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const READ_FAILED = "音声の時間割（JSON）を読めません: ";
constexpr uintmax_t MAX_TIMELINE_BYTES = 16u << 20;
constexpr double MAX_TIMELINE_SEC = 24 * 3600;

// A value of the file that cannot be used; the text becomes the reason of the read failure.
struct BadValue {
  std::string reason;
};

std::string describe(const json& v) {
  // A list or object is only named: writing it out recurses once per level of nesting, and a
  // hostile file nests deep enough to exhaust the stack.
  if (v.is_array()) return "[…]";
  if (v.is_object()) return "{…}";
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  if (s.size() > 40) {
    size_t cut = 40;
    // Cut between characters, never inside one.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s = s.substr(0, cut) + "…";
  }
  return s;
}

// Integers as a page number: a JSON number (the fraction dropped) or a text holding an integer.
int to_int(const json& v, const std::string& where) {
  auto fail = [&] { return BadValue{where + " を整数にできません（" + describe(v) + "）"}; };
  double d = 0.0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) throw fail();
      return static_cast<int>(u);
    }
    const auto i = v.get<int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) throw fail();
    return static_cast<int>(i);
  }
  if (v.is_number_float()) {
    d = std::trunc(v.get<double>());
  } else if (v.is_string()) {
    const std::string text = base::strip(v.get<std::string>());
    if (text.empty()) throw fail();
    errno = 0;
    char* end = nullptr;
    const long long i = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') throw fail();
    d = static_cast<double>(i);
  } else {
    throw fail();
  }
  if (!std::isfinite(d) || d < std::numeric_limits<int>::min() ||
      d > std::numeric_limits<int>::max())
    throw fail();
  return static_cast<int>(d);
}

// Seconds: a JSON number or a text holding a finite number, at most a day either side of zero
// (frame and sample counts made from larger values would not fit their integers).
double to_seconds(const json& v, const std::string& where) {
  auto fail = [&] { return BadValue{where + " を数にできません（" + describe(v) + "）"}; };
  double d = 0.0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string text = base::strip(v.get<std::string>());
    if (text.empty()) throw fail();
    errno = 0;
    char* end = nullptr;
    d = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(d)) throw fail();
  } else {
    throw fail();
  }
  if (std::fabs(d) > MAX_TIMELINE_SEC)
    throw BadValue{where + " の秒数が大きすぎます（" + describe(v) + "、24 時間まで）"};
  return d;
}

const json& member(const json& object, const char* key, const std::string& where) {
  if (!object.is_object()) throw BadValue{where + " がオブジェクトではありません"};
  auto it = object.find(key);
  if (it == object.end()) throw BadValue{where + " に \"" + key + "\" がありません"};
  return *it;
}

struct RawTimeline {
  double duration = 0.0;
  std::vector<std::pair<int, double>> pages;                     // (page, start) in file order
  std::vector<std::pair<int, std::pair<double, double>>> turns;  // (from_page, (start, end))
  std::optional<double> page_turn;
  std::string audio;
};

RawTimeline parse_timeline(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    throw BadValue{base::json_syntax_error(text, e.byte)};
  } catch (const json::exception& e) {
    // The parser quotes the bytes it stopped at, which need not be valid UTF-8.
    throw BadValue{base::utf8_replace_invalid(e.what())};
  }
  if (!doc.is_object()) throw BadValue{"JSON のオブジェクト（{ … }）ではありません"};
  RawTimeline raw;
  raw.duration = to_seconds(member(doc, "duration", "時間割"), "\"duration\"");
  const json& pages = member(doc, "pages", "時間割");
  if (!pages.is_array()) throw BadValue{"\"pages\" がリストではありません"};
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string where = "\"pages\" の " + std::to_string(i + 1) + " 番目";
    raw.pages.emplace_back(to_int(member(pages[i], "page", where), where + "の \"page\""),
                           to_seconds(member(pages[i], "start", where), where + "の \"start\""));
  }
  if (auto it = doc.find("turns"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) throw BadValue{"\"turns\" がリストではありません"};
    for (size_t i = 0; i < it->size(); ++i) {
      const json& t = (*it)[i];
      const std::string where = "\"turns\" の " + std::to_string(i + 1) + " 番目";
      const int from = to_int(member(t, "from_page", where), where + "の \"from_page\"");
      const double s = to_seconds(member(t, "start", where), where + "の \"start\"");
      const double e = to_seconds(member(t, "end", where), where + "の \"end\"");
      raw.turns.push_back({from, {s, e}});
    }
  }
  if (auto it = doc.find("page_turn"); it != doc.end() && !it->is_null())
    raw.page_turn = to_seconds(*it, "\"page_turn\"");
  if (auto it = doc.find("audio"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) throw BadValue{"\"audio\" が文字列ではありません"};
    raw.audio = it->get<std::string>();
  }
  return raw;
}

std::shared_ptr<const VoiceTimeline> build_record(const RawTimeline& raw, const fs::path& path) {
  if (raw.pages.empty()) throw base::InputError("音声の時間割にページがありません");
  std::vector<std::pair<int, double>> pages = raw.pages;
  std::sort(pages.begin(), pages.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < pages.size(); ++i)
    if (pages[i].first == pages[i - 1].first)
      throw base::InputError("音声の時間割に、同じページ番号が2回出てきます");

  auto rec = std::make_shared<VoiceTimeline>();
  rec->duration = raw.duration;
  double prev_end = 0.0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto [page, start] = pages[i];
    double fs = 0.0, fe = 0.0;
    if (i + 1 == pages.size()) {
      fs = fe = raw.duration;  // a turn from the last page is ignored
    } else {
      fs = fe = pages[i + 1].second;
      for (const auto& [from, se] : raw.turns)  // the last turn naming the page counts
        if (from == page) std::tie(fs, fe) = se;
    }
    fs = std::max(fs, prev_end);
    fe = std::max(fe, fs);
    rec->pages.push_back({page, prev_end, fs, fe, start});
    prev_end = fe;
  }

  std::string stem = path.stem().string();
  for (size_t at; (at = stem.find("_timeline")) != std::string::npos;) stem.erase(at, 9);
  fs::path folder = path.parent_path();
  rec->audio = detail::find_audio(folder.empty() ? "." : folder.string(), raw.audio, stem);
  // A turn length that is not positive would make turns run backwards: use the standard one.
  rec->turn = raw.page_turn && *raw.page_turn > 0 ? *raw.page_turn : DEFAULT_VOICE_TURN;
  return rec;
}

// The one cached timeline, shared by the window's thread and a build's thread.
struct VoiceCache {
  std::mutex mu;
  std::string path;                             // guarded by mu
  fs::file_time_type mtime;                     // guarded by mu
  uintmax_t size = 0;                           // guarded by mu
  std::shared_ptr<const VoiceTimeline> record;  // guarded by mu
};
VoiceCache& voice_cache() {
  static VoiceCache cache;
  return cache;
}

bool in_range(int n, const Options& o) {
  return (o.voice_from == 0 || n >= o.voice_from) && (o.voice_to == 0 || n <= o.voice_to);
}

std::string range_message(const VoiceTimeline& rec) {
  return "この音声に入っているのは " + detail::p_number(rec.pages.front().page) + "〜" +
         detail::p_number(rec.pages.back().page) + " です（範囲の指定を直してください）";
}

int index_of(const VoiceTimeline& rec, int page) {
  for (size_t i = 0; i < rec.pages.size(); ++i)
    if (rec.pages[i].page == page) return static_cast<int>(i);
  return -1;
}

std::set<int> numbers_of(const VoiceTimeline& rec) {
  std::set<int> out;
  for (const auto& p : rec.pages) out.insert(p.page);
  return out;
}

}  // namespace

namespace detail {

std::string p_number(int n) { return "P" + base::pad3(n); }

std::string general_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string find_audio(const std::string& folder, const std::string& audio,
                       const std::string& stem) {
  // Joining keeps an absolute "audio" value unchanged; anything else is a file under the
  // timeline's folder. The result is only ever used as a local file path.
  const fs::path first =
      fs::path(folder) / (audio.empty() ? fs::path(stem + ".wav") : fs::path(audio));
  std::error_code ec;
  if (fs::is_regular_file(first, ec)) return first.string();
  for (const auto& ext : VOICE_EXTS) {
    fs::path cand = first;
    cand.replace_extension(ext);
    if (fs::is_regular_file(cand, ec)) return cand.string();
  }
  return first.string();
}

bool is_title_page(const PageSource& src) { return video::is_title_page(PageEntry{0, src}); }

bool is_silent(int number, const PageSource& src, const std::set<int>& narrated) {
  if (is_title_page(src)) return true;
  if (narrated.empty()) return false;
  return !narrated.count(number) && number <= *narrated.rbegin();
}

VoicePool voice_pool(const std::vector<NamedSource>& sources, const Options& o) {
  const NamedSource* folder = nullptr;
  for (const auto& s : sources)
    if (s.name == SOURCE_FOLDER) {
      folder = &s;
      break;
    }
  if (!folder)
    throw base::InputError(
        "読み上げ音声に合わせるときは、画像フォルダを使ってください（PDFは対象外）");
  const auto rec = load_voice(o.voice_json);

  VoicePool pool;
  pool.folder = folder->pages;
  for (const auto& p : rec->pages) pool.numbers.push_back(p.page);
  pool.number_set = numbers_of(*rec);
  for (const auto& p : pool.folder)
    if (pool.number_set.count(p.number) && !is_silent(p.number, p.src, pool.number_set))
      pool.by_number.emplace(p.number, p);  // keeps the first page of each number
  for (int n : pool.numbers)
    if (pool.by_number.count(n) && in_range(n, o)) pool.candidates.push_back(n);
  if (pool.candidates.empty())
    throw base::InputError("音声と画像の両方にあるページがありません（音声は " +
                           p_number(pool.numbers.front()) + "〜" + p_number(pool.numbers.back()) +
                           "、画像の番号を確かめてください）");
  return pool;
}

}  // namespace detail

std::shared_ptr<const VoiceTimeline> load_voice(const std::string& path) {
  std::error_code ec;
  const auto mtime = fs::last_write_time(path, ec);
  if (ec) throw base::InputError("音声の時間割（JSON）が見つかりません: " + path);
  const uintmax_t size = fs::file_size(path, ec);  // also tells a rewrite within one clock tick
  const uintmax_t key_size = ec ? 0 : size;

  VoiceCache& cache = voice_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    if (cache.record && cache.path == path && cache.mtime == mtime && cache.size == key_size)
      return cache.record;
  }

  // A timeline of a few thousand pages is well under a megabyte; refuse absurd files unread.
  if (key_size > MAX_TIMELINE_BYTES)
    throw base::InputError("音声の時間割（JSON）が大きすぎます（16 MB まで）: " + path);
  std::string text;
  try {
    text = base::read_text_file(path, MAX_TIMELINE_BYTES).text;
  } catch (const base::UserError& e) {
    throw base::InputError(READ_FAILED + path + "\n" + e.what());
  }
  RawTimeline raw;
  try {
    raw = parse_timeline(text);
  } catch (const BadValue& bad) {
    // The file on the first line, what is wrong with it (the parser's own words) on the next.
    throw base::InputError(READ_FAILED + path + "\n" + bad.reason);
  }
  auto record = build_record(raw, fs::path(path));

  std::lock_guard<std::mutex> lock(cache.mu);
  cache.path = path;
  cache.mtime = mtime;
  cache.size = key_size;
  cache.record = record;
  return record;
}

NarrationPlan voice_range(const VoiceTimeline& rec, int first, int last) {
  const int a = first != 0 ? first : rec.pages.front().page;
  const int b = last != 0 ? last : rec.pages.back().page;
  const int ia = index_of(rec, a);
  const int ib = index_of(rec, b);
  if (ia < 0 || ib < 0) throw base::InputError(range_message(rec));
  if (ia > ib)
    throw base::InputError("音声の範囲が逆です（最初のページ ≦ 最後のページ にしてください）");

  NarrationPlan plan;
  plan.audio = rec.audio;
  plan.turn = rec.turn;
  const double t0 = rec.pages[static_cast<size_t>(ia)].vstart;
  // A reading that begins after its page's turn would give a negative length: keep it empty.
  const double t1 = std::max(t0, rec.pages[static_cast<size_t>(ib)].flip_start);
  for (int i = ia; i <= ib; ++i) {
    VoicePage e = rec.pages[static_cast<size_t>(i)];
    e.start = std::max(0.0, e.start - t0);
    e.flip_start -= t0;
    e.end -= t0;
    e.vstart -= t0;
    plan.pages.push_back(e);
  }
  plan.pages.front().start = 0.0;
  plan.pages.back().flip_start = plan.pages.back().end = t1 - t0;
  plan.duration = t1 - t0;
  plan.trim = std::make_pair(t0, t1 - t0);
  return plan;
}

std::vector<int> voice_candidates(const std::vector<NamedSource>& sources, const Options& o) {
  return detail::voice_pool(sources, o).candidates;
}

Selection select_voice_pages(const std::vector<NamedSource>& sources, const Options& o) {
  using detail::p_number;
  const detail::VoicePool pool = detail::voice_pool(sources, o);
  const int last_narrated = pool.numbers.back();
  Selection out;

  std::vector<int> missing;
  for (int n : pool.numbers)
    if (in_range(n, o) && !pool.by_number.count(n)) missing.push_back(n);
  if (!missing.empty()) {
    std::string list;
    for (size_t i = 0; i < missing.size() && i < 6; ++i)
      list += (i ? ", " : "") + p_number(missing[i]);
    if (missing.size() > 6) list += " …";
    out.notes.push_back("音声にあるが画像が無いページは使いません（" +
                        std::to_string(missing.size()) + "ページ: " + list + "）");
  }

  int beyond = 0, lowest = 0, highest = 0;
  for (const auto& p : pool.folder) {
    if (detail::is_title_page(p.src) || p.number <= last_narrated) continue;
    lowest = beyond ? std::min(lowest, p.number) : p.number;
    highest = beyond ? std::max(highest, p.number) : p.number;
    ++beyond;
  }
  if (beyond)
    out.notes.push_back("音声に無いページは使いません（" + std::to_string(beyond) +
                        "枚: " + p_number(lowest) + "〜" + p_number(highest) + "）");

  PageList candidates;
  for (int n : pool.candidates) candidates.push_back(pool.by_number.at(n));
  PageList chosen;
  if (o.select_mode == SelectMode::All) {
    chosen = candidates;
  } else {
    Selection s = select_pages(candidates, with_changes<PageChoice>(o, [&](PageChoice& c) {
                                 c.start_page = std::max(c.start_page, pool.candidates.front());
                               }));
    chosen = std::move(s.pages);
    out.notes.insert(out.notes.end(), s.notes.begin(), s.notes.end());
  }

  std::set<int> chosen_numbers;
  for (const auto& p : chosen) chosen_numbers.insert(p.number);
  int silent = 0;
  if (o.voice_title_pages) {
    for (const auto& p : pool.folder) {
      if (p.number > last_narrated || !detail::is_silent(p.number, p.src, pool.number_set))
        continue;
      int anchor = pool.candidates.front();
      for (int c : pool.candidates)
        if (c <= p.number) anchor = c;
      if (chosen_numbers.count(anchor)) {
        chosen.push_back(p);
        ++silent;
      }
    }
  }
  sort_pages(chosen);
  out.pages = std::move(chosen);
  if (silent)
    out.notes.push_back("扉・声の無いページ " + std::to_string(silent) +
                        "枚を、音のない静止ページ（各 " + detail::general_number(o.title_page_sec) +
                        "秒）として入れます");
  return out;
}

NarrationPlan voice_plan(const VoiceTimeline& timeline, const Options& o, const PageList* pages) {
  const VoiceTimeline* rec = &timeline;
  if (!pages) return voice_range(*rec, o.voice_from, o.voice_to);

  const std::set<int> numbers = numbers_of(*rec);
  std::vector<int> narrated;  // indices into the timeline
  bool any_silent = false;
  for (const auto& p : *pages) {
    if (detail::is_silent(p.number, p.src, numbers)) {
      any_silent = true;
      continue;
    }
    const int i = index_of(*rec, p.number);
    if (i < 0) throw base::InputError("使うページに、音声に無いページが含まれています");
    narrated.push_back(i);
  }
  bool consecutive = !narrated.empty();
  for (size_t k = 1; k < narrated.size(); ++k)
    if (narrated[k] != narrated[k - 1] + 1) consecutive = false;
  if (!any_silent && consecutive)
    return voice_range(*rec, rec->pages[static_cast<size_t>(narrated.front())].page,
                       rec->pages[static_cast<size_t>(narrated.back())].page);

  NarrationPlan plan;
  plan.audio = rec->audio;
  plan.turn = rec->turn;
  double pos = 0.0;
  bool first_narrated = true;
  for (size_t k = 0; k < pages->size(); ++k) {
    const PageEntry& p = (*pages)[k];
    const bool final = k + 1 == pages->size();
    double hold = 0.0, turn = 0.0;
    if (detail::is_silent(p.number, p.src, numbers)) {
      hold = std::max(0.0, o.title_page_sec);
      turn = final ? 0.0 : rec->turn;
    } else {
      const VoicePage& e = rec->pages[static_cast<size_t>(index_of(*rec, p.number))];
      const double src = first_narrated ? e.vstart : e.start;
      first_narrated = false;
      hold = std::max(0.0, e.flip_start - src);
      const double gap = e.end - e.flip_start;
      turn = final ? 0.0 : (gap == 0.0 ? rec->turn : gap);
      plan.segments.push_back({src, hold, pos});
    }
    plan.pages.push_back({p.number, pos, pos + hold, pos + hold + turn, 0.0});
    pos += hold + turn;
  }
  plan.duration = pos;
  return plan;
}

}  // namespace video
