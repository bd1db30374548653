/*
 * Implements the command-line entry point for building a page-flip video. cli_main declares the
 * options with CLI11, converts the parsed values into an Options record, then lists pages from an
 * image folder and/or a PDF and selects and times them. It prints the notes, warnings, chosen
 * pages and length, and calls build_video with a throttled progress callback. A SignalScope
 * installed for that stage routes SIGINT/SIGTERM into g_interrupted, which build_video receives by
 * pointer and the final catch reads to pick the exit code. Exit codes are 0 for success or help, 2
 * for usage errors, 1 for other failures, and 130/143 when interrupted.
 */
#include "video/cli.h"

#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/text.h"
#include "video/build.h"
#include "video/preflight.h"
#include "video/selection.h"
#include "video/timing.h"

namespace video {

namespace {

// Set only from on_signal; passed to build_video by address and checked when an exception ends the
// build, so any failure after a signal is reported as a cancellation.
std::atomic<bool> g_interrupted{false};
// Last signal number received, used only to choose between exit codes 143 (SIGTERM) and 130
// (otherwise).
std::atomic<int> g_signal{0};

// Only stores to atomics, which keeps the handler to operations that are permissible inside a
// signal handler.
extern "C" void on_signal(int sig) {
  g_signal.store(sig);
  g_interrupted.store(true);
}

/// Installs Ctrl+C / SIGTERM handlers for the duration of a build.
class SignalScope {
 public:
  // The sigaction struct is value-initialized, so sa_flags is zero and no SA_RESTART or other flag
  // is set. The previous dispositions are saved so the destructor can put them back.
  SignalScope() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old_int_);
    ::sigaction(SIGTERM, &sa, &old_term_);
  }
  // Restores the saved handlers in reverse roles, so signals after the build regain their earlier
  // behaviour (normally terminating the process).
  ~SignalScope() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
  }

 private:
  // Filled by the constructor's sigaction calls; read only by the destructor.
  struct sigaction old_int_ {}, old_term_ {};
};

// Strict base-10 int parse: rejects empty text, any trailing characters (pos must reach the end),
// values outside int32, and anything std::stol throws on. "12" gives 12, "12a" and "" give false,
// and out is left untouched on failure.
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

// Turns each two-character sequence backslash+n into a real newline. After a replacement the
// string shrinks by one, and ++at steps past the inserted newline. For example, the input a\nb
// (four characters) becomes "a", newline, "b".
std::string unescape_newlines(std::string s) {
  for (size_t at = 0; (at = s.find("\\n", at)) != std::string::npos;) s.replace(at, 2, "\n"), ++at;
  return s;
}

// Formats v with the given number of decimals via printf precision, e.g. fixed(12.345, 1) gives
// "12.3". The 64-byte buffer bounds the output, and snprintf truncates rather than overflowing.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// CLI11's messages, said in Japanese (the original text kept in parentheses).
std::string parse_error_message(const CLI::ParseError& e) {
  // Checks the concrete CLI11 error type in order, and any type not matched falls back to the
  // generic message. CLI11's own text is appended in parentheses.
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) return "知らない引数があります（" + what + "）";
  if (dynamic_cast<const CLI::ConversionError*>(&e))
    return "数値を指定するところに数値ではないものがあります（" + what + "）";
  if (dynamic_cast<const CLI::ValidationError*>(&e))
    return "選べない値が指定されています（" + what + "）";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
    return "オプションの値がありません（" + what + "）";
  return "引数が正しくありません（" + what + "）";
}

}  // namespace

namespace detail {

// Parses WxH case-insensitively, so "1080X1920" gives {1080, 1920}. Exactly one 'x' is allowed,
// both sides must pass parse_int, and each side must be at least 2. "1080x" fails because the
// empty height fails parse_int.
std::pair<int, int> parse_size(const std::string& text) {
  std::string s = text;
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t x = s.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || s.find('x', x + 1) != std::string::npos ||
      !parse_int(s.substr(0, x), w) || !parse_int(s.substr(x + 1), h))
    throw base::InputError("--size は 1080x1920 のように「幅x高さ」で指定してください: " + text);
  if (w < 2 || h < 2)
    throw base::InputError("--size の幅と高さは 2 以上にしてください: " + text);
  return {w, h};
}

// Empty text gives {0, 0}. "3-6" gives {3, 6}, a single number "5" gives {5, 5} because b reuses
// a, "3-" gives {3, 0}, and "-6" gives {0, 6}. An empty side stays 0. With several dashes, only
// the text before the first and after the last is read.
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

}  // namespace detail

// Returns the process exit code. args holds the arguments without the program name, in normal
// order.
int cli_main(const std::vector<std::string>& args) {
  CLI::App app("ページめくり動画を作る", "vemidrak-video");
  app.option_defaults()->group("オプション");
  app.set_help_flag("-h,--help", "この説明を表示して終わる");
  auto fmt = app.get_formatter();
  fmt->label("Usage", "使い方");
  fmt->label("Positionals", "位置引数");
  fmt->label("OPTIONS", "オプション");
  fmt->label("TEXT", "文字");
  fmt->label("INT", "整数");
  fmt->label("FLOAT", "数値");
  fmt->column_width(26);
  // Defaults for every option. Percent-style options (zoom, overhang, shadow, curl radius, voice
  // volume) are in percent here and divided by 100 below.
  std::string folder, pdf, size = "1080x1920", style = "curl", card_style = "black",
                           phone_bg = "white", bg = "blur";
  std::string intro, outro, intro_image, outro_image, card_font, bgm, sfx, voice, voice_pages,
      out;
  int count = 0, start = 1, fps = 30;
  std::optional<int64_t> seed;
  bool random = false, no_keep_first = false, no_flip = false, ltr = false, card_vertical = false,
       phone = false, no_doors = false;
  double sec = 1.0, total = 0, ratio = 0.4, human = 1.0, overhang = 6.0, shadow = 55.0,
         curl_radius = 9.0, zoom = 4.0, intro_sec = 2.0, outro_sec = 2.5, card_size = 0,
         volume = 0.8, fade = 1.5, sfx_volume = 0.7, voice_volume = 100.0, door_sec = 1.0;

  app.add_option("folder", folder, "画像フォルダ");
  app.add_option("--pdf", pdf, "PDF（1ページずつ画像にして使う）。フォルダと両方指定すると、交互に選ぶ");
  app.add_option("--count", count, "使う枚数（0で全部）");
  app.add_flag("--random", random, "枚数指定時にランダムで選ぶ");
  app.add_option("--start", start, "連続のときの開始ページ番号");
  app.add_option("--seed", seed);
  app.add_flag("--no-keep-first", no_keep_first);
  app.add_option("--sec", sec, "1枚あたりの秒数");
  app.add_option("--total", total, "全体で何秒に収めるか（指定すると --sec は無視）");
  app.add_option("--ratio", ratio);
  app.add_flag("--no-flip", no_flip);
  app.add_flag("--ltr", ltr);
  app.add_option("--style", style)->check(CLI::IsMember({"curl", "door"}));
  app.add_option("--human", human);
  app.add_option("--overhang", overhang, "紙がページの外へはみ出す量（%）");
  app.add_option("--shadow", shadow, "めくりの影の濃さ（%）");
  app.add_option("--curl-radius", curl_radius, "巻きの大きさ（ページ幅に対する%）");
  app.add_option("--zoom", zoom, "静止中の拡大（％。0でなし）");
  app.add_option("--intro", intro, "冒頭カードの文字（\\n で改行）");
  app.add_option("--intro-sec", intro_sec);
  app.add_option("--outro", outro, "ラストカードの文字（\\n で改行）");
  app.add_option("--outro-sec", outro_sec);
  app.add_option("--intro-image", intro_image, "冒頭カードに使う画像（指定すると文字は使わない）");
  app.add_option("--outro-image", outro_image, "ラストカードに使う画像（指定すると文字は使わない）");
  app.add_option("--card-style", card_style)->check(CLI::IsMember({"black", "navy", "white"}));
  app.add_option("--card-font", card_font, "カード文字のフォントファイル（空なら源暎アンチック）");
  app.add_option("--card-size", card_size, "カード文字の大きさ（画面の高さの％。0で自動）");
  app.add_flag("--card-vertical", card_vertical, "カード文字を縦書きにする");
  app.add_flag("--phone", phone, "スマホの枠の中に動画を描く（動画全体の大きさは変わらない）");
  app.add_option("--phone-bg", phone_bg, "スマホの枠の外の色")
      ->check(CLI::IsMember({"white", "black"}));
  app.add_option("--size", size);
  app.add_option("--fps", fps);
  app.add_option("--bg", bg)->check(CLI::IsMember({"blur", "black", "white"}));
  app.add_option("--bgm", bgm);
  app.add_option("--volume", volume);
  app.add_option("--fade", fade);
  app.add_option("--sfx", sfx, "めくり効果音の素材");
  app.add_option("--sfx-volume", sfx_volume);
  app.add_option("--voice", voice,
                 "読み上げ音声の時間割（*_timeline.json）。ページの秒数とめくりを音声に合わせる");
  app.add_option("--voice-volume", voice_volume, "読み上げ音声の音量（%）");
  app.add_flag("--no-doors", no_doors, "音声に合わせるとき、扉（P005a など）を入れない");
  app.add_option("--door-sec", door_sec, "扉を見せる秒数（音声に合わせるとき）");
  app.add_option("--voice-pages", voice_pages, "音声の中で使うページの範囲（例: 3-6）。省略で全部");
  app.add_option("--out", out);

  // Prints a one-line usage hint plus the message to stderr and yields exit code 2. It is shared
  // by parse errors, a missing input, and selection InputErrors.
  auto usage_error = [&](const std::string& message) {
    std::cerr << "使い方: vemidrak-video [folder] [--pdf PDF] [オプション...]（詳しくは --help）\n"
              << "vemidrak-video: エラー: " << message << "\n";
    return 2;
  };

  try {
    // CLI11's vector overload of parse consumes arguments from the back, so it expects them in
    // reverse order.
    std::vector<std::string> rev(args.rbegin(), args.rend());
    app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(parse_error_message(e));
  }

  Options o;
  try {
    // count 0 means use every page. Any other value selects that many, sequentially from start or
    // randomly with --random.
    o.select_mode = count != 0 ? SEL_COUNT : SEL_ALL;
    o.count = count;
    o.start_mode = random ? START_RANDOM : START_SEQ;
    o.start_page = start;
    o.keep_first = !no_keep_first;
    o.seed = seed;
    // Invalid sizes throw InputError, which the catch below reports with exit code 1, not the
    // usage exit code 2.
    std::tie(o.width, o.height) = detail::parse_size(size);
    if (fps < 1) throw base::InputError("--fps は 1 以上にしてください");
    o.fps = fps;
    o.sec_per_page = sec;
    // Only a positive --total switches to fit-to-total mode. When --total is left at 0, total_sec
    // gets 60 but is not used as the mode flag.
    o.total_mode = total > 0;
    o.total_sec = total != 0 ? total : 60.0;
    o.bg_mode = bg;
    // E.g. --zoom 4 becomes 0.04, and 0 disables zoom.
    o.zoom = zoom / 100;
    o.flip_on = !no_flip;
    o.flip_ratio = ratio;
    o.direction = ltr ? "ltr" : "rtl";
    o.style = style;
    o.human = human;
    o.overhang = overhang / 100;
    o.shadow = shadow / 100;
    o.curl_radius = curl_radius / 100;
    o.phone_frame = phone;
    o.phone_outside = phone_bg;
    o.intro_text = unescape_newlines(intro);
    o.outro_text = unescape_newlines(outro);
    // A card is shown if its text has non-blank content or an image is given. The image takes
    // precedence, as intro_kind shows.
    o.intro_on = !base::is_blank(o.intro_text) || !intro_image.empty();
    o.intro_kind = intro_image.empty() ? "text" : "image";
    o.intro_image = intro_image;
    o.intro_sec = intro_sec;
    o.outro_on = !base::is_blank(o.outro_text) || !outro_image.empty();
    o.outro_kind = outro_image.empty() ? "text" : "image";
    o.outro_image = outro_image;
    o.outro_sec = outro_sec;
    o.card_style = card_style;
    o.card_font = card_font;
    o.card_size = card_size;
    o.card_vertical = card_vertical;
    o.bgm = bgm;
    o.bgm_volume = volume;
    o.fade_out = fade;
    o.sfx = sfx;
    o.sfx_volume = sfx_volume;
    o.voice_json = voice;
    o.voice_volume = voice_volume / 100;
    o.voice_doors = !no_doors;
    o.door_sec = door_sec;
    std::tie(o.voice_from, o.voice_to) = detail::parse_voice_pages(voice_pages);
    o.out_path = out;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }

  // Checked after option conversion, so malformed option values are reported first, with exit code
  // 1.
  if (folder.empty() && pdf.empty()) return usage_error("画像フォルダか --pdf を指定してください");

  // Handlers are active only from here until cli_main returns, which covers listing, selection,
  // timing and the build.
  SignalScope signals;
  try {
    // Validates the output path first, so a bad path fails before pages are read or frames
    // rendered.
    if (!o.out_path.empty()) check_output_path(o.out_path);  // before any work
    std::vector<NamedSource> sources;
    std::vector<std::string> folder_notes;
    if (!folder.empty()) {
      try {
        // Filesystem errors while listing are rethrown as ProcessingError naming the folder, which
        // the outer catch prints with exit code 1.
        FolderPages listed = list_page_folder(folder);
        sources.push_back({SOURCE_FOLDER, std::move(listed.pages)});
        folder_notes = std::move(listed.notes);
      } catch (const std::filesystem::filesystem_error&) {
        throw base::ProcessingError("画像フォルダを読めません: " + folder);
      }
    }
    if (!pdf.empty()) {
      if (!std::filesystem::exists(pdf)) throw base::ProcessingError("PDFが見つかりません: " + pdf);
      sources.push_back({SOURCE_PDF, list_pdf_pages(pdf)});
    }
    Selection sel;
    try {
      // Only InputError here becomes a usage error (exit 2). Other exceptions propagate to the
      // outer catch.
      sel = select_pages_multi(sources, o);
    } catch (const base::InputError& e) {
      return usage_error(e.what());
    }
    for (const auto& n : folder_notes) std::cout << "注意: " << n << "\n";
    for (const auto& n : sel.notes) std::cout << "注意: " << n << "\n";
    // Timing is computed from the selected pages, and its total_sec and spp (seconds per page)
    // feed the summary printed below.
    const Timing t = timing(static_cast<int>(sel.pages.size()), o, &sel.pages);
    for (const auto& w : t.warnings) std::cout << "警告: " << w << "\n";
    for (const auto& w : card_warnings(o)) std::cout << "警告: " << w << "\n";
    std::string labels;
    // Builds a comma-separated list of page labels, with no separator before the first.
    for (const auto& p : sel.pages) labels += (labels.empty() ? "" : ", ") + page_label(p);
    std::cout << "使うページ: " << labels << "\n";
    std::cout << "動画の長さ: 約" << fixed(t.total_sec, 1) << "秒（1枚 " << fixed(t.spp, 2)
              << "秒）" << std::endl;

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> last;
    // Throttles progress output: the first call always prints because last is empty. Later calls
    // print only if more than a second has passed, except that the message "完了" always prints.
    auto prog = [&](int done, int total_frames, const std::string& msg) {
      const auto now = Clock::now();
      if (!last || now - *last > std::chrono::seconds(1) || msg == "完了") {
        std::cout << "  " << done << "/" << total_frames << " コマ  " << msg << std::endl;
        last = now;
      }
    };
    // Returns the written file's path. It receives g_interrupted so it can observe a signal while
    // rendering.
    const std::string path = build_video(sel.pages, o, prog, &g_interrupted);
    std::cout << "出力: " << path << std::endl;
    return 0;
  } catch (const std::exception& e) {
    // If a signal arrived, the exception is treated as a cancellation, and e.what() is not
    // printed.
    if (g_interrupted.load()) {
      std::cerr << base::CANCELLED_MESSAGE << "\n";
      // 128 plus the signal number: SIGTERM (15) gives 143, and SIGINT (2) gives 130.
      return g_signal.load() == SIGTERM ? 143 : 130;
    }
    std::cerr << e.what() << "\n";
    return 1;
  }
}

}  // namespace video
