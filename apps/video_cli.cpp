#include "apps/video_cli.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "apps/command_doc_cli.h"
#include "apps/progress_line.h"
#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/output_path.h"
#include "base/program_error.h"
#include "base/text.h"
#include "base/text_file.h"
#include "form/form.h"
#include "form/settings.h"
#include "typeset/fonts.h"
#include "typeset/freetype.h"
#include "video/build.h"
#include "video/cover.h"
#include "video/job_check.h"
#include "video/mode_text.h"
#include "video/page_panels.h"
#include "video/panels_file.h"
#include "video/panels_plan.h"
#include "video/plan.h"
#include "video/preflight.h"
#include "video/selection.h"
#include "video/still.h"
#include "video/timing.h"

#ifndef VEMIDRAK_VERSION
#define VEMIDRAK_VERSION "0"
#endif

namespace video {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};

extern "C" void on_signal(int sig) {
  g_signal.store(sig);
  g_interrupted.store(true);
}

/// Installs Ctrl+C / SIGTERM handlers for the duration of a build.
class SignalScope {
 public:
  SignalScope() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old_int_);
    ::sigaction(SIGTERM, &sa, &old_term_);
  }
  ~SignalScope() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
  }

 private:
  struct sigaction old_int_ {
  }, old_term_{};
};

/// A usage error: the usage line and the message, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool parse_int(const std::string& s, int& out) {
  if (s.empty()) return false;
  size_t pos = 0;
  try {
    long v = std::stol(s, &pos, 10);
    if (pos != s.size() || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
  } catch (...) {
    return false;
  }
  return true;
}

std::string unescape_newlines(std::string s) {
  for (size_t at = 0; (at = s.find("\\n", at)) != std::string::npos;) s.replace(at, 2, "\n"), ++at;
  return s;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The first line of CLI11's text (it names the option), for the second line of a message.
std::string parser_text(const CLI::ParseError& e) {
  std::string what = e.what();
  const size_t nl = what.find('\n');
  return nl == std::string::npos ? what : what.substr(0, nl);
}

// What is after "…: " in CLI11's "The following arguments were not expected: --foo".
std::string after_colon(const std::string& what) {
  const size_t c = what.rfind(": ");
  return c == std::string::npos ? what : what.substr(c + 2);
}

// The first argument that looks like an option the command does not have ("--speed" of
// "--speed 2"), skipping the values of the options it has.
std::optional<std::string> unknown_option(const CLI::App& app,
                                          const std::vector<std::string>& argv) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.')
      continue;
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::Option* opt = app.get_option_no_throw(name);
    if (!opt) return name;
    if (opt->get_type_size() != 0 && name == arg) ++i;  // its value
  }
  return std::nullopt;
}

// The argument parser's errors, said in Japanese with the option named; the parser's own text
// follows on a second line where it tells more. An unknown option is named before anything
// else, since the values it leaves behind look like extra arguments.
std::string parse_error_message(const CLI::ParseError& e, const CLI::App& app,
                                const std::vector<std::string>& argv) {
  const std::string what = parser_text(e);
  if (auto unknown = unknown_option(app, argv))
    return "「" + *unknown + "」というオプションはありません（一覧は --help）";
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const std::string extra = after_colon(what);
    if (!extra.empty() && extra[0] == '-')
      return "「" + extra + "」というオプションはありません（一覧は --help）";
    return "余分な引数があります: " + extra + "（画像フォルダは1つだけ指定できます）";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    const std::string option = what.substr(0, what.find(':'));
    return "「" + option + "」の値がありません";
  }
  return "引数が正しくありません\n" + what;
}

}  // namespace

namespace detail {

std::pair<int, int> parse_size(const std::string& text) {
  const std::string s = base::ascii_lower(text);
  const size_t x = s.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || s.find('x', x + 1) != std::string::npos ||
      !parse_int(s.substr(0, x), w) || !parse_int(s.substr(x + 1), h))
    throw base::InputError("--size は 1080x1920 のように「幅x高さ」で指定してください: " + text);
  if (w < MIN_SIDE || h < MIN_SIDE || w > MAX_SIDE || h > MAX_SIDE || w % 2 || h % 2)
    throw base::InputError("--size の幅と高さは " + std::to_string(MIN_SIDE) + "〜" +
                           std::to_string(MAX_SIDE) +
                           " の偶数にしてください（H.264 で書ける大きさ）: " + text);
  return {w, h};
}

std::pair<int, int> parse_voice_pages(const std::string& text) {
  if (text.empty()) return {0, 0};
  const size_t first = text.find('-'), last = text.rfind('-');
  const std::string a = text.substr(0, first);
  const std::string b = first == std::string::npos ? a : text.substr(last + 1);
  int from = 0, to = 0;
  if ((!a.empty() && !parse_int(a, from)) || (!b.empty() && !parse_int(b, to)))
    throw base::InputError("--voice-pages は 3-6 のように指定してください: " + text);
  return {from, to};
}

std::vector<double> parse_still_list(const std::string& text) {
  const std::string list = base::strip(text);
  const size_t count = std::count(list.begin(), list.end(), ',') + 1;
  if (count > MAX_STILLS)
    throw base::InputError("「--still」の時刻は " + std::to_string(MAX_STILLS) +
                           " 個までにしてください（指定: " + std::to_string(count) + " 個）");
  std::vector<double> times;
  size_t from = 0;
  while (true) {
    const size_t comma = list.find(',', from);
    const std::string part =
        base::strip(list.substr(from, comma == std::string::npos ? comma : comma - from));
    double v = -1;
    try {
      if (!part.empty()) v = form::num(part, "--still", form::NumKind::Dec);
    } catch (const base::InputError&) {
    }
    if (!(v >= 0))
      throw base::InputError(
          "「--still」は 0 以上の秒数（10進数）をカンマ区切りで指定してください（指定: " +
          (part.empty() ? text : part) + "）");
    if (v > MAX_MOMENT_SEC) form::num(part, "--still", form::NumKind::Dec, 0, MAX_MOMENT_SEC);
    times.push_back(to_microseconds(v));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return times;
}

std::map<std::string, PageSfx> read_page_sfx(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec))
    throw base::InputError("--page-sfx のファイルが見つかりません: " + path);
  std::string text;
  try {
    text = base::read_text_file(path).text;
  } catch (const base::UserError& e) {
    throw base::InputError("--page-sfx のファイルを読めません: " + path + "\n" + e.what());
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw base::InputError("--page-sfx のファイルを JSON として読めません: " + path + "\n" +
                           base::json_syntax_error(text, e.byte));
  } catch (const nlohmann::json::exception& e) {
    throw base::InputError("--page-sfx のファイルを JSON として読めません: " + path + "\n" +
                           base::utf8_replace_invalid(e.what()));
  }
  if (!doc.is_object())
    throw base::InputError(
        "--page-sfx のファイルは {\"P001\": {\"sfx\": \"音声ファイル\"}, …} の形にしてください: " +
        path);
  const fs::path dir = fs::path(path).parent_path();
  std::map<std::string, PageSfx> map;
  for (const auto& [label, entry] : doc.items()) {
    const std::string& page = label;  // a lambda may not capture a structured binding (clang 14)
    const auto bad = [&](const std::string& what) {
      return base::InputError("--page-sfx の「" + page + "」" + what + ": " + path);
    };
    if (!entry.is_object() || !entry.contains("sfx") || !entry["sfx"].is_string())
      throw bad("に \"sfx\"（音声ファイルのパス）がありません");
    PageSfx p;
    p.sfx = entry["sfx"].get<std::string>();
    if (!p.sfx.empty() && fs::path(p.sfx).is_relative()) p.sfx = (dir / p.sfx).string();
    if (entry.contains("sfx_vol")) {
      const auto& v = entry["sfx_vol"];
      if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 300)
        throw bad("の \"sfx_vol\" は 0〜300 の数にしてください");
      p.sfx_vol = static_cast<int>(std::lround(v.get<double>()));
    }
    if (entry.contains("sfx_full")) {
      if (!entry["sfx_full"].is_boolean())
        throw bad("の \"sfx_full\" は true か false にしてください");
      p.sfx_full = entry["sfx_full"].get<bool>();
    }
    if (!p.sfx.empty()) map[label] = p;
  }
  return map;
}

}  // namespace detail

namespace {

/// The values of the command line as given, numbers as typed. An option that is not given
/// stays empty and the job keeps its value (the default, or the settings file's).
struct Args {
  std::optional<std::string> folder, pdf;
  std::optional<std::string> count, start, seed, sec, total, ratio, human, overhang, shadow,
      curl_radius, zoom, intro_sec, outro_sec, card_font_index, card_size, fps, volume, fade,
      sfx_volume, voice_volume, title_page_sec,  // --door-sec: title page seconds
      panel_sec;
  std::optional<std::string> size, style, card_style, phone_bg, bg, duck, intro, outro, intro_image,
      outro_image, intro_video, outro_video, intro_url, outro_url, card_font, bgm, sfx, page_sfx,
      voice, voice_pages, out, settings, report, still, platform, loudness, cover_at;
  std::optional<std::string> camera, panels, find_panels;
  bool safe_area = false, cover = false;
  bool random = false, no_keep_first = false, no_flip = false, ltr = false, card_vertical = false,
       phone = false, no_title_pages = false,  // --no-doors
      plan_only = false, version = false, verbose = false;
};

/// A number option and the form field whose reader, bounds and messages it shares. With
/// `fraction` the option takes the job's fraction where the field takes a percent (--ratio 0.4
/// for the field's 40); with `zero_off`, 0 means "not used" and is always accepted.
struct NumberRule {
  const char* flag;
  const char* field;
  bool fraction = false;
  bool zero_off = false;
};

const NumberRule NUMBER_RULES[] = {
    {"--count", "count", false, true},
    {"--start", "start_page"},
    {"--fps", "fps"},
    {"--sec", "sec"},
    {"--total", "total", false, true},
    {"--zoom", "zoom"},
    {"--ratio", "ratio", true},
    {"--human", "human"},
    {"--overhang", "overhang"},
    {"--shadow", "shadow"},
    {"--curl-radius", "curl_radius"},
    {"--intro-sec", "intro_sec"},
    {"--outro-sec", "outro_sec"},
    {"--card-size", "card_size", false, true},
    {"--volume", "volume", true},
    {"--fade", "fade"},
    {"--sfx-volume", "sfx_volume", true},
    {"--voice-volume", "voice_volume"},
    {"--door-sec", "door_sec"},
    {"--panel-sec", "panel_sec"},
};

void set_labels(CLI::App& app) {
  app.option_defaults()->group("オプション");
  // A repeated option: the last one counts, so a script can override what it was given.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "この説明を表示して終わる");
  auto fmt = app.get_formatter();
  fmt->label("Usage", "使い方");
  fmt->label("Positionals", "位置引数");
  fmt->label("OPTIONS", "オプション");
  fmt->label("TEXT", "文字");
  fmt->label("INT", "整数");
  fmt->label("FLOAT", "数値");
  fmt->label("REQUIRED", "必須");
  fmt->column_width(26);
}

std::string with_default(const std::string& help, const std::string& def) {
  return help + "（既定: " + def + "）";
}

/// Declares every option of the command, bound to the fields of `a`.
void declare_options(CLI::App& app, Args& a) {
  using std::string;
  auto text = [&](const string& name, std::optional<string>& field, const string& help,
                  const string& def, const char* type = "文字") {
    return app.add_option(name, field, with_default(help, def))->type_name(type);
  };
  auto integer = [&](const string& name, std::optional<string>& field, const string& help,
                     const string& def) { return text(name, field, help, def, "整数"); };
  auto decimal = [&](const string& name, std::optional<string>& field, const string& help,
                     const string& def) { return text(name, field, help, def, "数値"); };
  auto flag = [&](const string& name, bool& field, const string& help) {
    return app.add_flag(name, field, help);
  };
  text("folder", a.folder, "画像フォルダ", "なし", "フォルダ");
  text("--pdf", a.pdf, "PDF（1ページずつ画像にして使う）。フォルダと両方指定すると、交互に選ぶ",
       "なし", "PDF");
  integer("--count", a.count, "使う枚数（0で全部）", "0");
  flag("--random", a.random, "枚数指定時にランダムで選ぶ（既定: 開始ページから連続）");
  integer("--start", a.start, "連続のときの開始ページ番号", "1");
  integer("--seed", a.seed, "乱数の種。同じ種なら同じページ選びと同じめくりになる", "毎回ちがう");
  flag("--no-keep-first", a.no_keep_first,
       "ランダムで選ぶとき、最初のページを必ず入れるのをやめる（既定: 必ず入れる）");
  decimal("--sec", a.sec, "1枚あたりの秒数", "1.0");
  decimal("--total", a.total, "全体で何秒に収めるか（指定すると --sec は無視）", "0 = 使わない");
  decimal("--ratio", a.ratio, "めくりの長さ（1枚の秒数に対する割合。0.4 で 4 割）", "0.4");
  flag("--no-flip", a.no_flip, "めくらずに切り替える（既定: めくる）");
  flag("--ltr", a.ltr, "左開き（洋書）でめくる（既定: 右開き・マンガ）");
  text("--style", a.style, "めくり方: curl（ページをめくる）・door（ドア）", "curl", "curl|door");
  decimal("--human", a.human, "めくりの手作業らしさ（0 で機械的）", "1.0");
  decimal("--overhang", a.overhang, "紙がページの外へはみ出す量（%）", "6");
  decimal("--shadow", a.shadow, "めくりの影の濃さ（%）", "55");
  decimal("--curl-radius", a.curl_radius, "巻きの大きさ（ページ幅に対する%）", "9");
  decimal("--zoom", a.zoom, "静止中の拡大（％。0でなし）", "4");
  text("--intro", a.intro, "冒頭カードの文字（\\n で改行）", "なし");
  decimal("--intro-sec", a.intro_sec, "冒頭カードの秒数", "2.0");
  text("--outro", a.outro, "ラストカードの文字（\\n で改行）", "なし");
  decimal("--outro-sec", a.outro_sec, "ラストカードの秒数", "2.5");
  text("--intro-image", a.intro_image, "冒頭カードに使う画像（指定すると文字は使わない）", "なし",
       "画像");
  text("--outro-image", a.outro_image, "ラストカードに使う画像（指定すると文字は使わない）", "なし",
       "画像");
  text("--intro-url", a.intro_url, "冒頭カードの下にQRコードで載せるURL", "なし", "URL");
  text("--outro-url", a.outro_url, "ラストカードの下にQRコードで載せるURL", "なし", "URL");
  text("--intro-video", a.intro_video,
       "冒頭に付ける動画（指定すると冒頭カードの文字と画像は使わない）", "なし", "動画");
  text("--outro-video", a.outro_video,
       "最後に付ける動画（指定するとラストカードの文字と画像は使わない）", "なし", "動画");
  text("--card-style", a.card_style, "カードの色: black（黒）・navy（濃紺）・white（白）", "black",
       "black|navy|white");
  text("--card-font", a.card_font,
       "カード文字のフォントファイル（空なら" + typeset::default_font_name() + "）", "空",
       "フォント");
  integer("--card-font-index", a.card_font_index,
          "フォントファイルの中の書体の番号（.ttc など複数の書体が入ったファイル用。0から）", "0");
  decimal("--card-size", a.card_size, "カード文字の大きさ（画面の高さの％。0で自動）", "0");
  flag("--card-vertical", a.card_vertical, "カード文字を縦書きにする（既定: 横書き）");
  flag("--phone", a.phone,
       "スマホの枠の中に動画を描く（動画全体の大きさは変わらない）（既定: 枠なし）");
  text("--phone-bg", a.phone_bg, "スマホの枠の外の色", "white", "white|black");
  text("--platform", a.platform,
       "投稿先: tiktok・reels（Instagram リール）・shorts（YouTube ショート）。"
       "長さと、画面の表示で隠れる部分を確かめる",
       "なし", "tiktok|reels|shorts");
  flag("--safe-area", a.safe_area,
       "ページとカードを、投稿先の表示で隠れない範囲に収める（--platform と一緒に）（既定: 全面）");
  decimal("--loudness", a.loudness, "仕上がりの音量をそろえる（LUFS。SNS向けは -14）",
          "そろえない");
  flag("--cover", a.cover, "表紙の画像（動画と同じ名前の .png）も保存する（既定: 保存しない）");
  decimal("--cover-at", a.cover_at, "表紙にする場面（動画の先頭からの秒数。--cover と一緒に）",
          "タイトルカード、なければ最初のページ");
  text("--size", a.size,
       "動画の大きさ（幅x高さ。幅と高さは " + std::to_string(detail::MIN_SIDE) + "〜" +
           std::to_string(detail::MAX_SIDE) + " の偶数）",
       "1080x1920", "幅x高さ");
  integer("--fps", a.fps, "1秒あたりのコマ数", "30");
  text("--bg", a.bg, "ページのまわり: blur（ぼかし）・black（黒）・white（白）", "blur",
       "blur|black|white");
  text("--bgm", a.bgm, "BGMの音声ファイル", "なし", "音声");
  decimal("--volume", a.volume, "BGMの音量（1.0 でそのまま）", "0.8");
  decimal("--fade", a.fade, "BGMの終わりのフェードアウト（秒）", "1.5");
  text("--sfx", a.sfx, "めくり効果音の素材", "なし", "音声");
  decimal("--sfx-volume", a.sfx_volume, "めくり効果音の音量（1.0 でそのまま）", "0.7");
  text("--duck", a.duck,
       "読み上げ音声の間、BGMと効果音を下げる強さ: "
       "weak（弱）・mid（中）・strong（強）・off（下げない）",
       "mid", "weak|mid|strong|off");
  text("--page-sfx", a.page_sfx,
       "ページ別の音声（JSON: {\"P001\": {\"sfx\": \"a.mp3\", \"sfx_vol\": 100, \"sfx_full\": "
       "false}, …}。相対パスはこのファイルのフォルダから）",
       "なし", "JSON");
  text("--voice", a.voice,
       "読み上げ音声の時間割（*_timeline.json）。ページの秒数とめくりを音声に合わせる", "なし",
       "JSON");
  decimal("--voice-volume", a.voice_volume, "読み上げ音声の音量（%）", "100");
  flag("--no-doors", a.no_title_pages,
       "音声に合わせるとき、扉（P005a など）を入れない（既定: 入れる）");
  decimal("--door-sec", a.title_page_sec, "扉を見せる秒数（音声に合わせるとき）", "1.0");
  text("--voice-pages", a.voice_pages, "音声の中で使うページの範囲（例: 3-6）。省略で全部", "全部",
       "範囲");
  text("--settings", a.settings,
       "ウィンドウの設定ファイル（vemi_drak_settings.json など）から始める。ほかのオプションは"
       "その上に重ねる。素材は位置引数と --pdf がなければ設定ファイルのものを使う",
       "なし", "JSON");
  text("--camera", a.camera,
       "静止中のカメラ: page（ページ全体を少しずつ拡大）・panels（枠を読む順に映してから"
       "ページ全体に戻る。コマ割りを読み取れないページは全体のまま）",
       "page", "page|panels");
  decimal("--panel-sec", a.panel_sec, "--camera panels で1枠を映す秒数（移動を含む）", "1.5");
  text("--panels", a.panels,
       "直した枠のファイル（docs/PANELS.md の形の JSON）。ないページは自動で探す",
       "ページのフォルダの vemi_drak_panels.json（PDF は「PDF名.vemi_drak_panels.json」）があれば"
       "それ",
       "JSON");
  text("--find-panels", a.find_panels,
       "使うページの枠（コマ割り）を探してこのファイルに書き出すだけで、動画は作らない。"
       "あるファイルは上書きしない",
       "なし", "JSON");
  flag("--plan", a.plan_only, "使うページ・長さ・注意・警告を表示するだけで、動画は作らない");
  text("--still", a.still,
       "その時刻（秒）のコマを圧縮前の大きさのPNGにして --out に書き出すだけで、動画は作らない。"
       "カンマ区切りで複数（例: 0,2.5,9。" +
           std::to_string(MAX_STILLS) +
           " 個まで）のときは frame_0.00.png のように1枚ずつ。冒頭・最後の動画"
           "（--intro-video・--outro-video）の間はその動画のコマ",
       "なし", "秒");
  text("--out", a.out, "出力するMP4ファイル",
       "最初のページと同じフォルダに vemidrak_年月日_時分秒.mp4", "MP4");
  text("--report", a.report,
       "結果をJSONで書き出すファイル（出力先・書いたファイル・コマ数・秒数・大きさ・注意・警告・"
       "終了コード。失敗したときも書く）。- で標準出力へ",
       "なし", "JSON");
  flag("--verbose", a.verbose,
       "失敗したとき、ffmpeg の出力（英語）もメッセージの後に表示する（既定: 表示しない。"
       "--report があれば、結果のファイルと同じ名前に .log を付けたファイルに書く）");
  flag("--version", a.version, "バージョンを表示して終わる");
  app.footer(
      "--out を指定しないと、動画は最初のページの画像（または PDF）と同じフォルダに "
      "vemidrak_年月日_時分秒.mp4 の名前で保存されます。"
      "同じ名前のファイルがあるときは _2、_3 … を付け、上書きしません。");
}

/// Checks a choice option against its texts; a usage error names the option and the choices.
template <class E>
E choice(const std::string& flag, const std::string& value, const std::string& allowed) {
  try {
    return parse_mode<E>(value);
  } catch (const base::InputError&) {
    throw UsageError("「" + flag + "」は " + allowed +
                     " のどれかで指定してください（指定: " + value + "）");
  }
}

/// A number option read with the form's reader against its field's bounds, named by the
/// option in the messages; the value in the job's unit. Out of range or not a number: a usage
/// error.
double number(const std::string& flag, const std::string& text) {
  const NumberRule* r = nullptr;
  for (const NumberRule& each : NUMBER_RULES)
    if (flag == each.flag) r = &each;
  if (!r) throw std::logic_error("no number rule for " + flag);
  form::NumberField field = form::number_field(r->field);
  field.name = r->flag;
  if (r->fraction) {
    field.lo /= field.per_option;
    field.hi /= field.per_option;
    field.per_option = 1;
  }
  try {
    if (r->zero_off && form::num(text, flag, field.kind) == 0) return 0;
    return form::read_number(text, field);
  } catch (const base::InputError& e) {
    throw UsageError(e.what());
  }
}

/// A title or closing card from its options; a card option given replaces the card of the
/// settings file.
void fill_card(CardSettings& card, const char* which, const std::optional<std::string>& text,
               const std::optional<std::string>& image, const std::optional<std::string>& video,
               const std::optional<std::string>& url) {
  if (image && video)
    throw UsageError(std::string("--") + which + "-image と --" + which +
                     "-video は一緒に指定できません");
  if (text || image || video) {
    card.text = unescape_newlines(text.value_or(""));
    card.image = image ? *image : video ? *video : std::string();
    card.kind = video ? CardKind::Video : image ? CardKind::Image : CardKind::Text;
    card.on = card.kind != CardKind::Text || !base::is_blank(card.text);
  }
  if (url) card.url = base::strip(*url);
}

/// The card font: a readable font file, and a face that the file has.
void check_card_font(const Options& o, bool index_given) {
  if (o.card_font.empty()) {
    if (index_given && o.card_font_index != 0)
      throw UsageError("--card-font-index は --card-font と一緒に指定してください");
    return;
  }
  std::error_code ec;
  if (!fs::is_regular_file(o.card_font, ec))
    throw base::InputError("--card-font のフォントファイルが見つかりません: " + o.card_font);
  const int faces = typeset::FontFace::count_faces(o.card_font);
  if (faces <= 0)
    throw base::InputError("--card-font のファイルをフォントとして読めません: " + o.card_font);
  if (o.card_font_index >= faces)
    throw UsageError("「--card-font-index」は 0〜" + std::to_string(faces - 1) +
                     " の範囲で入力してください（" + o.card_font + " の書体は " +
                     std::to_string(faces) + " 個）");
}

/// The platform, the safe area, the loudness and the cover.
void fill_post(const Args& a, Options& o) {
  if (a.platform)
    o.platform = a.platform->empty() || *a.platform == "none"
                     ? Platform::NotSet
                     : choice<Platform>("--platform", *a.platform, "tiktok, reels, shorts");
  if (a.safe_area) o.safe_area = true;  // without a platform, the plan notes it is not used
  try {
    if (a.loudness)
      o.loudness =
          form::num(*a.loudness, "--loudness", form::NumKind::Dec, LOUDNESS_LO, LOUDNESS_HI);
    if (a.cover) o.cover = true;
    if (a.cover_at) {
      o.cover_at = form::num(*a.cover_at, "--cover-at", form::NumKind::Dec, 0, MAX_MOMENT_SEC);
      o.cover = true;
    }
  } catch (const base::InputError& e) {
    throw UsageError(e.what());
  }
}

/// The job of the command: `o` (the defaults, or the settings file's job) changed by the
/// options given. Percent values of the command line become the job's fractions.
/// Throws UsageError (exit 2) or base::InputError (exit 1).
Options fill_options(const Args& a, Options o) {
  const auto num_of = [&](const char* flag, const std::optional<std::string>& given, auto& field) {
    if (!given) return;
    field = static_cast<std::decay_t<decltype(field)>>(number(flag, *given));
  };
  if (a.count) {
    const int count = static_cast<int>(number("--count", *a.count));
    o.select_mode = count != 0 ? SelectMode::Count : SelectMode::All;
    if (count != 0) o.count = count;
  }
  // A start page or a time per page given picks its mode over a settings file's other mode.
  if (a.random)
    o.start_mode = StartMode::Random;
  else if (a.start)
    o.start_mode = StartMode::Seq;
  num_of("--start", a.start, o.start_page);
  if (a.no_keep_first) o.keep_first = false;
  if (a.seed) {
    try {
      o.seed = form::num_int64(*a.seed, "--seed");
    } catch (const base::InputError& e) {
      throw UsageError(e.what());
    }
  }
  if (a.size) std::tie(o.width, o.height) = detail::parse_size(*a.size);
  num_of("--fps", a.fps, o.fps);
  num_of("--sec", a.sec, o.sec_per_page);
  if (a.sec && !a.total) o.total_mode = false;
  if (a.total) {
    const double total = number("--total", *a.total);
    o.total_mode = total > 0;
    if (total != 0) o.total_sec = total;
  }
  if (a.bg) o.bg_mode = choice<Background>("--bg", *a.bg, "blur, black, white");
  num_of("--zoom", a.zoom, o.zoom);
  if (a.no_flip) o.flip_on = false;
  num_of("--ratio", a.ratio, o.flip_ratio);
  if (a.ltr) o.direction = Direction::Ltr;
  if (a.style) o.style = choice<TurnStyle>("--style", *a.style, "curl, door");
  num_of("--human", a.human, o.human);
  num_of("--overhang", a.overhang, o.overhang);
  num_of("--shadow", a.shadow, o.shadow);
  num_of("--curl-radius", a.curl_radius, o.curl_radius);
  if (a.phone) o.phone_frame = true;
  if (a.phone_bg) o.phone_outside = choice<PhoneOutside>("--phone-bg", *a.phone_bg, "white, black");
  fill_card(o.intro, "intro", a.intro, a.intro_image, a.intro_video, a.intro_url);
  fill_card(o.outro, "outro", a.outro, a.outro_image, a.outro_video, a.outro_url);
  num_of("--intro-sec", a.intro_sec, o.intro.sec);
  num_of("--outro-sec", a.outro_sec, o.outro.sec);
  if (a.card_style)
    o.card_style = choice<CardStyle>("--card-style", *a.card_style, "black, navy, white");
  if (a.card_font) {
    o.card_font = base::strip(*a.card_font);
    o.card_font_index = 0;
  }
  if (a.card_font_index) {
    try {
      // The font file decides the upper end (check_card_font).
      o.card_font_index = static_cast<int>(
          form::num(*a.card_font_index, "--card-font-index", form::NumKind::Int, 0, 1000000));
    } catch (const base::InputError& e) {
      throw UsageError(e.what());
    }
  }
  num_of("--card-size", a.card_size, o.card_size);
  if (a.card_vertical) o.card_vertical = true;
  if (a.bgm) o.bgm = *a.bgm;
  num_of("--volume", a.volume, o.bgm_volume);
  num_of("--fade", a.fade, o.fade_out);
  if (a.sfx) o.sfx = *a.sfx;
  num_of("--sfx-volume", a.sfx_volume, o.sfx_volume);
  if (a.duck)
    o.duck = *a.duck == "off" ? DuckLevel::Off
                              : choice<DuckLevel>("--duck", a.duck->empty() ? "-" : *a.duck,
                                                  "weak, mid, strong, off");
  if (a.page_sfx) o.page_sfx = detail::read_page_sfx(*a.page_sfx);
  if (a.voice) o.voice_json = *a.voice;
  num_of("--voice-volume", a.voice_volume, o.voice_volume);
  if (a.no_title_pages) o.voice_title_pages = false;
  num_of("--door-sec", a.title_page_sec, o.title_page_sec);
  if (a.voice_pages) std::tie(o.voice_from, o.voice_to) = detail::parse_voice_pages(*a.voice_pages);
  if (a.out) o.out_path = *a.out;
  if (a.camera) o.camera = choice<CameraMode>("--camera", *a.camera, "page, panels");
  num_of("--panel-sec", a.panel_sec, o.panel_sec);
  if (a.panels) o.panels_file = *a.panels;
  fill_post(a, o);
  if (a.card_font || a.card_font_index) check_card_font(o, a.card_font_index.has_value());
  return o;
}

/// A job started from the window's settings file: the options its form gives and the sources
/// it has switched on.
struct JobStart {
  Options options;
  std::string folder, pdf;
};

/// Reads the settings file and converts its form as the window does. A card font the file
/// names is looked up among the installed fonts; one that is not there falls back to the
/// shipped font, as in the window, with a warning. Numbers of the file that an option given on
/// the command line replaces (`given`) are not checked. Throws base::InputError (exit 1) for a
/// file that cannot be used and UsageError (exit 2) for a value out of bounds, both naming the
/// file.
JobStart from_settings(const std::string& path, const std::set<std::string>& given,
                       std::vector<std::string>& warnings) {
  form::Form f = form::read_settings_file(path);
  static const form::Form defaults;
  for (const NumberRule& r : NUMBER_RULES)
    if (given.count(r.flag)) {
      const form::Field* field = form::find_field(r.field);
      if (field && field->text) f.*(field->text) = defaults.*(field->text);
    }
  if (f.card_font != form::FONT_DEFAULT) {
    for (const typeset::FontEntry& e : typeset::list_japanese_fonts())
      f.font_map.emplace(e.name, form::FontRef{e.path, e.index});
    if (!f.font_map.count(f.card_font))
      warnings.push_back("設定ファイルのカード文字のフォント「" + f.card_font +
                         "」が見つからないので、標準のフォント（" + typeset::default_font_name() +
                         "）を使います");
  }
  JobStart start;
  try {
    start.options = form::collect(f);
  } catch (const base::InputError& e) {
    throw UsageError("設定ファイルの値が正しくありません: " + path + "\n" + e.what());
  }
  if (f.use_dir) start.folder = base::strip(f.folder);
  if (f.use_pdf) start.pdf = base::strip(f.pdf);
  return start;
}

/// The help text, laid out by display width (the parser's own layout counts bytes, which
/// misaligns Japanese).
std::string help_text(const CLI::App& app) {
  constexpr int NAME_COLUMN = 28;
  std::ostringstream out;
  out << app.get_description() << "\n"
      << "使い方: vemidrak-video [folder] [--pdf PDF] [オプション...]\n";
  auto row = [&](const std::string& name, const std::string& help) {
    const std::string left = "  " + name;
    const int w = detail::display_width(left);
    if (w + 2 <= NAME_COLUMN)
      out << left << std::string(NAME_COLUMN - w, ' ') << help << "\n";
    else
      out << left << "\n" << std::string(NAME_COLUMN, ' ') << help << "\n";
  };
  out << "\n位置引数:\n";
  for (const CLI::Option* opt : app.get_options())
    if (opt->get_positional())
      row(opt->get_name() + " " + opt->get_type_name(), opt->get_description());
  out << "\nオプション:\n";
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) continue;
    std::string name = opt->get_name(false, true);
    for (size_t at = 0; (at = name.find(',', at)) != std::string::npos; at += 2)
      name.replace(at, 1, ", ");
    if (opt->get_type_size() != 0) name += " " + opt->get_type_name();
    row(name, opt->get_description());
  }
  out << "\n" << app.get_footer() << "\n";
  return out.str();
}

void print_usage_error(const std::string& message) {
  std::cerr << "vemidrak-video: エラー: " << message << "\n"
            << "使い方: vemidrak-video [folder] [--pdf PDF] [オプション...]（詳しくは --help）\n";
}

/// The result of one run of the command as --report writes it.
struct JobReport {
  int status = 0;
  std::string message;             ///< the error's message on failure, as printed
  std::string output;              ///< the video written (absolute), empty on failure
  std::vector<std::string> files;  ///< every file written (absolute): video, cover, stills
  int frames = 0;
  double seconds = 0;  ///< length of the video
  int width = 0, height = 0;
  uintmax_t bytes = 0;
  std::optional<Loudness> loudness;       ///< the finished video's sound; none without sound
  std::optional<double> loudness_target;  ///< --loudness
  std::string loudness_note;              ///< why the target was not reached; empty if it was
  std::vector<std::string> notes, warnings;
  double elapsed = 0;          ///< wall-clock seconds of the whole run
  bool refused = false;        ///< the report's own path was refused: nothing is written there
  std::string program_output;  ///< what ffmpeg said when it failed (never in `message`)
  std::string log;             ///< the file program_output was written to, else empty
};

/// --report's value that writes the report to standard output; the lines the command prints
/// then go to the error stream.
constexpr const char* REPORT_TO_STDOUT = "-";

/// --report's companion: the failed ffmpeg's own words beside the report ("{report}.log").
std::string log_path(const std::string& report) { return report + ".log"; }

/// Shows what a failed ffmpeg said: with --verbose after the message; a hint to it otherwise.
void print_program_output(const std::string& output, bool verbose, bool has_report) {
  if (output.empty()) return;
  if (verbose)
    std::cerr << "ffmpeg の出力:\n" << output << (output.back() == '\n' ? "" : "\n");
  else if (!has_report)
    std::cerr << "（ffmpeg の出力は --verbose で表示できます）\n";
}

/// The lines that close a successful build; "出力: {path}" is the last one (scripts read it).
void print_done(const BuildResult& built, const Options& o) {
  const std::string loudness = loudness_line(built.loudness, o.loudness, built.loudness_miss);
  if (!loudness.empty()) std::cout << loudness << "\n";
  if (!built.cover_path.empty()) std::cout << "表紙: " << built.cover_path << "\n";
  std::cout << "出力: " << built.out_path << std::endl;
}

/// --report's value, read before the arguments are parsed so that a usage error is reported
/// too: "--report FILE" or "--report=FILE", the last one given.
std::optional<std::string> report_path(const std::vector<std::string>& argv) {
  std::optional<std::string> path;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--report" && i + 1 < argv.size())
      path = argv[i + 1];
    else if (argv[i].rfind("--report=", 0) == 0)
      path = argv[i].substr(9);
  }
  return path;
}

/// Writes the report as JSON in one step (a fresh file renamed over `path`), so that a reader
/// never sees half of it. False, with a message on the error stream, when it cannot be written.
bool write_report(const std::string& path, const JobReport& r) {
  nlohmann::ordered_json j;
  j["status"] = r.status;
  j["output"] = r.output.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.output);
  j["frames"] = r.frames;
  j["seconds"] = r.seconds;
  j["width"] = r.width;
  j["height"] = r.height;
  j["bytes"] = r.bytes;
  // Measured figures of the finished file; null for a video without sound.
  const auto finite_or_null = [](double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json();
  };
  j["loudness_lufs"] = r.loudness ? finite_or_null(r.loudness->integrated) : nullptr;
  j["true_peak_dbtp"] = r.loudness ? finite_or_null(r.loudness->true_peak) : nullptr;
  j["files"] = r.files;
  j["loudness_target_lufs"] =
      r.loudness_target ? nlohmann::ordered_json(*r.loudness_target) : nlohmann::ordered_json();
  j["loudness_note"] = r.loudness_note;
  j["notes"] = r.notes;
  j["warnings"] = r.warnings;
  j["message"] = r.message;
  j["log"] = r.log.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.log);
  j["elapsed_seconds"] = r.elapsed;
  if (path == REPORT_TO_STDOUT) {
    std::cout << j.dump(2) << "\n" << std::flush;
    return std::cout.good();
  }
  try {
    base::write_file_atomic(path, j.dump(2) + "\n");
    return true;
  } catch (const std::exception&) {
    std::cerr << "結果のファイルを書けません: " << path << "\n";
    return false;
  }
}

/// The panels camera's lines of the plan; its notes are kept in the report.
void print_panels_plan(const Timing& t, const PageList& pages, JobReport& report) {
  const PanelsPlanText text = panels_plan_text(t, pages);
  if (text.line.empty()) return;
  for (const auto& f : text.files) std::cout << f << "\n";
  std::cout << text.line << "\n";
  for (const auto& n : text.notes) std::cout << "注意: " << n << "\n";
  report.notes.insert(report.notes.end(), text.files.begin(), text.files.end());
  report.notes.insert(report.notes.end(), text.notes.begin(), text.notes.end());
  std::cout << std::flush;
}

/// --find-panels: what the finder says about every page used, written to a new file.
void write_found_panels(const std::string& path, const PageList& pages, const Options& o) {
  const PanelsFile file = find_panels_file(o, pages);
  write_new_panels_file(path, file);
  int boxes = 0, whole = 0;
  for (const auto& [label, e] : file) {
    boxes += static_cast<int>(e.panels.size());
    whole += e.panels.size() < 2 ? 1 : 0;
  }
  std::cout << "枠のファイル: " << path << "（" << file.size() << " ページ、枠 " << boxes
            << " 個、全体のまま " << whole << " ページ）" << std::endl;
}

/// The pages of the folder and the PDF, chosen as the job says (video::plan); `o` becomes the
/// job as it is built. Notes, warnings, the pages and the length of the video are printed, and
/// kept in `report`.
Selection plan_job(const std::string& folder, const std::string& pdf, Options& o,
                   const std::vector<std::string>& job_warnings, JobReport& report,
                   Timing* timing = nullptr) {
  if (!o.out_path.empty()) check_output_path(o.out_path);  // before any work
  std::vector<SourceRead> sources;
  if (!folder.empty()) sources.push_back(read_folder(folder));
  if (!pdf.empty()) sources.push_back(read_pdf(pdf));
  JobPlan job;
  try {
    job = plan(sources, o, CheckDepth::Plan);
  } catch (const ChoiceError& e) {
    throw UsageError(e.what());
  }
  o = job.options;
  const Selection sel{std::move(job.pages), job.notes};
  const JobCheck& check = job.check;
  report.notes = sel.notes;
  for (const auto& n : report.notes) std::cout << "注意: " << n << "\n";
  if (!check.timing) throw_problem(*check.first_error());
  const Timing& t = *check.timing;
  report.warnings = check.warnings();
  report.warnings.insert(report.warnings.end(), job_warnings.begin(), job_warnings.end());
  for (const auto& w : report.warnings) std::cout << "警告: " << w << "\n";
  report.frames = t.total_frames;
  report.seconds = check.video_sec();
  if (timing) *timing = t;
  std::string labels;
  for (const auto& p : sel.pages) labels += (labels.empty() ? "" : ", ") + page_label(p);
  std::cout << "使うページ: " << labels << "\n";
  std::cout << "動画の長さ: 約" << fixed(check.video_sec(), 1) << "秒（1枚 " << fixed(t.spp, 2)
            << "秒）" << std::endl;
  print_panels_plan(t, sel.pages, report);
  return sel;
}

/// Runs `f`; an input error it throws (a moment past the end of the video) is a usage error.
template <class F>
auto as_usage_error(F&& f) {
  try {
    return f();
  } catch (const base::InputError& e) {
    throw UsageError(e.what());
  }
}

/// The PNG files of --still, each written as soon as it is drawn and listed in `written`; a
/// moment past the end is a usage error, found before anything is written.
void write_still_files(const PageList& pages, const Options& o, const Timing& t,
                       const std::vector<StillFile>& files, std::vector<std::string>& written) {
  const VideoClock clock = video_clock(o, t);
  for (const StillFile& f : files)
    as_usage_error([&] { return moment_at(f.seconds, clock, "--still"); });
  write_stills(pages, o, t, files, [&](const std::string& path) {
    written.push_back(fs::absolute(path).lexically_normal().string());
    std::cout << "出力: " << path << std::endl;
  });
}

/// The files of the run, checked before anything is rendered: each of `others` (cover, stills)
/// a place a file can be written (the video is checked with the job), and no two of them, the
/// video and the report included, the same file. A report that would replace another output
/// is not written at all.
void check_outputs(const std::string& video, const std::vector<base::NamedOutput>& others,
                   const std::optional<std::string>& report_file, JobReport& report) {
  for (const base::NamedOutput& each : others) base::check_output_path(each.path);
  std::vector<base::NamedOutput> all = others;
  if (!video.empty()) all.insert(all.begin(), {"--out", video});
  try {
    base::check_distinct_outputs(all);
  } catch (const base::InputError& e) {
    throw UsageError(e.what());
  }
  if (!report_file || *report_file == REPORT_TO_STDOUT) return;
  all.push_back({"--report", *report_file});
  try {
    base::check_distinct_outputs(all);
  } catch (const base::InputError& e) {
    report.refused = true;
    throw UsageError(e.what());
  }
}
}  // namespace

apps::CommandDoc command_doc() {
  CLI::App app("ページめくり動画を作る", "vemidrak-video");
  set_labels(app);
  Args a;
  declare_options(app, a);
  apps::CommandDoc doc = apps::describe_parser(app);
  doc.name = "vemidrak-video";
  doc.synopsis = "[folder] [--pdf PDF] [オプション...]";
  doc.paragraphs.push_back(app.get_footer());
  return doc;
}

namespace {

/// The command itself; what it did goes into `report` (the status is the return value).
int run_command(const std::vector<std::string>& argv, JobReport& report) {
  CLI::App app("ページめくり動画を作る", "vemidrak-video");
  set_labels(app);
  Args a;
  declare_options(app, a);
  try {
    std::vector<std::string> rev(argv.rbegin(), argv.rend());
    app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    std::cout << help_text(app);
    return 0;
  } catch (const CLI::ParseError& e) {
    report.message = parse_error_message(e, app, argv);
    print_usage_error(report.message);
    return 2;
  }
  if (a.version) {
    std::cout << "vemidrak-video " << VEMIDRAK_VERSION << "\n";
    return 0;
  }

  Options o;
  std::string folder = a.folder.value_or(""), pdf = a.pdf.value_or("");
  std::vector<std::string> warnings;
  try {
    if (a.settings) {
      std::set<std::string> given;
      for (const CLI::Option* opt : app.get_options())
        if (opt->count() > 0) given.insert(opt->get_name());
      const JobStart start = from_settings(*a.settings, given, warnings);
      o = start.options;
      if (!a.folder) folder = start.folder;
      if (!a.pdf) pdf = start.pdf;
    }
    o = fill_options(a, o);
  } catch (const UsageError& e) {
    report.message = e.what();
    print_usage_error(e.what());
    return 2;
  } catch (const std::exception& e) {
    report.message = e.what();
    std::cerr << e.what() << "\n";
    return 1;
  }
  report.width = even_frame(o).width;
  report.height = even_frame(o).height;
  if (folder.empty() && pdf.empty()) {
    report.message = "画像フォルダか --pdf を指定してください";
    print_usage_error(report.message);
    return 2;
  }

  g_interrupted.store(false);
  g_signal.store(0);
  SignalScope signals;
  const bool terminal = ProgressPrinter::stdout_is_terminal();
  ProgressPrinter progress(std::cout, terminal, terminal ? ProgressPrinter::terminal_columns() : 0);
  try {
    if (a.still) {
      const std::vector<double> times =
          as_usage_error([&] { return detail::parse_still_list(*a.still); });
      const std::string out = o.out_path;
      if (!out.empty() && base::ascii_lower(fs::path(out).extension().string()) != ".png")
        throw UsageError("「--still」の出力は .png のファイルにしてください（指定: " + out + "）");
      o.out_path.clear();  // the video's output checks do not apply to a picture
      const std::vector<StillFile> files =
          still_files(out, times, a.still->find(',') != std::string::npos);
      std::vector<base::NamedOutput> stills;
      for (const StillFile& f : files) stills.push_back({"--still の画像", f.path});
      check_outputs("", stills, a.report, report);
      Timing t;
      const Selection sel = plan_job(folder, pdf, o, warnings, report, &t);
      if (a.plan_only) return 0;
      write_still_files(sel.pages, o, t, files, report.files);
      return 0;
    }
    if (a.find_panels) {
      // The pages are chosen as for the video; panels files already there play no part.
      Options pages_only = with_changes(o, [](Options& j) { j.camera = CameraMode::Page; });
      const Selection sel = plan_job(folder, pdf, pages_only, warnings, report);
      write_found_panels(*a.find_panels, sel.pages, o);
      return 0;
    }
    std::vector<base::NamedOutput> cover;
    if (!o.out_path.empty() && o.cover) cover.push_back({"表紙の画像", cover_path(o.out_path)});
    check_outputs(o.out_path, cover, a.report, report);
    Timing t;
    const Selection sel = plan_job(folder, pdf, o, warnings, report, &t);
    if (o.cover) as_usage_error([&] { return cover_moment(o, video_clock(o, t)); });
    if (a.plan_only) return 0;
    const BuildResult built = build_video(sel.pages, o, std::ref(progress), &g_interrupted);
    print_done(built, o);
    report.loudness = built.loudness;
    report.loudness_target = o.loudness;
    if (o.loudness) report.loudness_note = loudness_miss_text(built.loudness_miss, *o.loudness);
    report.output = fs::absolute(built.out_path).lexically_normal().string();
    report.files.push_back(report.output);
    if (!built.cover_path.empty())
      report.files.push_back(fs::absolute(built.cover_path).lexically_normal().string());
    report.width = built.width;
    report.height = built.height;
    report.bytes = built.bytes;
    return 0;
  } catch (const UsageError& e) {
    progress.end_line();
    report.message = e.what();
    print_usage_error(e.what());
    return 2;
  } catch (const std::exception& e) {
    progress.end_line();
    if (g_interrupted.load()) {
      report.message = base::CANCELLED_MESSAGE;
      std::cerr << base::CANCELLED_MESSAGE << "\n";
      return g_signal.load() == SIGTERM ? 143 : 130;
    }
    report.message = e.what();
    report.program_output = base::program_output(e);
    std::cerr << e.what() << "\n";
    print_program_output(report.program_output, a.verbose, report_path(argv).has_value());
    return 1;
  }
}

}  // namespace

int cli_main(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  JobReport report;
  const std::optional<std::string> path = report_path(argv);
  const bool to_stdout = path && *path == REPORT_TO_STDOUT;
  // A report that could not be written fails the job, so its place is checked before anything
  // else: such a job renders nothing.
  if (path && !to_stdout) {
    try {
      base::check_output_path(*path);
    } catch (const base::UserError& e) {
      std::cerr << e.what() << "\n";
      return 1;
    }
  }
  {
    // With the report on standard output, everything else the command prints goes to the
    // error stream.
    std::streambuf* const printed = std::cout.rdbuf();
    if (to_stdout) std::cout.rdbuf(std::cerr.rdbuf());
    report.status = run_command(argv, report);
    std::cout.rdbuf(printed);
  }
  if (!path || report.refused) return report.status;
  report.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!report.program_output.empty() && to_stdout) {
    std::cerr << "ffmpeg の出力:\n" << report.program_output << "\n";
  } else if (!report.program_output.empty()) {
    try {
      base::write_file_atomic(
          log_path(*path), report.message + "\n\nffmpeg の出力:\n" + report.program_output + "\n");
      report.log = fs::absolute(log_path(*path)).lexically_normal().string();
      std::cerr << "（ffmpeg の出力: " << report.log << "）\n";
    } catch (const std::exception&) {
      std::cerr << "ffmpeg の出力のファイルを書けません: " << log_path(*path) << "\n";
    }
  }
  if (!write_report(*path, report) && report.status == 0) return 1;
  return report.status;
}

}  // namespace video
