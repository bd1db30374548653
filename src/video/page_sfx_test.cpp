#include "video/page_sfx.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "tests/support/sounds.h"
#include "video/sfx.h"
#include "video/stereo_sound.h"

namespace video {
namespace {

using namespace video::testing;
namespace fs = std::filesystem;

std::vector<float> constant(size_t frames, float v) { return square(frames, v, 1u << 30); }

PageList pages(int n) {
  PageList out;
  for (int i = 1; i <= n; ++i) out.push_back({i, "/c/P00" + std::to_string(i) + ".jpg"});
  return out;
}

TEST(PageSfx, AudibleLengthWithAndWithoutFfmpeg) {
  base::TempDir dir;
  const fs::path a = dir.path() / "a.wav";
  // A quiet lead-in of 0.5 s, then 6.2 s of sound.
  write_wav(a, concat(constant(SAMPLE_RATE / 2, 0.01f), constant(273420, 0.5f)), 2);
  EXPECT_DOUBLE_EQ(detail::audible_sec(ffmpeg(), a.string()), 6.2);
  EXPECT_DOUBLE_EQ(detail::audible_sec(std::nullopt, a.string()), 6.7);  // the header's length
  write_wav(dir.path() / "mono.wav", std::vector<float>(11025, 0.5f), 1, SF_FORMAT_PCM_16, 22050);
  EXPECT_DOUBLE_EQ(detail::audible_sec(std::nullopt, (dir.path() / "mono.wav").string()), 0.5);
  // A header claiming 1 Hz makes 4000 samples last 4000 s: capped like a decoded sound.
  write_wav(dir.path() / "slow.wav", std::vector<float>(4000, 0.5f), 1, SF_FORMAT_PCM_16, 1);
  EXPECT_DOUBLE_EQ(detail::audible_sec(std::nullopt, (dir.path() / "slow.wav").string()),
                   PANEL_SFX_FULL_SEC);

  write_text(dir.path() / "text.wav", "no sound here");
  for (const auto& ff : {std::optional<std::string>(ffmpeg()), std::optional<std::string>()})
    EXPECT_EQ(detail::audible_sec(ff, (dir.path() / "text.wav").string()), 0.0);
  EXPECT_EQ(sfx_audible_sec((dir.path() / "missing.wav").string()), 0.0);

  // Cached per file and modification time; a changed file is measured again.
  EXPECT_DOUBLE_EQ(sfx_audible_sec(a.string()), 6.2);
  write_wav(a, constant(SAMPLE_RATE, 0.5f), 2);
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
  EXPECT_DOUBLE_EQ(sfx_audible_sec(a.string()), 1.0);

  // The window's thread and a build's thread may ask at the same time.
  write_wav(dir.path() / "b.wav", constant(SAMPLE_RATE / 2, 0.5f), 2);
  std::atomic<int> wrong{0};
  auto ask = [&](const fs::path& p, double want) {
    for (int i = 0; i < 200; ++i)
      if (sfx_audible_sec(p.string()) != want) ++wrong;
  };
  std::thread t1(ask, a, 1.0), t2(ask, dir.path() / "b.wav", 0.5);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PageSfx, FullPlayPagesAreHeldUntilTheSoundEnds) {
  base::TempDir dir;
  const fs::path six = dir.path() / "six.wav";
  write_wav(six, constant(273420, 0.5f), 2);  // audible 6.2 s
  const PageList used = pages(3);
  Options o;
  o.page_sfx["P002"] = {six.string(), 100, true};
  o.page_sfx["P003"] = {six.string(), 100, false};  // not full play
  o.page_sfx["P001"] = {"", 100, true};             // no sound
  o.page_sfx["P009"] = {six.string(), 100, true};   // not a used page

  // Held 18 frames at 30 fps: needs (6.2 + 0.25) × 30 = 193.5 → 194.
  Timing t = timing(3, o, read_plan_inputs(o, &used), &used);
  EXPECT_EQ(t.plan, (std::vector<ItemPlan>{{18, 12}, {194, 12}, {30, 0}}));
  EXPECT_EQ(t.frames, (std::vector<int>{30, 206, 30}));
  EXPECT_EQ(t.total_frames, 266);
  EXPECT_EQ(timing(3, o).total_frames, 90);  // without the page list nothing is lengthened

  // After a title card the page is one item later.
  Options card = o;
  card.intro.on = true;
  card.intro.text = "題";
  EXPECT_EQ(timing(3, card, read_plan_inputs(card, &used), &used).plan[2], (ItemPlan{194, 12}));

  // A page already held longer keeps its hold; a missing sound holds only the tail.
  Options slow = o;
  slow.sec_per_page = 20;
  EXPECT_EQ(timing(3, slow, read_plan_inputs(slow, &used), &used).plan[1], (ItemPlan{360, 240}));
  Options gone = o;
  gone.page_sfx["P002"].sfx = (dir.path() / "gone.wav").string();
  EXPECT_EQ(timing(3, gone, read_plan_inputs(gone, &used), &used).plan[1], (ItemPlan{18, 12}));

  // Planning itself reads no file: the measured lengths come in with the inputs. The sound
  // file is gone, yet the plan follows what was measured; what was never measured counts 0 s.
  const PlanInputs measured = read_plan_inputs(o, &used);
  EXPECT_EQ(measured.sound_sec.size(), 1u);
  fs::remove(six);
  EXPECT_EQ(timing(3, o, measured, &used).plan[1], (ItemPlan{194, 12}));
  EXPECT_EQ(timing(3, o, PlanInputs{}, &used).plan[1], (ItemPlan{18, 12}));
}

TEST(PageSfx, EventsStartWhenThePageIsFullyShown) {
  base::TempDir dir;
  const fs::path s = dir.path() / "s.wav";
  write_wav(s, constant(1000, 0.5f), 2);
  const PageList used = pages(3);
  Options o;
  o.intro.on = true;
  o.intro.text = "題";
  o.outro.on = true;
  o.outro.text = "完";
  o.page_sfx["P002"] = {s.string(), 150, true};
  o.page_sfx["P003"] = {s.string(), 100, false};
  o.page_sfx["P007"] = {(dir.path() / "nowhere.wav").string(), 100, false};  // not used
  const Timing t = timing(3, o, read_plan_inputs(o, &used), &used);
  // Items: card 60 frames, P001 30, P002 30, P003 30, card 75.
  EXPECT_EQ(page_sfx_events(o, used, t),
            (std::vector<SfxEvent>{{3.0, s.string(), 1.5, true}, {4.0, s.string(), 1.0, false}}));

  o.page_sfx["P001"] = {(dir.path() / "gone.mp3").string(), 100, false};
  EXPECT_EQ(message_of([&] { page_sfx_events(o, used, t); }),
            "P001 の音声ファイルが見つかりません: " + (dir.path() / "gone.mp3").string());

  o.voice_json = "/any/v_timeline.json";  // with a narration the map is ignored
  EXPECT_TRUE(page_sfx_events(o, used, t).empty());
}

TEST(PageSfx, MixPlaysTheStartOrTheWholeSound) {
  base::TempDir dir;
  const fs::path ten = dir.path() / "ten.wav";
  // 0.25 s of quiet lead-in, then 9.75 s at 0.5: the onset is frame 11025.
  write_wav(ten, concat(constant(11025, 0.02f), constant(429975, 0.5f)), 2);
  const fs::path out = dir.path() / "mix.wav";

  // Not full play: the first 4 s less the lead-in, faded over the last 0.15 s.
  mix_panel_sfx(ffmpeg(), std::nullopt, {{0.5, ten.string(), 1.0, false}}, 12.0, out.string());
  Wav w = read_wav(out);
  ASSERT_EQ(w.channels, 2);
  ASSERT_EQ(w.frames(), 529200u);
  const size_t at = 22050, piece = 165375;
  EXPECT_EQ(w.at(at - 1), 0);
  EXPECT_NEAR(w.at(at), q(0.9), 1);
  EXPECT_NEAR(w.at(at + piece - 6615, 1), q(0.9), 1);
  EXPECT_NEAR(w.at(at + piece - 3307), q(0.45), 8);
  EXPECT_EQ(w.at(at + piece - 1), 0);
  EXPECT_EQ(w.at(at + piece), 0);

  // Full play: the whole 9.75 s, not faded, running on past its page; half volume.
  mix_panel_sfx(ffmpeg(), std::nullopt, {{0.5, ten.string(), 0.5, true}}, 12.0, out.string());
  w = read_wav(out);
  EXPECT_NEAR(w.at(at), q(0.45), 1);
  EXPECT_NEAR(w.at(at + 429975 - 1), q(0.45), 1);
  EXPECT_EQ(w.at(at + 429975), 0);

  // Over a page-turn sound track, exactly the video's length.
  const fs::path base_track = dir.path() / "turns.wav";
  const std::vector<float> turns = constant(3 * SAMPLE_RATE, 0.05f);
  write_stereo_wav(base_track.string(), turns.data(), turns.size() / 2);
  mix_panel_sfx(ffmpeg(), base_track.string(),
                {{0.5, ten.string(), 0.5, false}, {2.0, ten.string(), 0.5, false}}, 2.5,
                out.string());
  w = read_wav(out);
  ASSERT_EQ(w.frames(), 110250u);
  EXPECT_NEAR(w.at(100), q(0.05), 2);
  EXPECT_NEAR(w.at(at), q(0.5), 2);
  EXPECT_NEAR(w.at(88200), q(0.95), 2);  // both sounds and the track overlap here
  EXPECT_NEAR(w.at(88199), q(0.5), 2);

  // Clipped at full scale.
  mix_panel_sfx(ffmpeg(), std::nullopt,
                {{0.0, ten.string(), 1.0, false}, {0.0, ten.string(), 1.0, true}}, 1.0,
                out.string());
  EXPECT_EQ(read_wav(out).at(1000), 32767);
}

TEST(PageSfx, SilentOrUnreadableSoundsStopTheMix) {
  base::TempDir dir;
  const fs::path quiet = dir.path() / "quiet.wav", text = dir.path() / "text.ogg";
  write_wav(quiet, silence(SAMPLE_RATE), 2);
  write_text(text, "nothing");
  const fs::path out = dir.path() / "mix.wav";
  EXPECT_EQ(message_of([&] {
              mix_panel_sfx(ffmpeg(), std::nullopt, {{0, quiet.string(), 1, false}}, 2, out);
            }),
            "効果音ファイルが無音です: " + quiet.string());
  EXPECT_EQ(message_of([&] {
              mix_panel_sfx(ffmpeg(), std::nullopt, {{0, text.string(), 1, true}}, 2, out);
            }),
            "効果音ファイルを読めません: " + text.string());
  EXPECT_FALSE(fs::exists(out));
}

TEST(PageSfx, NaturalOrder) {
  using detail::natural_key;
  EXPECT_LT(natural_key("P2.mp3"), natural_key("P10.mp3"));
  EXPECT_EQ(natural_key("a.mp3"), natural_key("A.mp3"));
  EXPECT_EQ(natural_key("file007.wav"), natural_key("file7.wav"));
  EXPECT_LT(natural_key("P1.mp3"), natural_key("P1a.mp3"));
  EXPECT_LT(natural_key("9.wav"), natural_key("10.wav"));
  EXPECT_LT(natural_key("P99999999999999999999.wav"), natural_key("P100000000000000000000.wav"));
  EXPECT_LT(natural_key("P２.mp3"), natural_key("P10.mp3"));  // full-width digits count
}

TEST(PageSfx, MatchingFilesToPages) {
  auto labels = [](int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
      out.push_back("P" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    return out;
  };
  auto in_dir = [](std::vector<std::string> names) {
    for (auto& n : names) n = "/snd/" + n;
    return names;
  };
  const struct {
    const char* name;
    std::vector<std::string> files, labels;
    std::map<std::string, std::string> want;  // label → base name
    const char* method;
    std::vector<std::string> notes;
  } cases[] = {
      {"one file per page",
       {"P003.mp3", "P001.mp3", "P002.mp3"},
       labels(3),
       {{"P001", "P001.mp3"}, {"P002", "P002.mp3"}, {"P003", "P003.mp3"}},
       "番号で合わせた",
       {}},
      {"eight of ten files name pages, twelve pages",
       {"P001.mp3", "P002.mp3", "P003.mp3", "P004.mp3", "P005.mp3", "P006.mp3", "P007.mp3",
        "P008.mp3", "intro.mp3", "bgm_x.mp3"},
       labels(12),
       {{"P001", "P001.mp3"},
        {"P002", "P002.mp3"},
        {"P003", "P003.mp3"},
        {"P004", "P004.mp3"},
        {"P005", "P005.mp3"},
        {"P006", "P006.mp3"},
        {"P007", "P007.mp3"},
        {"P008", "P008.mp3"}},
       "番号で合わせた",
       {"音声の無いページ: P009, P010, P011, P012",
        "どのページにも当たらない音声: bgm_x.mp3, intro.mp3"}},
      {"three of five files: name order",
       {"P001.mp3", "P002.mp3", "P003.mp3", "b.mp3", "a.mp3"},
       labels(5),
       {{"P001", "a.mp3"},
        {"P002", "b.mp3"},
        {"P003", "P001.mp3"},
        {"P004", "P002.mp3"},
        {"P005", "P003.mp3"}},
       "名前の順に割り付けた",
       {}},
      {"as many files as pages, one names none",
       {"x.mp3", "P002.mp3", "P001.mp3"},
       labels(3),
       {{"P001", "P001.mp3"}, {"P002", "P002.mp3"}, {"P003", "x.mp3"}},
       "名前の順に割り付けた",
       {}},
      {"two files for one page",
       {"P1_take2.mp3", "P002.mp3", "P001.mp3"},
       labels(2),
       {{"P001", "P001.mp3"}, {"P002", "P002.mp3"}},
       "番号で合わせた",
       {"P1_take2.mp3: 同じページ（P001）の音声が複数あります（先のものを使います）"}},
      {"letters and bare numbers",
       {"voice_P5a.m4a", "012.wav", "track 3.flac"},
       {"P005a", "P012", "p003"},
       {{"P005a", "voice_P5a.m4a"}, {"P012", "012.wav"}, {"p003", "track 3.flac"}},
       "番号で合わせた",
       {}},
      {"counts differ in name order",
       {"b.wav", "a.wav", "c.wav"},
       labels(2),
       {{"P001", "a.wav"}, {"P002", "b.wav"}},
       "名前の順に割り付けた",
       {"音声 3個・使うページ 2枚で、数が合いません（先頭から 2 個ぶん割り付けます）"}},
      {"no files",
       {},
       labels(2),
       {},
       "名前の順に割り付けた",
       {"音声 0個・使うページ 2枚で、数が合いません（先頭から 0 個ぶん割り付けます）"}},
  };
  for (const auto& c : cases) {
    AudioMatch m = match_audio_files(in_dir(c.files), c.labels);
    std::map<std::string, std::string> want;
    for (const auto& [label, name] : c.want) want[label] = "/snd/" + name;
    EXPECT_EQ(m.files, want) << c.name;
    EXPECT_EQ(m.method, c.method) << c.name;
    EXPECT_EQ(m.notes, c.notes) << c.name;
  }
}

// "012" written in the digit set whose zero is given.
std::string digits_in(char32_t zero, const std::string& ascii) {
  std::u32string out;
  for (char c : ascii) out.push_back(zero + static_cast<char32_t>(c - '0'));
  return base::to_utf8(out);
}

// A page named in any digit set the page list reads is matched by its sound, whichever of
// those digits the sound's name uses.
TEST(PageSfx, PagesAndSoundsReadTheSameDigits) {
  for (char32_t zero : {U'0', U'０', U'\u0660', U'\u06F0', U'\u0966', U'\u09E6'}) {
    const std::string page = "P" + digits_in(zero, "012");
    const std::string insert = "P" + digits_in(zero, "003") + "b";
    const auto page_name = parse_page_name(page + ".jpg");
    const auto insert_name = parse_page_name(insert + ".png");
    ASSERT_TRUE(page_name && insert_name) << page;
    EXPECT_EQ(page_name->number, 12);
    EXPECT_EQ(insert_name->number, 3);
    EXPECT_EQ(insert_name->letters, "b");
    const std::vector<std::string> labels = {page, insert};
    for (const bool same_digits : {false, true}) {
      const std::vector<std::string> files = {
          "/snd/" + (same_digits ? page : std::string("P012")) + ".mp3",
          "/snd/voice_" + (same_digits ? insert : std::string("p3B")) + ".wav"};
      const AudioMatch m = match_audio_files(files, labels);
      EXPECT_EQ(m.method, "番号で合わせた") << page << " " << same_digits;
      EXPECT_EQ(m.files, (std::map<std::string, std::string>{{page, files[0]}, {insert, files[1]}}))
          << page << " " << same_digits;
    }
  }
}

}  // namespace
}  // namespace video
