#include "form/form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "tests/support/errors.h"
#include "video/mode_text.h"

namespace form {
namespace {

constexpr auto input_message = testing_support::message_of<base::InputError>;

TEST(Num, ReadsTextsAsTheUserTypesThem) {
  struct Case {
    const char* text;
    NumKind kind;
    std::optional<double> lo, hi;
    double value;       // when accepted
    const char* error;  // the message, or null
  };
  const std::string n = "「枚数」は数字で入力してください";
  const std::string r = "「枚数」は 1〜100000 の範囲で入力してください";
  const std::string rs = "「1枚あたりの秒数」は 0.05〜60 の範囲で入力してください";
  const std::string ns = "「1枚あたりの秒数」は数字で入力してください";
  const std::string digits200(200, '7');
  const Case cases[] = {
      {"30", NumKind::Int, 1, 100000, 30, nullptr},
      {" 30\t", NumKind::Int, 1, 100000, 30, nullptr},
      {"　３０　", NumKind::Int, 1, 100000, 30, nullptr},      // full-width digits and spaces
      {"\u0663\u0660", NumKind::Int, 1, 100000, 30, nullptr},  // Arabic-Indic digits
      {"+3", NumKind::Int, 1, 100000, 3, nullptr},
      {"-0", NumKind::Int, 0, 100000, 0, nullptr},
      {"30.0", NumKind::Int, 1, 100000, 0, n.c_str()},
      {"1e3", NumKind::Int, 1, 100000, 0, n.c_str()},
      {"abc", NumKind::Int, 1, 100000, 0, n.c_str()},
      {"", NumKind::Int, 1, 100000, 0, n.c_str()},
      {"0x10", NumKind::Int, 1, 100000, 0, n.c_str()},
      {"1 2", NumKind::Int, 1, 100000, 0, n.c_str()},
      {"0", NumKind::Int, 1, 100000, 0, r.c_str()},
      {"100001", NumKind::Int, 1, 100000, 0, r.c_str()},
      {digits200.c_str(), NumKind::Int, 1, 100000, 0, r.c_str()},
      {"1.0", NumKind::Dec, 0.05, 60, 1.0, nullptr},
      {"１.５", NumKind::Dec, 0.05, 60, 1.5, nullptr},
      {".5", NumKind::Dec, 0.05, 60, 0.5, nullptr},
      {"5.", NumKind::Dec, 0.05, 60, 5, nullptr},
      {"5e-2", NumKind::Dec, 0.05, 60, 0.05, nullptr},
      {"0.05", NumKind::Dec, 0.05, 60, 0.05, nullptr},
      {"0.04", NumKind::Dec, 0.05, 60, 0, rs.c_str()},
      {"1e3", NumKind::Dec, 0.05, 60, 0, rs.c_str()},
      {"1e400", NumKind::Dec, 0.05, 60, 0, rs.c_str()},
      {"1e-400", NumKind::Dec, 0.05, 60, 0, rs.c_str()},
      {digits200.c_str(), NumKind::Dec, 0.05, 60, 0, rs.c_str()},
      {"-0", NumKind::Dec, 0.05, 60, 0, rs.c_str()},
      {"nan", NumKind::Dec, 0.05, 60, 0, ns.c_str()},
      {"inf", NumKind::Dec, 0.05, 60, 0, ns.c_str()},
      {"1,5", NumKind::Dec, 0.05, 60, 0, ns.c_str()},
      {".", NumKind::Dec, 0.05, 60, 0, ns.c_str()},
      {"1e", NumKind::Dec, 0.05, 60, 0, ns.c_str()},
  };
  for (const Case& c : cases) {
    const std::string name = c.kind == NumKind::Int ? "枚数" : "1枚あたりの秒数";
    if (c.error) {
      EXPECT_EQ(input_message([&] { num(c.text, name, c.kind, c.lo, c.hi); }), c.error) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(num(c.text, name, c.kind, c.lo, c.hi), c.value) << c.text;
    }
  }
  // Without bounds only the number itself is checked; zero is never negative.
  EXPECT_EQ(num("-12", "x", NumKind::Int), -12);
  EXPECT_FALSE(std::signbit(num("-0.0", "x", NumKind::Dec, 0.0, 20.0)));
}

TEST(Num, PrintsBoundsAsTheTableGivesThem) {
  EXPECT_EQ(bound_text(0.05), "0.05");
  EXPECT_EQ(bound_text(0.3), "0.3");
  EXPECT_EQ(bound_text(100000), "100000");
  EXPECT_EQ(bound_text(3600), "3600");
  EXPECT_EQ(bound_text(0), "0");
}

TEST(Collect, DefaultFormGivesTheDefaultJob) {
  const video::Options o = collect(Form{});
  const video::Options d;
  EXPECT_STREQ(video::mode_text(o.select_mode), "all");
  EXPECT_EQ(o.count, 30);
  EXPECT_STREQ(video::mode_text(o.start_mode), "seq");
  EXPECT_EQ(o.start_page, 1);
  EXPECT_FALSE(o.seed);
  EXPECT_EQ(o.width, 1080);
  EXPECT_EQ(o.height, 1920);
  EXPECT_EQ(o.fps, 30);
  EXPECT_DOUBLE_EQ(o.sec_per_page, 1.0);
  EXPECT_FALSE(o.total_mode);
  EXPECT_DOUBLE_EQ(o.total_sec, 60);
  EXPECT_STREQ(video::mode_text(o.bg_mode), "blur");
  EXPECT_DOUBLE_EQ(o.zoom, 0.04);
  EXPECT_DOUBLE_EQ(o.flip_ratio, 0.4);
  EXPECT_STREQ(video::mode_text(o.direction), "rtl");
  EXPECT_STREQ(video::mode_text(o.style), "curl");
  EXPECT_DOUBLE_EQ(o.human, 1.0);
  EXPECT_DOUBLE_EQ(o.overhang, 0.06);
  EXPECT_DOUBLE_EQ(o.shadow, 0.55);
  EXPECT_DOUBLE_EQ(o.curl_radius, 0.09);
  EXPECT_DOUBLE_EQ(o.intro.sec, 2.0);
  EXPECT_DOUBLE_EQ(o.outro.sec, 2.5);
  EXPECT_STREQ(video::mode_text(o.card_style), "black");
  EXPECT_EQ(o.card_font, "");
  EXPECT_DOUBLE_EQ(o.card_size, 0.0);
  EXPECT_FALSE(o.card_vertical);
  EXPECT_DOUBLE_EQ(o.bgm_volume, 0.8);
  EXPECT_DOUBLE_EQ(o.fade_out, 1.5);
  EXPECT_DOUBLE_EQ(o.sfx_volume, 0.7);
  EXPECT_EQ(o.voice_json, "");
  EXPECT_DOUBLE_EQ(o.voice_volume, 1.0);
  EXPECT_STREQ(video::mode_text(o.duck), "mid");
  EXPECT_DOUBLE_EQ(o.title_page_sec, 1.0);
  EXPECT_FALSE(o.phone_frame);
  EXPECT_STREQ(video::mode_text(o.phone_outside), "white");
  EXPECT_EQ(o.voice_from, d.voice_from);
  EXPECT_EQ(o.voice_to, d.voice_to);
}

TEST(Collect, FieldsConvertAndFailInTableOrder) {
  struct Case {
    const char* name;
    std::function<void(Form&)> edit;
    const char* error;  // null: accepted, then `check`
    std::function<bool(const video::Options&)> check = {};
  };
  const Case cases[] = {
      {"count read when counted",
       [](Form& f) {
         f.sel = "count";
         f.count = "abc";
       },
       "「枚数」は数字で入力してください"},
      {"count not in use under 全部: its default, no error", [](Form& f) { f.count = "abc"; },
       nullptr, [](const video::Options& o) { return o.count == 30; }},
      {"a valid count not in use is still carried", [](Form& f) { f.count = "12"; }, nullptr,
       [](const video::Options& o) { return o.count == 12; }},
      {"first failing field wins",
       [](Form& f) {
         f.sel = "count";
         f.sec = "x";
         f.count = "x";
       },
       "「枚数」は数字で入力してください"},
      {"sec below bound", [](Form& f) { f.sec = "0.04"; },
       "「1枚あたりの秒数」は 0.05〜60 の範囲で入力してください"},
      {"total read in the total mode",
       [](Form& f) {
         f.len_mode = LEN_TOTAL;
         f.total = "abc";
       },
       "「全体の秒数」は数字で入力してください"},
      {"total not in use in the per-page mode", [](Form& f) { f.total = "abc"; }, nullptr,
       [](const video::Options& o) { return o.total_sec == 60; }},
      {"sec not in use in the total mode",
       [](Form& f) {
         f.len_mode = LEN_TOTAL;
         f.sec = "";
       },
       nullptr, [](const video::Options& o) { return o.sec_per_page == 1.0; }},
      {"door_sec not in use without narration", [](Form& f) { f.door_sec = "0"; }, nullptr,
       [](const video::Options& o) { return o.title_page_sec == 1.0; }},
      {"ratio not in use with the turn off",
       [](Form& f) {
         f.flip = false;
         f.ratio = "1e18";
       },
       nullptr, [](const video::Options& o) { return o.flip_ratio == 0.4; }},
      {"seed not whole",
       [](Form& f) {
         f.sel = "count";
         f.start = "random";
         f.seed = "4.2";
       },
       "「乱数の種」は数字で入力してください"},
      {"seed not in use: none", [](Form& f) { f.seed = "4.2"; }, nullptr,
       [](const video::Options& o) { return !o.seed; }},
      {"seed beyond 64 bits",
       [](Form& f) {
         f.sel = "count";
         f.start = "random";
         f.seed = std::string(30, '9');
       },
       "「乱数の種」は -9223372036854775808〜9223372036854775807 の範囲で入力してください"},
      {"start page",
       [](Form& f) {
         f.sel = "count";
         f.start_page = "-1";
       },
       "「開始ページ」は 0〜100000 の範囲で入力してください"},
      {"zoom", [](Form& f) { f.zoom = "21"; }, "「ズーム」は 0〜20 の範囲で入力してください"},
      {"intro seconds",
       [](Form& f) {
         f.intro_on = true;
         f.intro_sec = "0.2";
       },
       "「冒頭カードの秒数」は 0.3〜30 の範囲で入力してください"},
      {"volume", [](Form& f) { f.volume = "301"; },
       "「BGMの音量」は 0〜300 の範囲で入力してください"},
      {"card size manual",
       [](Form& f) {
         f.intro_on = true;
         f.card_size_mode = "manual";
         f.card_size = "abc";
       },
       "「文字の大きさ」は数字で入力してください"},
      {"fps 8 typed below the arrows", [](Form& f) { f.fps = "8"; }, nullptr,
       [](const video::Options& o) { return o.fps == 8; }},
      {"card size ignored in auto", [](Form& f) { f.card_size = "abc"; }, nullptr,
       [](const video::Options& o) { return o.card_size == 0.0; }},
      {"card size stays a percentage",
       [](Form& f) {
         f.card_size_mode = "manual";
         f.card_size = "１２";
       },
       nullptr, [](const video::Options& o) { return o.card_size == 12.0; }},
      {"seed trimmed", [](Form& f) { f.seed = " 42 "; }, nullptr,
       [](const video::Options& o) { return o.seed == 42; }},
      {"labels looked up",
       [](Form& f) {
         f.size = "横型 1920×1080";
         f.bg = "黒";
         f.dir = "左開き（洋書）";
         f.style = "ドア（軽い）";
         f.card_style = "濃紺";
         f.phone_out = "黒";
       },
       nullptr,
       [](const video::Options& o) {
         return o.width == 1920 && o.height == 1080 && o.bg_mode == video::Background::Black &&
                o.direction == video::Direction::Ltr && o.style == video::TurnStyle::Door &&
                o.card_style == video::CardStyle::Navy &&
                o.phone_outside == video::PhoneOutside::Black;
       }},
      {"narration only with the advanced tab", [](Form& f) { f.voice = " /x/a_timeline.json "; },
       nullptr, [](const video::Options& o) { return o.voice_json.empty(); }},
      {"narration path trimmed",
       [](Form& f) {
         f.adv_on = true;
         f.voice = " /x/a_timeline.json ";
       },
       nullptr, [](const video::Options& o) { return o.voice_json == "/x/a_timeline.json"; }},
      {"vertical text unavailable",
       [](Form& f) {
         f.card_dir = "v";
         f.can_vertical = false;
       },
       nullptr, [](const video::Options& o) { return !o.card_vertical; }},
      {"vertical text", [](Form& f) { f.card_dir = "v"; }, nullptr,
       [](const video::Options& o) { return o.card_vertical; }},
      {"font from the map",
       [](Form& f) {
         f.font_map["Noto"] = {"/f/noto.ttc", 2};
         f.card_font = "Noto";
       },
       nullptr,
       [](const video::Options& o) {
         return o.card_font == "/f/noto.ttc" && o.card_font_index == 2;
       }},
      {"font not in the map", [](Form& f) { f.card_font = "消えたフォント"; }, nullptr,
       [](const video::Options& o) { return o.card_font.empty() && o.card_font_index == 0; }},
      {"no ducking", [](Form& f) { f.duck_on = false; }, nullptr,
       [](const video::Options& o) { return o.duck == video::DuckLevel::Off; }},
      {"percentages divided",
       [](Form& f) {
         f.ratio = "50";
         f.shadow = "100";
         f.curl_radius = "3";
         f.sfx_volume = "300";
       },
       nullptr,
       [](const video::Options& o) {
         return o.flip_ratio == 0.5 && o.shadow == 1.0 && o.curl_radius == 0.03 &&
                o.sfx_volume == 3.0;
       }},
      {"texts kept, paths trimmed",
       [](Form& f) {
         f.intro_text = " 第1話\n";
         f.intro_image = " /a/b.png ";
         f.out = " /o/v.mp4 ";
         f.human = 1.234;
       },
       nullptr,
       [](const video::Options& o) {
         return o.intro.text == " 第1話\n" && o.intro.image == "/a/b.png" &&
                o.out_path == "/o/v.mp4" && o.human == 1.23;
       }},
      {"page sounds without a file dropped",
       [](Form& f) {
         f.page_sfx["P001"] = {"/s/a.wav", 50, true};
         f.page_sfx["P002"] = {"", 100, false};
       },
       nullptr,
       [](const video::Options& o) {
         return o.page_sfx.size() == 1 && o.page_sfx.at("P001").sfx_vol == 50;
       }},
  };
  for (const Case& c : cases) {
    Form f;
    c.edit(f);
    if (c.error) {
      EXPECT_EQ(input_message([&] { collect(f); }), c.error) << c.name;
    } else {
      video::Options o;
      EXPECT_EQ(input_message([&] { o = collect(f); }), "") << c.name;
      EXPECT_TRUE(c.check(o)) << c.name;
    }
  }
}

TEST(Collect, PlatformAndWhatIsMadeForIt) {
  struct Case {
    const char* platform;
    bool safe_area, loudness_on, cover_on;
    video::Platform want;
    bool want_safe;
  };
  const Case cases[] = {
      {"なし", true, false, false, video::Platform::NotSet,
       true},  // as asked: the plan sets it aside with a note (nothing to avoid)
      {"TikTok", true, true, false, video::Platform::TikTok, true},
      {"Instagram リール", false, false, true, video::Platform::Reels, false},
      {"YouTube ショート", true, false, false, video::Platform::Shorts, true},
  };
  for (const Case& c : cases) {
    Form f;
    f.platform = c.platform;
    f.safe_area = c.safe_area;
    f.loudness_on = c.loudness_on;
    f.cover_on = c.cover_on;
    const video::Options o = collect(f);
    EXPECT_EQ(o.platform, c.want) << c.platform;
    EXPECT_EQ(o.safe_area, c.want_safe) << c.platform;
    EXPECT_EQ(o.loudness, c.loudness_on ? std::optional<double>(-14.0) : std::nullopt)
        << c.platform;
    EXPECT_EQ(o.cover, c.cover_on) << c.platform;
  }
}

TEST(Fields, EveryFormVariableInCreationOrder) {
  const auto& all = fields();
  ASSERT_EQ(all.size(), 61u);
  EXPECT_STREQ(all.front().key, "folder");
  EXPECT_STREQ(all[17].key, "human");
  EXPECT_EQ(all[17].kind, FieldKind::Number);
  EXPECT_STREQ(all.back().key, "panel_sec");
  Form f;
  const Field* out = find_field("out");
  ASSERT_NE(out, nullptr);
  f.*(out->text) = "x.mp4";
  EXPECT_EQ(f.out, "x.mp4");
  EXPECT_EQ(find_field("page_sfx"), nullptr);
}

}  // namespace
}  // namespace form
