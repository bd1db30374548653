#include "form/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace form {
namespace {

namespace fs = std::filesystem;

// The form after loading `bytes` over the defaults: key → value.
std::map<std::string, std::string> loaded_form(const std::string& bytes) {
  std::map<std::string, std::string> form;
  for (const Field& f : fields()) form[f.key] = default_text(f);
  for (const auto& [k, v] : parse_settings(bytes).values) form[k] = v;
  return form;
}

std::map<std::string, std::string> defaults() { return loaded_form(""); }

TEST(Settings, DefaultFileHasExactBytes) {
  const std::string expected = R"({
 "folder": "",
 "use_dir": true,
 "use_pdf": false,
 "pdf": "",
 "sel": "all",
 "count": "30",
 "start": "seq",
 "start_page": "1",
 "keep_first": true,
 "seed": "",
 "len_mode": "per",
 "sec": "1.0",
 "total": "60",
 "flip": true,
 "style": "ページをめくる（本物っぽい）",
 "dir": "右開き（マンガ）",
 "ratio": "40",
 "human": 1.0,
 "overhang": "6",
 "shadow": "55",
 "curl_radius": "9",
 "zoom": "4",
 "intro_on": false,
 "intro_sec": "2.0",
 "intro_kind": "text",
 "intro_image": "",
 "intro_url": "",
 "outro_url": "",
 "outro_on": false,
 "outro_sec": "2.5",
 "outro_kind": "text",
 "outro_image": "",
 "card_style": "黒",
 "card_font": "標準（Noto Sans CJK JP）",
 "card_dir": "h",
 "card_size_mode": "auto",
 "card_size": "7",
 "bgm": "",
 "volume": "80",
 "fade": "1.5",
 "sfx": "",
 "sfx_volume": "70",
 "adv_on": false,
 "voice": "",
 "voice_volume": "100",
 "duck_on": true,
 "duck_lv": "mid",
 "voice_doors": true,
 "door_sec": "1.0",
 "size": "縦型 1080×1920（SNS）",
 "fps": "30",
 "bg": "ぼかし",
 "phone_on": false,
 "phone_out": "白",
 "platform": "なし",
 "safe_area": false,
 "loudness_on": false,
 "cover_on": false,
 "camera": "page",
 "panel_sec": "1.5",
 "page_sfx": {},
 "intro_text": "",
 "outro_text": ""
})";
  EXPECT_EQ(settings_json(SavedSettings{}), expected);
}

TEST(Settings, LoadRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::map<std::string, std::string> expect;  // keys that differ from the defaults
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"not JSON", "{\"count\": \"5\",", {}},
      {"not UTF-8", "{\"folder\": \"\xff\xfe\", \"count\": \"5\"}", {}},
      {"not an object", "[{\"count\": \"5\"}]", {}},
      {"a JSON string", "\"count\"", {}},
      {"disallowed sel keeps the rest",
       R"({"sel": "random", "count": "12", "start": "random"})",
       {{"count", "12"}, {"start", "random"}}},
      {"choice labels from the tables",
       R"({"size": "正方形 1080×1080", "bg": "紫", "dir": "左開き（洋書）", "card_style": 3})",
       {{"size", "正方形 1080×1080"}, {"dir", "左開き（洋書）"}}},
      {"free keys take any value",
       R"({"duck_lv": "loud", "card_font": "なにか"})",
       {{"duck_lv", "loud"}, {"card_font", "なにか"}}},
      {"numbers as text",
       R"({"count": 12, "sec": 1.5, "fps": "25"})",
       {{"count", "12"}, {"sec", "1.5"}, {"fps", "25"}}},
      {"boolean forms",
       R"({"use_dir": false, "use_pdf": 1, "flip": 0, "keep_first": "no", "intro_on": "Yes",
          "outro_on": "on", "phone_on": "true", "duck_on": "off", "adv_on": "maybe",
          "voice_doors": [true]})",
       {{"use_dir", "0"},
        {"use_pdf", "1"},
        {"flip", "0"},
        {"keep_first", "0"},
        {"intro_on", "1"},
        {"outro_on", "1"},
        {"phone_on", "1"},
        {"duck_on", "0"}}},
      {"human takes numbers only", R"({"human": "1.5"})", {}},
      {"human number", R"({"human": 1.75})", {{"human", "1.75"}}},
      {"out is read but never written", R"({"out": "/tmp/x.mp4"})", {{"out", "/tmp/x.mp4"}}},
      {"unknown keys are ignored", R"({"nosuch": 1, "count": "7"})", {{"count", "7"}}},
      {"script text stays data",
       R"({"folder": "[exec touch /tmp/x] $y {"})",
       {{"folder", "[exec touch /tmp/x] $y {"}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> want = defaults();
    for (const auto& [k, v] : c.expect) want[k] = v;
    EXPECT_EQ(loaded_form(c.bytes), want) << c.name;
  }
}

TEST(Settings, PageSfxEntriesWithoutAStringSoundAreDropped) {
  const LoadedSettings s = parse_settings(R"({"page_sfx": {
      "P001": {"sfx": "/a/p1.mp3", "sfx_vol": 80, "sfx_full": true},
      "P002": {"sfx": 5, "sfx_vol": 80},
      "P003": "p3.mp3",
      "P004": {"sfx": "/a/p4.wav"}}})");
  ASSERT_TRUE(s.page_sfx);
  ASSERT_EQ(s.page_sfx->size(), 2u);
  const video::PageSfx& p1 = s.page_sfx->at("P001");
  EXPECT_EQ(p1.sfx, "/a/p1.mp3");
  EXPECT_EQ(p1.sfx_vol, 80);
  EXPECT_TRUE(p1.sfx_full);
  EXPECT_EQ(s.page_sfx->at("P004").sfx_vol, video::PageSfx{}.sfx_vol);
  EXPECT_FALSE(parse_settings(R"({"page_sfx": []})").page_sfx);
}

TEST(Settings, SavedFileReadsBackTheSameForm) {
  SavedSettings s;
  s.values = {{"folder", "/原稿/第1話 📁"},
              {"count", "12"},
              {"use_pdf", "1"},
              {"flip", "no"},
              {"human", "1.25"},
              {"out", "/tmp/never.mp4"},
              {"sel", "count"},
              {"platform", "Instagram リール"},
              {"safe_area", "1"},
              {"loudness_on", "1"},
              {"cover_on", "1"}};
  s.page_sfx["P003"] = {"/snd/p3.mp3", 90, true};
  s.intro_text = "一行目\n二行目\n";
  s.outro_text = "つづく";
  const std::string bytes = settings_json(s);
  EXPECT_EQ(bytes.find("never.mp4"), std::string::npos);
  EXPECT_NE(bytes.find("\"folder\": \"/原稿/第1話 📁\""), std::string::npos) << "UTF-8 as is";

  const LoadedSettings back = parse_settings(bytes);
  std::map<std::string, std::string> form = loaded_form(bytes);
  EXPECT_EQ(form["folder"], "/原稿/第1話 📁");
  EXPECT_EQ(form["count"], "12");
  EXPECT_EQ(form["use_pdf"], "1");
  EXPECT_EQ(form["flip"], "0");
  EXPECT_EQ(form["human"], "1.25");
  EXPECT_EQ(form["sel"], "count");
  EXPECT_EQ(form["out"], "");
  EXPECT_EQ(form["platform"], "Instagram リール");
  for (const char* key : {"safe_area", "loudness_on", "cover_on"}) EXPECT_EQ(form[key], "1") << key;
  EXPECT_EQ(back.intro_text, "一行目\n二行目\n");
  EXPECT_EQ(back.outro_text, "つづく");
  ASSERT_TRUE(back.page_sfx);
  EXPECT_EQ(back.page_sfx->at("P003").sfx, "/snd/p3.mp3");
  EXPECT_TRUE(back.page_sfx->at("P003").sfx_full);
}

TEST(Settings, FailedSavesLeaveThePreviousFileWhole) {
  base::TempDir dir;
  const fs::path file = dir.path() / "vemi_drak_gui.json";
  SavedSettings old;
  old.values["folder"] = "/old";
  ASSERT_TRUE(write_settings_file(file, old));
  const std::string before = base::read_file(file);

  // A write cut short (the file-size limit stops it part way, as a full disk would).
  SavedSettings big;
  big.intro_text = std::string(200000, 'x');
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = write_settings_file(file, big);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(base::read_file(file), before);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1) << "no temporary file left beside it";

  // A folder that cannot be written: silent failure, nothing there.
  if (geteuid() != 0) {
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0500);
    EXPECT_FALSE(write_settings_file(locked / "s.json", old));
    EXPECT_FALSE(fs::exists(locked / "s.json"));
    chmod(locked.c_str(), 0700);
  }
  EXPECT_FALSE(write_settings_file(dir.path() / "missing" / "s.json", old));
}

TEST(Settings, ParseBoolTakesTkWords) {
  const std::pair<const char*, std::optional<bool>> cases[] = {{"1", true},
                                                               {"0", false},
                                                               {"2", true},
                                                               {"yes", true},
                                                               {"NO", false},
                                                               {"On", true},
                                                               {"off", false},
                                                               {"true", true},
                                                               {"False", false},
                                                               {"", std::nullopt},
                                                               {"maybe", std::nullopt},
                                                               {"1x", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_bool(text), want) << text;
}

// A job started from a settings file reads the file the window wrote into the same form, and
// says in Japanese, naming the file, why a file cannot be used.
TEST(Settings, ReadForAJob) {
  base::TempDir dir;
  const fs::path file = dir.path() / "設定.json";
  SavedSettings s;
  s.values = {{"sel", "count"}, {"count", "12"},           {"zoom", "0"}, {"flip", "0"},
              {"human", "1.5"}, {"style", "ドア（軽い）"}, {"fps", "24"}, {"out", "/tmp/x.mp4"}};
  s.page_sfx["P002"] = {"/snd/p2.wav", 90, true};
  s.intro_text = "第1話\nはじまり";
  ASSERT_TRUE(write_settings_file(file, s));
  const Form f = read_settings_file(file);
  EXPECT_EQ(f.count, "12");
  EXPECT_FALSE(f.flip);
  EXPECT_EQ(f.human, 1.5);
  EXPECT_EQ(f.out, "") << "the output path is never saved";
  EXPECT_EQ(f.intro_text, "第1話\nはじまり");
  ASSERT_EQ(f.page_sfx.count("P002"), 1u);
  EXPECT_TRUE(f.page_sfx.at("P002").sfx_full);
  const video::Options o = collect(f);
  EXPECT_EQ(o.select_mode, video::SelectMode::Count);
  EXPECT_EQ(o.count, 12);
  EXPECT_EQ(o.fps, 24);
  EXPECT_EQ(o.zoom, 0.0);
  EXPECT_EQ(o.style, video::TurnStyle::Door);

  std::ofstream(dir.path() / "broken.json") << "{\"count\": \"5\",";
  std::ofstream(dir.path() / "list.json") << "[1, 2]";
  const struct {
    fs::path path;
    const char* first_line;
  } bad[] = {
      {dir.path() / "none.json", "設定ファイルを読めません: "},
      {dir.path() / "broken.json", "設定ファイルを JSON として読めません: "},
      {dir.path() / "list.json", "設定ファイルの中身が {\"キー\": 値, …} の形ではありません: "},
  };
  for (const auto& c : bad) {
    try {
      read_settings_file(c.path);
      ADD_FAILURE() << c.path;
    } catch (const base::InputError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, what.find('\n')), c.first_line + c.path.string()) << what;
    }
  }
}

// The camera and the seconds per panel travel in the settings file; seconds per panel are read
// only while the camera goes through the panels, and an unknown camera keeps the default.
TEST(Settings, CameraAndPanelSeconds) {
  const auto job = [](const std::string& bytes) {
    Form f;
    for (const auto& [k, v] : parse_settings(bytes).values) f.*(find_field(k)->text) = v;
    return collect(f);
  };
  const video::Options panels = job(R"({"camera": "panels", "panel_sec": "2.5"})");
  EXPECT_EQ(panels.camera, video::CameraMode::Panels);
  EXPECT_EQ(panels.panel_sec, 2.5);
  EXPECT_EQ(job(R"({"camera": "zoom"})").camera, video::CameraMode::Page);
  EXPECT_EQ(job(R"({"camera": "page", "panel_sec": "fast"})").panel_sec, 1.5);
  Form bad;
  bad.camera = "panels";
  bad.panel_sec = "0.1";
  try {
    collect(bad);
    ADD_FAILURE() << "0.1 s per panel";
  } catch (const base::InputError& e) {
    EXPECT_STREQ(e.what(), "「枠ごとの秒数」は 0.2〜30 の範囲で入力してください");
  }
}

// A settings file saved again by an editor keeps working whatever encoding the editor chose;
// a FIFO or a device named as the settings file is refused at once, never waited on or read.
TEST(Settings, ReadInOtherEncodingsAndOnlyFromRegularFiles) {
  base::TempDir dir;
  const std::string json = R"({"count": "7", "intro_text": "第1話"})";
  std::string utf16 = "\xFE\xFF";
  for (char32_t c : base::to_u32(json))
    utf16 += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"UTF-8 with BOM", "\xEF\xBB\xBF" + json}, {"UTF-16BE", utf16}};
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "s.json";
    base::write_file_atomic(file, c.bytes);
    try {
      const Form f = read_settings_file(file);
      EXPECT_EQ(f.count, "7") << c.name;
      EXPECT_EQ(f.intro_text, "第1話") << c.name;
    } catch (const base::UserError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    EXPECT_EQ(parse_settings(c.bytes).intro_text, "第1話") << c.name;  // the window's reader
  }
  const fs::path fifo = dir.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {fifo, fs::path("/dev/zero")}) {
    try {
      read_settings_file(p);
      ADD_FAILURE() << p;
    } catch (const base::InputError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, what.find('\n')), "設定ファイルを読めません: " + p.string());
    }
  }
}

}  // namespace
}  // namespace form
