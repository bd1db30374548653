#include "apps/video_cli.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "base/error.h"
#include "base/text.h"
#include "video/build.h"
#include "video/mode_text.h"
#include "video/preflight.h"
#include "video/selection.h"
#include "video/timing.h"

namespace video {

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

// CLI11's messages, said in Japanese (the original text kept in parentheses).
std::string parse_error_message(const CLI::ParseError& e) {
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

std::pair<int, int> parse_size(const std::string& text) {
  std::string s = text;
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t x = s.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || s.find('x', x + 1) != std::string::npos ||
      !parse_int(s.substr(0, x), w) || !parse_int(s.substr(x + 1), h))
    throw base::InputError("--size は 1080x1920 のように「幅x高さ」で指定してください: " + text);
  if (w < 2 || h < 2) throw base::InputError("--size の幅と高さは 2 以上にしてください: " + text);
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

}  // namespace detail

namespace {

/// The values of the command line as given. An option that is not given stays empty and the
/// job keeps its default.
struct Args {
  std::string folder, pdf;
  std::optional<std::string> size, style, card_style, phone_bg, bg, intro, outro, intro_image,
      outro_image, card_font, bgm, sfx, voice, voice_pages, out;
  std::optional<int> count, start, fps;
  std::optional<int64_t> seed;
  bool random = false, no_keep_first = false, no_flip = false, ltr = false, card_vertical = false,
       phone = false, no_title_pages = false;  // --no-doors
  std::optional<double> sec, total, ratio, human, overhang, shadow, curl_radius, zoom, intro_sec,
      outro_sec, card_size, volume, fade, sfx_volume, voice_volume,
      title_page_sec;  // --door-sec: title page seconds
};

void set_labels(CLI::App& app) {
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
}

/// Declares every option of the command, bound to the fields of `a`.
void declare_options(CLI::App& app, Args& a) {
  app.add_option("folder", a.folder, "画像フォルダ");
  app.add_option("--pdf", a.pdf,
                 "PDF（1ページずつ画像にして使う）。フォルダと両方指定すると、交互に選ぶ");
  app.add_option("--count", a.count, "使う枚数（0で全部）");
  app.add_flag("--random", a.random, "枚数指定時にランダムで選ぶ");
  app.add_option("--start", a.start, "連続のときの開始ページ番号");
  app.add_option("--seed", a.seed);
  app.add_flag("--no-keep-first", a.no_keep_first);
  app.add_option("--sec", a.sec, "1枚あたりの秒数");
  app.add_option("--total", a.total, "全体で何秒に収めるか（指定すると --sec は無視）");
  app.add_option("--ratio", a.ratio);
  app.add_flag("--no-flip", a.no_flip);
  app.add_flag("--ltr", a.ltr);
  app.add_option("--style", a.style)->check(CLI::IsMember({"curl", "door"}));
  app.add_option("--human", a.human);
  app.add_option("--overhang", a.overhang, "紙がページの外へはみ出す量（%）");
  app.add_option("--shadow", a.shadow, "めくりの影の濃さ（%）");
  app.add_option("--curl-radius", a.curl_radius, "巻きの大きさ（ページ幅に対する%）");
  app.add_option("--zoom", a.zoom, "静止中の拡大（％。0でなし）");
  app.add_option("--intro", a.intro, "冒頭カードの文字（\\n で改行）");
  app.add_option("--intro-sec", a.intro_sec);
  app.add_option("--outro", a.outro, "ラストカードの文字（\\n で改行）");
  app.add_option("--outro-sec", a.outro_sec);
  app.add_option("--intro-image", a.intro_image,
                 "冒頭カードに使う画像（指定すると文字は使わない）");
  app.add_option("--outro-image", a.outro_image,
                 "ラストカードに使う画像（指定すると文字は使わない）");
  app.add_option("--card-style", a.card_style)->check(CLI::IsMember({"black", "navy", "white"}));
  app.add_option("--card-font", a.card_font,
                 "カード文字のフォントファイル（空なら源暎アンチック）");
  app.add_option("--card-size", a.card_size, "カード文字の大きさ（画面の高さの％。0で自動）");
  app.add_flag("--card-vertical", a.card_vertical, "カード文字を縦書きにする");
  app.add_flag("--phone", a.phone, "スマホの枠の中に動画を描く（動画全体の大きさは変わらない）");
  app.add_option("--phone-bg", a.phone_bg, "スマホの枠の外の色")
      ->check(CLI::IsMember({"white", "black"}));
  app.add_option("--size", a.size);
  app.add_option("--fps", a.fps);
  app.add_option("--bg", a.bg)->check(CLI::IsMember({"blur", "black", "white"}));
  app.add_option("--bgm", a.bgm);
  app.add_option("--volume", a.volume);
  app.add_option("--fade", a.fade);
  app.add_option("--sfx", a.sfx, "めくり効果音の素材");
  app.add_option("--sfx-volume", a.sfx_volume);
  app.add_option("--voice", a.voice,
                 "読み上げ音声の時間割（*_timeline.json）。ページの秒数とめくりを音声に合わせる");
  app.add_option("--voice-volume", a.voice_volume, "読み上げ音声の音量（%）");
  app.add_flag("--no-doors", a.no_title_pages, "音声に合わせるとき、扉（P005a など）を入れない");
  app.add_option("--door-sec", a.title_page_sec, "扉を見せる秒数（音声に合わせるとき）");
  app.add_option("--voice-pages", a.voice_pages,
                 "音声の中で使うページの範囲（例: 3-6）。省略で全部");
  app.add_option("--out", a.out);
}

/// A title or closing card from its text and picture options.
void fill_card(CardSettings& card, const std::optional<std::string>& text,
               const std::optional<std::string>& image, const std::optional<double>& sec) {
  card.text = unescape_newlines(text.value_or(""));
  card.image = image.value_or("");
  card.on = !base::is_blank(card.text) || !card.image.empty();
  card.kind = card.image.empty() ? CardKind::Text : CardKind::Image;
  if (sec) card.sec = *sec;
}

/// The job of the command: the defaults of Options, changed by the options given. Percent
/// values of the command line become the job's fractions. Throws base::InputError.
Options fill_options(const Args& a) {
  Options o;
  const auto set = [](auto& field, const auto& given) {
    if (given) field = *given;
  };
  const auto set_percent = [](double& field, const std::optional<double>& given) {
    if (given) field = *given / 100;
  };
  if (a.count && *a.count != 0) {
    o.select_mode = SelectMode::Count;
    o.count = *a.count;
  }
  if (a.random) o.start_mode = StartMode::Random;
  set(o.start_page, a.start);
  o.keep_first = !a.no_keep_first;
  o.seed = a.seed;
  if (a.size) std::tie(o.width, o.height) = detail::parse_size(*a.size);
  if (a.fps && *a.fps < 1) throw base::InputError("--fps は 1 以上にしてください");
  set(o.fps, a.fps);
  set(o.sec_per_page, a.sec);
  if (a.total) {
    o.total_mode = *a.total > 0;
    if (*a.total != 0) o.total_sec = *a.total;
  }
  if (a.bg) o.bg_mode = parse_mode<Background>(*a.bg);
  set_percent(o.zoom, a.zoom);
  o.flip_on = !a.no_flip;
  set(o.flip_ratio, a.ratio);
  if (a.ltr) o.direction = Direction::Ltr;
  if (a.style) o.style = parse_mode<TurnStyle>(*a.style);
  set(o.human, a.human);
  set_percent(o.overhang, a.overhang);
  set_percent(o.shadow, a.shadow);
  set_percent(o.curl_radius, a.curl_radius);
  o.phone_frame = a.phone;
  if (a.phone_bg) o.phone_outside = parse_mode<PhoneOutside>(*a.phone_bg);
  fill_card(o.intro, a.intro, a.intro_image, a.intro_sec);
  fill_card(o.outro, a.outro, a.outro_image, a.outro_sec);
  if (a.card_style) o.card_style = parse_mode<CardStyle>(*a.card_style);
  set(o.card_font, a.card_font);
  set(o.card_size, a.card_size);
  o.card_vertical = a.card_vertical;
  set(o.bgm, a.bgm);
  set(o.bgm_volume, a.volume);
  set(o.fade_out, a.fade);
  set(o.sfx, a.sfx);
  set(o.sfx_volume, a.sfx_volume);
  set(o.voice_json, a.voice);
  set_percent(o.voice_volume, a.voice_volume);
  o.voice_title_pages = !a.no_title_pages;
  set(o.title_page_sec, a.title_page_sec);
  if (a.voice_pages) std::tie(o.voice_from, o.voice_to) = detail::parse_voice_pages(*a.voice_pages);
  set(o.out_path, a.out);
  return o;
}

int usage_error(const std::string& message) {
  std::cerr << "使い方: vemidrak-video [folder] [--pdf PDF] [オプション...]（詳しくは --help）\n"
            << "vemidrak-video: エラー: " << message << "\n";
  return 2;
}

/// Thrown by plan_job for a usage error of the page choice (exit status 2).
struct UsageError {
  std::string message;
};

/// The pages of the folder and the PDF, chosen as the job says; notes, warnings, the pages and
/// the length of the video are printed.
Selection plan_job(const Args& a, const Options& o) {
  if (!o.out_path.empty()) check_output_path(o.out_path);  // before any work
  std::vector<NamedSource> sources;
  std::vector<std::string> folder_notes;
  if (!a.folder.empty()) {
    try {
      FolderPages listed = list_page_folder(a.folder);
      sources.push_back({SOURCE_FOLDER, std::move(listed.pages)});
      folder_notes = std::move(listed.notes);
    } catch (const std::filesystem::filesystem_error&) {
      throw base::ProcessingError("画像フォルダを読めません: " + a.folder);
    }
  }
  if (!a.pdf.empty()) {
    if (!std::filesystem::exists(a.pdf))
      throw base::ProcessingError("PDFが見つかりません: " + a.pdf);
    sources.push_back({SOURCE_PDF, list_pdf_pages(a.pdf)});
  }
  Selection sel;
  try {
    sel = select_pages_multi(sources, o);
  } catch (const base::InputError& e) {
    throw UsageError{e.what()};
  }
  for (const auto& n : folder_notes) std::cout << "注意: " << n << "\n";
  for (const auto& n : sel.notes) std::cout << "注意: " << n << "\n";
  const Timing t =
      timing(static_cast<int>(sel.pages.size()), o, read_plan_inputs(o, &sel.pages), &sel.pages);
  for (const auto& w : t.warnings) std::cout << "警告: " << w << "\n";
  for (const auto& w : card_warnings(o)) std::cout << "警告: " << w << "\n";
  std::string labels;
  for (const auto& p : sel.pages) labels += (labels.empty() ? "" : ", ") + page_label(p);
  std::cout << "使うページ: " << labels << "\n";
  std::cout << "動画の長さ: 約" << fixed(t.total_sec, 1) << "秒（1枚 " << fixed(t.spp, 2) << "秒）"
            << std::endl;
  return sel;
}

/// Builds the video with a progress line at most once a second, and the last one.
void run_build(const Selection& sel, const Options& o) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> last;
  auto progress = [&](const BuildProgress& step) {
    const auto now = Clock::now();
    if (!last || now - *last > std::chrono::seconds(1) || step.kind == BuildProgress::Kind::Done) {
      std::cout << "  " << step.written << "/" << step.total << " コマ  " << text_of(step)
                << std::endl;
      last = now;
    }
  };
  const BuildResult built = build_video(sel.pages, o, progress, &g_interrupted);
  std::cout << "出力: " << built.out_path << std::endl;
}

}  // namespace

int cli_main(const std::vector<std::string>& argv) {
  CLI::App app("ページめくり動画を作る", "vemidrak-video");
  set_labels(app);
  Args a;
  declare_options(app, a);
  try {
    std::vector<std::string> rev(argv.rbegin(), argv.rend());
    app.parse(rev);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(parse_error_message(e));
  }

  Options o;
  try {
    o = fill_options(a);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  if (a.folder.empty() && a.pdf.empty())
    return usage_error("画像フォルダか --pdf を指定してください");

  g_interrupted.store(false);
  g_signal.store(0);
  SignalScope signals;
  try {
    run_build(plan_job(a, o), o);
    return 0;
  } catch (const UsageError& e) {
    return usage_error(e.message);
  } catch (const std::exception& e) {
    if (g_interrupted.load()) {
      std::cerr << base::CANCELLED_MESSAGE << "\n";
      return g_signal.load() == SIGTERM ? 143 : 130;
    }
    std::cerr << e.what() << "\n";
    return 1;
  }
}

}  // namespace video
