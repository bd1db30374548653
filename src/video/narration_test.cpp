/*
 * Tests for narration timelines and the pages and plans derived from them, run against files
 * written into temporary folders. load_voice is checked for sorting, turn clamping, defaults, text
 * encodings, audio lookup, error messages and its path/time/size cache; voice_range and voice_plan
 * for trim and segment forms traced on the WORKED timeline. Folder fixtures feed
 * select_pages_multi, which hands over to select_voice_pages once voice_json is set, so selection,
 * notes and the plan built from the selected pages are tested together.
 */
#include "video/narration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "tests/support/errors.h"
#include "tests/support/sounds.h"
#include "video/encoder.h"
#include "video/selection.h"

namespace video {
namespace {

// Called as input_message(callable) to get the text of the base::InputError the callable is
// expected to throw; the tests compare that text exactly or by its start.
constexpr auto input_message = testing_support::message_of<base::InputError>;

using testing::write_text;
namespace fs = std::filesystem;

// Pages 1-4 read from 0.2, 1.9, 3.6 and 5.3 s; turns 1.2-1.7, 2.9-3.4, 4.6-5.1; 6.3 s long.
const char* const WORKED =
    R"({"duration": 6.3, "page_turn": 0.5, "audio": "v.wav",
        "pages": [{"page": 3, "start": 3.6}, {"page": 1, "start": 0.2},
                  {"page": 4, "start": 5.3}, {"page": 2, "start": 1.9}],
        "turns": [{"from_page": 1, "start": 1.2, "end": 1.7},
                  {"from_page": 2, "start": 2.9, "end": 3.4},
                  {"from_page": 3, "start": 4.6, "end": 5.1}]})";

// An expected page entry without vstart; reading starts are checked separately where they matter.
struct Entry {
  int page;
  double start, flip_start, end;
};

// The size is asserted first so a short result stops here instead of indexing past the end; the
// 1e-9 tolerance absorbs rounding from shifts such as 1.2 - 0.2.
void expect_entries(const std::vector<VoicePage>& got, const std::vector<Entry>& want,
                    const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].page, want[i].page) << what << " #" << i;
    EXPECT_NEAR(got[i].start, want[i].start, 1e-9) << what << " #" << i;
    EXPECT_NEAR(got[i].flip_start, want[i].flip_start, 1e-9) << what << " #" << i;
    EXPECT_NEAR(got[i].end, want[i].end, 1e-9) << what << " #" << i;
  }
}

// The default name gives the stem "v", matching the WORKED audio "v.wav". Loops pass a fresh name
// per case, so the cache keyed by path, modification time and size cannot return an earlier case's
// record.
std::string timeline(const base::TempDir& dir, const std::string& text,
                     const std::string& name = "v_timeline.json") {
  const fs::path p = dir.path() / name;
  write_text(p, text);
  return p.string();
}

TEST(VoiceTimeline, WorkedExampleAndWholeRange) {
  base::TempDir dir;
  auto rec = load_voice(timeline(dir, WORKED));
  EXPECT_DOUBLE_EQ(rec->duration, 6.3);
  EXPECT_DOUBLE_EQ(rec->turn, 0.5);
  expect_entries(rec->pages,
                 {{1, 0, 1.2, 1.7}, {2, 1.7, 2.9, 3.4}, {3, 3.4, 4.6, 5.1}, {4, 5.1, 6.3, 6.3}},
                 "record");
  std::vector<double> vstarts;
  for (const auto& p : rec->pages) vstarts.push_back(p.vstart);
  EXPECT_EQ(vstarts, (std::vector<double>{0.2, 1.9, 3.6, 5.3}));

  NarrationPlan whole = voice_range(*rec);
  ASSERT_TRUE(whole.trim);
  EXPECT_NEAR(whole.trim->first, 0.2, 1e-9);
  EXPECT_NEAR(whole.trim->second, 6.1, 1e-9);
  EXPECT_NEAR(whole.duration, 6.1, 1e-9);
  EXPECT_TRUE(whole.segments.empty());
  EXPECT_FALSE(whole.segments_form());
  expect_entries(whole.pages,
                 {{1, 0, 1.0, 1.5}, {2, 1.5, 2.7, 3.2}, {3, 3.2, 4.4, 4.9}, {4, 4.9, 6.1, 6.1}},
                 "whole range");

  // A middle range runs from page 2's reading to where page 3's turn would begin.
  NarrationPlan mid = voice_range(*rec, 2, 3);
  // Trim starts at page 2's reading (1.9) and lasts 4.6 - 1.9 = 2.7, so page 3's flip_start and
  // end both sit at the cut, 2.7.
  EXPECT_NEAR(mid.trim->first, 1.9, 1e-9);
  EXPECT_NEAR(mid.trim->second, 2.7, 1e-9);
  expect_entries(mid.pages, {{2, 0, 1.0, 1.5}, {3, 1.5, 2.7, 2.7}}, "2-3");

  // Pages 5 and 7 lie outside P001-P004 and get the range message; the reversed pair 3..2 has its
  // own message.
  EXPECT_EQ(input_message([&] { voice_range(*rec, 5, 0); }),
            "この音声に入っているのは P001〜P004 です（範囲の指定を直してください）");
  EXPECT_EQ(input_message([&] { voice_range(*rec, 0, 7); }),
            "この音声に入っているのは P001〜P004 です（範囲の指定を直してください）");
  EXPECT_EQ(input_message([&] { voice_range(*rec, 3, 2); }),
            "音声の範囲が逆です（最初のページ ≦ 最後のページ にしてください）");

  // The same range taken from Options: voice_to stays 0 (to the last page), so the trim runs from
  // 3.6 for 6.3 - 3.6 = 2.7 s.
  Options o;
  o.voice_json = (dir.path() / "v_timeline.json").string();
  o.voice_from = 3;
  NarrationPlan tail = voice_range(*load_voice(o.voice_json), o.voice_from, o.voice_to);
  EXPECT_NEAR(tail.trim->first, 3.6, 1e-9);
  EXPECT_NEAR(tail.trim->second, 2.7, 1e-9);
}

// Each case gives the expected entries and the resulting standard turn. A page_turn of 0, null or
// -1 leaves 1.2. Without turns, a page's turn has zero length at the next reading. An overlapping
// turn is moved to the previous end (3.5 to 4) and its end raised to its start. A turn from an
// unknown page or from the last page is ignored, and the second entry for page 1 is the one kept.
// Texts are read as numbers, and page 1.9 becomes page 1.
TEST(VoiceTimeline, TurnsAreOrderedClampedAndDefaulted) {
  const struct {
    const char* name;
    const char* json;
    std::vector<Entry> want;
    double turn;
  } cases[] = {
      {"one page",
       R"({"duration": 4.0, "pages": [{"page": 7, "start": 0.5}]})",
       {{7, 0, 4.0, 4.0}},
       1.2},
      {"no turn: zero-length turn at the next reading",
       R"({"duration": 5, "page_turn": 0, "pages": [{"page": 1, "start": 0}, {"page": 2, "start": 2.5}]})",
       {{1, 0, 2.5, 2.5}, {2, 2.5, 5, 5}},
       1.2},
      {"turn before the previous end is moved; end before start is raised",
       R"({"duration": 9, "page_turn": null,
           "pages": [{"page": 1, "start": 0}, {"page": 2, "start": 2}, {"page": 3, "start": 5}],
           "turns": [{"from_page": 1, "start": 3, "end": 4},
                     {"from_page": 2, "start": 3.5, "end": 3.6}]})",
       {{1, 0, 3, 4}, {2, 4, 4, 4}, {3, 4, 9, 9}},
       1.2},
      {"unknown, repeated and last-page turns",
       R"({"duration": 8, "page_turn": 0.7, "extra": [1, 2],
           "pages": [{"page": 1, "start": 0}, {"page": 2, "start": 3}],
           "turns": [{"from_page": 9, "start": 0.1, "end": 0.2},
                     {"from_page": 1, "start": 1, "end": 2},
                     {"from_page": 1, "start": 2, "end": 2.5},
                     {"from_page": 2, "start": 4, "end": 5}]})",
       {{1, 0, 2, 2.5}, {2, 2.5, 8, 8}},
       0.7},
      {"numbers written as texts and page numbers with a fraction",
       R"({"duration": "6", "page_turn": -1,
           "pages": [{"page": "2", "start": "1.5"}, {"page": 1.9, "start": 0}]})",
       {{1, 0, 1.5, 1.5}, {2, 1.5, 6, 6}},
       1.2},
  };
  base::TempDir dir;
  int k = 0;
  for (const auto& c : cases) {
    // A numbered name per case keeps every record out of another case's cache entry.
    auto rec = load_voice(timeline(dir, c.json, "t" + std::to_string(k++) + "_timeline.json"));
    expect_entries(rec->pages, c.want, c.name);
    EXPECT_DOUBLE_EQ(rec->turn, c.turn) << c.name;
  }
}

TEST(VoiceTimeline, ReadInJapaneseEncodingsAndOnlyFromRegularFiles) {
  const std::string json =
      R"({"duration": 1, "audio": "第1話.wav", "pages": [{"page": 1, "start": 0}]})";
  // UTF-16LE is built by hand: the FF FE mark, then each code point as low byte and high byte;
  // every character of this JSON fits in one 16-bit unit.
  std::string utf16 = "\xFF\xFE";
  for (char32_t c : base::to_u32(json))
    utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  // The same JSON with the audio name's characters replaced by their CP932 bytes.
  std::string cp932 = json;
  cp932.replace(cp932.find("第1話"), std::string("第1話").size(),
                std::string("\x91\xe6") + "1" + "\x98\x62");
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"UTF-8 with BOM", "\xEF\xBB\xBF" + json}, {"UTF-16LE", utf16}, {"CP932", cp932}};
  base::TempDir dir;
  int k = 0;
  for (const auto& c : cases) {
    const std::string path = timeline(dir, c.bytes, "e" + std::to_string(k++) + "_timeline.json");
    // A thrown error becomes a failure naming the encoding, so the remaining cases still run.
    try {
      EXPECT_EQ(fs::path(load_voice(path)->audio).filename().string(), "第1話.wav") << c.name;
    } catch (const base::UserError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
  // A FIFO is refused at once (opening it would wait for a writer), naming it.
  const fs::path fifo = dir.path() / "fifo_timeline.json";
  // mkfifo makes a named pipe; load_voice must refuse it without blocking.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Only the first line is compared, because the reason follows on the next line.
  const std::string got = input_message([&] { load_voice(fifo.string()); });
  EXPECT_EQ(got.substr(0, got.find('\n')), "音声の時間割（JSON）を読めません: " + fifo.string());
}

// With no "audio" value the stem "ch1" gives ch1.wav; when nothing exists the first candidate is
// returned so the caller can report it.
TEST(VoiceTimeline, FindsTheAudioBesideTheTimeline) {
  base::TempDir dir;
  const fs::path d = dir.path();
  const std::string json =
      timeline(dir, R"({"duration": 1, "pages": [{"page": 1, "start": 0}]})", "ch1_timeline.json");
  // No file at all: the first candidate, for the caller to report.
  EXPECT_EQ(load_voice(json)->audio, (d / "ch1.wav").string());

  // A narration converted to another format is still found, in the order of VOICE_EXTS.
  write_text(d / "ch1.ogg", "x");
  // Both .ogg and .m4a exist; .m4a comes earlier in VOICE_EXTS, so it wins.
  write_text(d / "ch1.m4a", "x");
  EXPECT_EQ(detail::find_audio(d.string(), "", "ch1"), (d / "ch1.m4a").string());
  // Once ch1.wav exists it is found before any other extension.
  write_text(d / "ch1.wav", "x");
  EXPECT_EQ(detail::find_audio(d.string(), "", "ch1"), (d / "ch1.wav").string());

  // The named "v.wav" is missing, so v.mp3 is found; the value "v" without extension resolves to
  // the same file.
  write_text(d / "v.mp3", "x");
  EXPECT_EQ(detail::find_audio(d.string(), "v.wav", "ch1"), (d / "v.mp3").string());
  EXPECT_EQ(detail::find_audio(d.string(), "v", "ch1"), (d / "v.mp3").string());
  // An absolute path is used as it is.
  EXPECT_EQ(detail::find_audio("/elsewhere", (d / "v.wav").string(), "x"), (d / "v.mp3").string());
  // A directory is not an audio file.
  fs::create_directory(d / "dir.wav");
  // The only match is a directory, so nothing qualifies and the first candidate, the directory's
  // path, comes back unchanged.
  EXPECT_EQ(detail::find_audio(d.string(), "dir.wav", "x"), (d / "dir.wav").string());

  // Whatever the "audio" value says, it names a local file: a URL or an ffmpeg protocol stays
  // a (missing) file in the timeline's folder, and ffmpeg is handed it as a plain file.
  for (const char* value : {"http://example.com/v.mp3", "concat:a.wav|b.wav", "-i"}) {
    const std::string a = detail::find_audio(d.string(), value, "x");
    // rfind(prefix, 0) == 0 tests that the result starts with the timeline's folder.
    EXPECT_EQ(a.rfind(d.string(), 0), 0u) << value;
    // ffmpeg_file_arg must yield a "file:/" argument, so ffmpeg reads the value as a local file
    // and never as a protocol or option.
    EXPECT_EQ(ffmpeg_file_arg(a).rfind("file:/", 0), 0u) << value;
  }
  // The stem loses every "_timeline".
  const std::string odd = timeline(dir, R"({"duration": 1, "pages": [{"page": 1, "start": 0}]})",
                                   "a_timeline_b_timeline.json");
  EXPECT_EQ(load_voice(odd)->audio, (d / "a_b.wav").string());
}

// Structural faults share the "cannot read" prefix followed by a reason; an empty list and a
// duplicate page (2 and 2.0 are the same number) have exact messages.
TEST(VoiceTimeline, BadFilesFailWithTheirMessages) {
  const std::string cant = "音声の時間割（JSON）を読めません: ";
  const struct {
    const char* name;
    const char* json;
    std::string message;  // exact, or the start when it ends with ": "
  } cases[] = {
      {"not JSON", "{\"duration\": 3,", cant},
      {"not an object", "[1, 2]", cant},
      {"missing duration", R"({"pages": [{"page": 1, "start": 0}]})", cant},
      {"missing pages", R"({"duration": 3})", cant},
      {"pages not a list", R"({"duration": 3, "pages": {"page": 1}})", cant},
      {"page without start", R"({"duration": 3, "pages": [{"page": 1}]})", cant},
      {"page number not a number", R"({"duration": 3, "pages": [{"page": "one", "start": 0}]})",
       cant},
      {"start is null", R"({"duration": 3, "pages": [{"page": 1, "start": null}]})", cant},
      {"turn without end", R"({"duration": 3, "pages": [{"page": 1, "start": 0}],
                               "turns": [{"from_page": 1, "start": 1}]})",
       cant},
      {"audio not a text", R"({"duration": 3, "audio": 5, "pages": [{"page": 1, "start": 0}]})",
       cant},
      {"no pages", R"({"duration": 3, "pages": []})", "音声の時間割にページがありません"},
      {"duplicate page",
       R"({"duration": 3, "pages": [{"page": 2, "start": 0}, {"page": 2.0, "start": 1}]})",
       "音声の時間割に、同じページ番号が2回出てきます"},
  };
  base::TempDir dir;
  int k = 0;
  for (const auto& c : cases) {
    // These names lack "_timeline"; the failure comes before any audio lookup would use the stem.
    const std::string path = timeline(dir, c.json, "bad" + std::to_string(k++) + ".json");
    const std::string got = input_message([&] { load_voice(path); });
    // A message ending in ": " is a prefix, and the real message must be longer, so a reason must
    // follow it.
    if (c.message.size() > 2 && c.message.substr(c.message.size() - 2) == ": ") {
      EXPECT_EQ(got.rfind(c.message, 0), 0u) << c.name << ": " << got;
      EXPECT_GT(got.size(), c.message.size()) << c.name << " has no reason";
    } else {
      EXPECT_EQ(got, c.message) << c.name;
    }
  }
  const std::string missing = (dir.path() / "none_timeline.json").string();
  // A missing file has its own message, distinct from an unreadable one.
  EXPECT_EQ(input_message([&] { load_voice(missing); }),
            "音声の時間割（JSON）が見つかりません: " + missing);
  // The bad files wrote nothing beside themselves.
  size_t files = 0;
  // Only the timelines themselves are present, so no failed load wrote any file.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, std::size(cases));
}

// Nesting of 300000 levels, invalid UTF-8, seconds beyond 24 hours and a 17 MB file must each end
// in an InputError with a readable message rather than a crash.
TEST(VoiceTimeline, HostileFilesFailCleanly) {
  const std::string cant = "音声の時間割（JSON）を読めません: ";
  const std::string deep_list = std::string(300000, '[') + std::string(300000, ']');
  std::string deep_object;
  // Builds 300000 nested objects {"a": ... 1 ... }, quoted in the message only as {…}.
  for (int i = 0; i < 300000; ++i) deep_object += "{\"a\":";
  deep_object += "1" + std::string(300000, '}');
  const struct {
    const char* name;
    std::string json;
    std::string message_start;
  } cases[] = {
      // Quoting a deeply nested value once overflowed the stack.
      {"deep list as page",
       R"({"duration": 3, "pages": [{"page": )" + deep_list + R"(, "start": 0}]})",
       cant + "\"pages\" の 1 番目の \"page\" を整数にできません（[…]）"},
      {"deep object as start",
       R"({"duration": 3, "pages": [{"page": 1, "start": )" + deep_object + "}]}",
       cant + "\"pages\" の 1 番目の \"start\" を数にできません（{…}）"},
      // Quoted input is cut between characters and never passes on bytes that are not UTF-8.
      {"long Japanese text",
       R"({"duration": 3, "pages": [{"page": ")" + std::string(29, 'x') + "ああああ" +
           R"(", "start": 0}]})",
       cant},
      {"not UTF-8", "{\"du\xff\xff_0ll}", cant},
      // Frame counts made from absurd seconds would overflow.
      {"duration beyond a day", R"({"duration": 1e300, "pages": [{"page": 1, "start": 0}]})",
       cant + "\"duration\" の秒数が大きすぎます（1e+300、24 時間まで）"},
      {"start beyond a day", R"({"duration": 3, "pages": [{"page": 1, "start": "-86401"}]})",
       cant + "\"pages\" の 1 番目の \"start\" の秒数が大きすぎます"},
      {"turn beyond a day", R"({"duration": 3, "pages": [{"page": 1, "start": 0}],
                                "turns": [{"from_page": 1, "start": 1, "end": 1e9}]})",
       cant + "\"turns\" の 1 番目の \"end\" の秒数が大きすぎます"},
      {"page_turn beyond a day",
       R"({"duration": 3, "page_turn": 1e6, "pages": [{"page": 1, "start": 0}]})",
       cant + "\"page_turn\" の秒数が大きすぎます"},
      {"too large", std::string(17 << 20, ' '),
       "音声の時間割（JSON）が大きすぎます（16 MB まで）: "},
  };
  base::TempDir dir;
  int k = 0;
  for (const auto& c : cases) {
    const std::string path = timeline(dir, c.json, "hostile" + std::to_string(k++) + ".json");
    const std::string got = input_message([&] { load_voice(path); });
    // The file is named on the first line, the reason follows on the next.
    std::string start = c.message_start;
    // For "cannot read" messages the file path and a newline are inserted after the prefix, since
    // the file is named on the first line.
    if (start.rfind(cant, 0) == 0) start.insert(cant.size(), path + "\n");
    EXPECT_EQ(got.rfind(start, 0), 0u) << c.name << ": " << got.substr(0, 200);
    // The message must equal its own repaired form, so it is valid UTF-8 even when quoting broken
    // input.
    EXPECT_EQ(base::utf8_replace_invalid(got), got) << c.name;
  }
}

TEST(VoiceTimeline, CacheFollowsPathAndModificationTime) {
  base::TempDir dir;
  const std::string a = timeline(dir, WORKED, "a_timeline.json");
  const std::string b =
      timeline(dir, R"({"duration": 2, "pages": [{"page": 5, "start": 0}]})", "b_timeline.json");
  auto first = load_voice(a);
  // An unchanged file returns the very same shared record, compared by pointer.
  EXPECT_EQ(load_voice(a), first);  // unchanged file: the same shared record

  // The file changes: a new record, and the old one held by a caller stays as it was.
  write_text(a, R"({"duration": 3, "pages": [{"page": 9, "start": 0}]})");
  // The modification time is moved forward so the cache key changes in time as well as in size.
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
  auto second = load_voice(a);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->pages.front().page, 9);
  // The first record, still held here, keeps its four pages after the reload.
  EXPECT_EQ(first->pages.size(), 4u);

  // Two threads alternating between two files always get the record of the file they asked for.
  std::atomic<int> wrong{0};
  // Each worker loads its own file 300 times; any record with the other file's first page counts
  // as wrong.
  auto worker = [&](const std::string& mine, int page) {
    for (int i = 0; i < 300; ++i)
      if (load_voice(mine)->pages.front().page != page) ++wrong;
  };
  // Two threads alternating between a and b exercise the mutex-guarded cache.
  std::thread t1(worker, a, 9), t2(worker, b, 5);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

// An image folder on disk. Selection only lists names, so the page files may be empty.
struct Folder {
  base::TempDir dir;
  // Creates an empty file per name; selection only lists names.
  explicit Folder(const std::vector<std::string>& names) {
    for (const auto& n : names) write_text(dir.path() / n, "");
  }
  // One folder source listing the folder's pages.
  std::vector<NamedSource> sources() const { return {{SOURCE_FOLDER, list_pages(dir.path())}}; }
};

// Page labels such as "P003a", used to compare selections as text.
std::vector<std::string> labels(const PageList& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(page_label(p));
  return out;
}

// Options with only the timeline set, so every other setting is the default.
Options narrated(const std::string& json) {
  Options o;
  o.voice_json = json;
  return o;
}

// P000 is silent (not narrated and not above the largest number 4), P003a is a title page, and
// notes.txt is not a page, so two silent pages are added at title_page_sec 1.5 each.
TEST(VoicePages, SilentPagesAreAnchoredToChosenPages) {
  base::TempDir tl;
  Folder f({"P000.jpg", "P001.jpg", "P002.jpg", "P003.jpg", "P003a.jpg", "P004.jpg", "notes.txt"});
  Options o = narrated(timeline(tl, WORKED));
  o.title_page_sec = 1.5;

  Selection all = select_pages_multi(f.sources(), o);
  EXPECT_EQ(labels(all.pages),
            (std::vector<std::string>{"P000", "P001", "P002", "P003", "P003a", "P004"}));
  EXPECT_EQ(all.notes,
            std::vector<std::string>{
                "扉・声の無いページ 2枚を、音のない静止ページ（各 1.5秒）として入れます"});
  EXPECT_EQ(voice_candidates(f.sources(), o), (std::vector<int>{1, 2, 3, 4}));

  // Silent pages among the used ones force the segments form.
  NarrationPlan plan = voice_plan(*load_voice(o.voice_json), o, &all.pages);
  EXPECT_TRUE(plan.segments_form());
  // P000 and P003a are held door_sec each, and a standard turn of 0.5 follows each of them.
  EXPECT_NEAR(plan.pages[0].flip_start - plan.pages[0].start, 1.5, 1e-9);
  EXPECT_NEAR(plan.pages[0].end - plan.pages[0].flip_start, 0.5, 1e-9);
  EXPECT_NEAR(plan.pages[4].flip_start - plan.pages[4].start, 1.5, 1e-9);
  EXPECT_EQ(plan.segments.size(), 4u);

  // Random picks of two pages: P003a comes exactly when P003 is chosen; P000 with P001.
  o.select_mode = SelectMode::Count;
  o.start_mode = StartMode::Random;
  o.count = 2;
  o.keep_first = false;
  bool with3 = false, without3 = false;
  for (int seed = 1; seed <= 40; ++seed) {
    o.seed = seed;
    const auto l = labels(select_pages_multi(f.sources(), o).pages);
    auto has = [&](const char* s) { return std::find(l.begin(), l.end(), s) != l.end(); };
    EXPECT_EQ(has("P003"), has("P003a")) << seed;
    EXPECT_EQ(has("P001"), has("P000")) << seed;
    (has("P003") ? with3 : without3) = true;
    // A fixed seed gives the same selection on every call.
    EXPECT_EQ(select_pages_multi(f.sources(), o).pages, select_pages_multi(f.sources(), o).pages);
  }
  // Forty seeds must produce both outcomes, so the pairing check above is not vacuous.
  EXPECT_TRUE(with3 && without3);

  // Without doors nothing silent is added, and consecutive pages give the trim form.
  o = narrated(o.voice_json);
  // Title pages off: P000 and P003a are left out, and counting two from page 2 gives P002, P003.
  o.voice_title_pages = false;
  o.select_mode = SelectMode::Count;
  o.count = 2;
  o.start_page = 2;
  Selection two = select_pages_multi(f.sources(), o);
  EXPECT_EQ(labels(two.pages), (std::vector<std::string>{"P002", "P003"}));
  EXPECT_TRUE(two.notes.empty());
  NarrationPlan trim = voice_plan(*load_voice(o.voice_json), o, &two.pages);
  ASSERT_TRUE(trim.trim);
  // Consecutive narrated pages give the trim form, the same 1.9 / 2.7 as the 2-3 range.
  EXPECT_NEAR(trim.trim->first, 1.9, 1e-9);
  EXPECT_NEAR(trim.trim->second, 2.7, 1e-9);
}

TEST(VoicePages, NotesForPagesOutsideTheNarration) {
  base::TempDir tl;
  // The timeline reads pages 1-10; the folder has 1, 2 and pages beyond the narration.
  std::string json = R"({"duration": 20, "pages": [)";
  // Pages 1 to 10 read from 0, 2, 4, ..., 18 s (start = 2p - 2).
  for (int p = 1; p <= 10; ++p)
    json += (p > 1 ? "," : "") + std::string("{\"page\": ") + std::to_string(p) +
            ", \"start\": " + std::to_string(p * 2 - 2) + "}";
  json += "]}";
  // P011 and P012 lie above the largest narrated number 10, so they are reported as not in the
  // narration rather than treated as silent; only P001 and P002 exist in both.
  Folder f({"P001.jpg", "P002.jpg", "P012.jpg", "P011.png", "P011a.jpg", "P013b.jpg"});
  Options o = narrated(timeline(tl, json));
  Selection s = select_pages_multi(f.sources(), o);
  EXPECT_EQ(labels(s.pages), (std::vector<std::string>{"P001", "P002"}));
  EXPECT_EQ(s.notes,
            (std::vector<std::string>{
                "音声にあるが画像が無いページは使いません（8ページ: P003, P004, P005, P006, P007, "
                "P008 …）",
                "音声に無いページは使いません（2枚: P011〜P012）"}));

  // The range limits both the candidates and the note.
  o.voice_from = 2;
  o.voice_to = 4;
  s = select_pages_multi(f.sources(), o);
  EXPECT_EQ(labels(s.pages), std::vector<std::string>{"P002"});
  EXPECT_EQ(s.notes.front(), "音声にあるが画像が無いページは使いません（2ページ: P003, P004）");

  // A page outside the narration in the used list is refused by the plan.
  PageList used = list_pages(f.dir.path());
  // The folder list sorts P011 third, so the used list holds a page outside the narration and the
  // plan refuses it.
  used.resize(3);  // P001, P002, P011
  EXPECT_EQ(input_message([&] { voice_plan(*load_voice(o.voice_json), o, &used); }),
            "使うページに、音声に無いページが含まれています");

  // Count mode starts at the first candidate at the earliest.
  o.voice_from = o.voice_to = 0;
  // Counting one page from page 1 starts at the first candidate, P001.
  o.select_mode = SelectMode::Count;
  o.count = 1;
  o.start_page = 1;
  EXPECT_EQ(labels(select_pages_multi(f.sources(), o).pages), std::vector<std::string>{"P001"});
}

TEST(VoicePages, ChoicesThatCannotWork) {
  base::TempDir tl;
  Options o = narrated(timeline(tl, WORKED));
  // A PDF-only source is refused, since narration pages come only from an image folder.
  const std::vector<NamedSource> pdf_only = {
      {SOURCE_PDF, {{1, PdfSrc{"/b.pdf", 0}}, {2, PdfSrc{"/b.pdf", 1}}}}};
  EXPECT_EQ(input_message([&] { select_pages_multi(pdf_only, o); }),
            "読み上げ音声に合わせるときは、画像フォルダを使ってください（PDFは対象外）");

  // P007 is not narrated and P002a is only a title page, so no page is in both.
  Folder f({"P007.jpg", "P002a.jpg"});
  EXPECT_EQ(input_message([&] { select_pages_multi(f.sources(), o); }),
            "音声と画像の両方にあるページがありません（音声は "
            "P001〜P004、画像の番号を確かめてください）");

  // A PDF beside the folder takes no part.
  Folder g({"P001.jpg", "P002.jpg"});
  auto both = g.sources();
  both.push_back(pdf_only.front());
  // The PDF beside the folder is ignored; only the folder's narrated pages are used.
  EXPECT_EQ(labels(select_pages_multi(both, o).pages), (std::vector<std::string>{"P001", "P002"}));
}

// P001, P003, P003a: page 1 plays 0.2-1.2 at 0 (len 1.0), its 0.5 turn is silent, page 3 plays
// from its shown start 3.4 to its turn at 4.6 (len 1.2) at 1.5, its turn ends at 3.2, and P003a
// holds title_page_sec 1.0 with no turn: 4.2 s.
TEST(VoicePlan, WorkedSegmentsExample) {
  base::TempDir tl;
  Folder f({"P001.jpg", "P003.jpg", "P003a.jpg"});
  Options o = narrated(timeline(tl, WORKED));
  const PageList used = list_pages(f.dir.path());
  NarrationPlan plan = voice_plan(*load_voice(o.voice_json), o, &used);
  ASSERT_TRUE(plan.segments_form());
  expect_entries(plan.pages, {{1, 0, 1.0, 1.5}, {3, 1.5, 2.7, 3.2}, {3, 3.2, 4.2, 4.2}},
                 "segments");
  ASSERT_EQ(plan.segments.size(), 2u);
  EXPECT_NEAR(plan.segments[0].src, 0.2, 1e-9);
  EXPECT_NEAR(plan.segments[0].len, 1.0, 1e-9);
  EXPECT_NEAR(plan.segments[0].dst, 0.0, 1e-9);
  EXPECT_NEAR(plan.segments[1].src, 3.4, 1e-9);
  EXPECT_NEAR(plan.segments[1].len, 1.2, 1e-9);
  EXPECT_NEAR(plan.segments[1].dst, 1.5, 1e-9);
  EXPECT_NEAR(plan.duration, 4.2, 1e-9);
  // The audio path points beside the timeline even though v.wav was never written.
  EXPECT_EQ(plan.audio, (tl.path() / "v.wav").string());

  // Without pages: the narration range alone.
  o.voice_from = 2;
  o.voice_to = 2;
  NarrationPlan range = voice_plan(*load_voice(o.voice_json), o);
  // Without pages, range 2..2 trims from page 2's reading at 1.9 until its turn at 2.9: 1.0 s.
  EXPECT_NEAR(range.trim->first, 1.9, 1e-9);
  EXPECT_NEAR(range.duration, 1.0, 1e-9);
}

TEST(VoiceExample, ChapterNarrationFitsTheExamplePages) {
  const fs::path root = VEMIDRAK_SOURCE_DIR;
  const fs::path pages_dir = root / "examples" / "chapter1";
  // Skipped when the example chapter's pages are absent.
  if (!fs::is_directory(pages_dir)) GTEST_SKIP() << "no example chapter";
  Options o = narrated((root / "examples" / "narration" / "chapter1_timeline.json").string());
  auto rec = load_voice(o.voice_json);
  // The timeline names chapter1.wav; the MP3 beside it is the narration.
  EXPECT_EQ(fs::path(rec->audio).filename(), "chapter1.mp3");
  EXPECT_TRUE(fs::is_regular_file(rec->audio));
  const std::vector<NamedSource> sources = {{SOURCE_FOLDER, list_pages(pages_dir.string())}};
  Selection s = select_pages_multi(sources, o);
  EXPECT_EQ(labels(s.pages),
            (std::vector<std::string>{"P001", "P002", "P003", "P003a", "P004", "P005"}));
  EXPECT_EQ(s.notes, std::vector<std::string>{
                         "扉・声の無いページ 1枚を、音のない静止ページ（各 1秒）として入れます"});
  NarrationPlan plan = voice_plan(*load_voice(o.voice_json), o, &s.pages);
  EXPECT_TRUE(plan.segments_form());
  EXPECT_EQ(plan.segments.size(), 5u);
  // Entry 3 is P003a, held for the default title_page_sec of 1 s.
  EXPECT_NEAR(plan.pages[3].flip_start - plan.pages[3].start, 1.0, 1e-9);  // the title page (扉)
}

}  // namespace
}  // namespace video
