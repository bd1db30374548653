/*
 * Runs the program's parts on made-up material and reports each as a check: `checks` pairs a
 * display name with a callable that returns a short detail string, throws `ProcessingError` on
 * failure, or throws `Warn` when ffmpeg cannot be found. The helpers near the top route every call
 * into the video assembly (job options, page lists, build, plan, mixing command) through one
 * place. Material is generated on the spot: flat-colour images, sine tones written as WAV, and a
 * minimal one-page PDF. Encoder runs go through `run_child`, which is bounded by `ENCODER_LIMIT`.
 * The file-writing checks all write into the shared `work` folder, and `check_mix` and
 * `check_voice` both use the name v.wav there.
 */
#include "selftest/checks.h"

#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "engine/card.h"
#include "engine/flip_frame.h"
#include "engine/page.h"
#include "engine/phone.h"
#include "selftest/components.h"
#include "typeset/fonts.h"
#include "typeset/freetype.h"
#include "video/build.h"
#include "video/encoder.h"
#include "video/options.h"
#include "video/plan.h"
#include "video/sources.h"

namespace selftest::detail {

// The warnings thrown when no ffmpeg is found, one for each check that needs it: the video build,
// the mix and the voice-synced build.
const std::string NO_FFMPEG_VIDEO = video::no_ffmpeg_for("動画の書き出し");
const std::string NO_FFMPEG_MIX = video::NO_FFMPEG;
const std::string NO_FFMPEG_VOICE = video::no_ffmpeg_to_check("音声連動");

namespace {

namespace fs = std::filesystem;
using base::ProcessingError;

// ---------------------------------------------------------------------------------------------
// Everything the checks ask of the video assembly, in one place: the job record, the page
// lists, the build, the frame plan and the encoder's command line.

struct VideoJob {
  // The only state a job carries: each check fills these options in before building or before
  // asking for a mixing command.
  video::Options options;
};

// Pages are numbered from 1 in the order of `files`, with no sorting, so the caller's order is the
// page order.
video::PageList image_pages(const std::vector<fs::path>& files) {
  video::PageList pages;
  for (size_t i = 0; i < files.size(); ++i)
    pages.push_back({static_cast<int>(i + 1), files[i].string()});
  return pages;
}

// Only the output path of the build result is kept.
std::string build(const video::PageList& pages, VideoJob& job) {
  return video::build_video(pages, job.options).out_path;
}

// The outcome of a voice-synced build: how many pages the plan kept, the plan's total length in
// seconds, and the output file.
struct VoiceRun {
  size_t pages = 0;
  double seconds = 0;
  std::string out;
};

// The job planned over the one image folder as the front ends plan it, the build and the
// plan's length.
VoiceRun build_with_voice(const fs::path& folder, VideoJob& job) {
  // The plan is checked to CheckDepth::Plan, and the first error it finds is thrown before
  // anything is built.
  const video::JobPlan plan =
      video::plan({video::read_folder(folder.string())}, job.options, video::CheckDepth::Plan);
  if (const video::JobProblem* p = plan.check.first_error()) video::throw_problem(*p);
  VoiceRun r;
  r.out = video::build_video(plan.pages, plan.options).out_path;
  r.pages = plan.pages.size();
  // `timing` is dereferenced without a test, so a plan that passed the check must carry its
  // timing.
  r.seconds = plan.check.timing->total_sec;
  return r;
}

std::vector<std::string> mix_command(const std::string& ffmpeg, const VideoJob& job, double sec,
                                     const std::optional<std::string>& sfx_wav,
                                     const std::optional<std::string>& voice, double offset,
                                     std::optional<std::pair<double, double>> trim) {
  // A voice input is made only when a voice path is given; without one, `offset` and `trim` are
  // dropped.
  std::optional<video::VoiceInput> v;
  if (voice) v = video::VoiceInput{*voice, offset, trim};
  return video::ffmpeg_cmd(ffmpeg, job.options, sec, sfx_wav, v);
}

std::string file_arg(const fs::path& p) { return video::ffmpeg_file_arg(p.string()); }

// ---------------------------------------------------------------------------------------------
// Made-up material.

cv::Mat plain(int w, int h, int r, int g, int b) {
  return cv::Mat(h, w, CV_8UC3, cv::Scalar(r, g, b));  // channels in R, G, B order
}

// Mono 16-bit WAV of rate × seconds samples of amp × sin(2π f t) × envelope(t).
void write_tone(const fs::path& path, int rate, double seconds, double freq, double amp,
                double decay = 0.0) {
  // The sample count is truncated from rate × seconds, e.g. 22050 × 1.0 gives 22050. `amp` must
  // stay within ±32767 for the cast to short to hold. With decay 6 the envelope is down to about
  // e^-6 after one second.
  const auto n = static_cast<size_t>(rate * seconds);
  std::vector<short> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    s[i] =
        static_cast<short>(amp * std::sin(2 * std::numbers::pi * freq * t) * std::exp(-decay * t));
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) throw ProcessingError("音のファイルを書けません: " + path.string());
  const sf_count_t written = sf_write_short(f, s.data(), static_cast<sf_count_t>(n));
  // The file is closed before the short-write test, so throwing does not leave the handle open.
  sf_close(f);
  if (written != static_cast<sf_count_t>(n))
    throw ProcessingError("音のファイルを書けません: " + path.string());
}

// A PDF of one empty (white) page of w × h points.
std::string one_page_pdf(int w, int h) {
  // The objects are numbered 1 to 4 in this list order, and the references "2 0 R", "3 0 R" and "4
  // 0 R" depend on that order.
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
          "] /Contents 4 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Each object's byte offset is taken before its text is appended, which is exactly what the
    // cross-reference table needs.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table has objs.size() + 1 entries: entry 0 is the free head, then one entry per object.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each entry comes out as exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n", and
    // a space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  // `startxref` names the byte at which the table begins, recorded just before it was written.
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Running the encoder.

constexpr auto ENCODER_LIMIT = std::chrono::seconds(120);

std::string error_tail(const std::string& bytes, size_t n) {
  return base::last_chars(base::utf8_replace_invalid(bytes), n);
}

// "ffmpeg -i FILE": the stream listing on its error output.
std::string stream_listing(const std::string& ffmpeg, const fs::path& file) {
  // With no output file ffmpeg ends in an error, so the status is ignored. Only a failure to start
  // throws, and the listing is whatever it printed.
  base::RunResult r =
      base::run_capture({ffmpeg, "-hide_banner", "-i", file_arg(file)}, std::chrono::seconds(30));
  if (!r.started) throw ProcessingError("ffmpeg を起動できません: " + ffmpeg);
  return r.output;
}

struct ChildResult {
  // Stays -1 when the child ran past ENCODER_LIMIT and was killed.
  int status = -1;
  std::string out, err;
};

// Runs a child with `input` on its standard input, its two outputs kept apart.
ChildResult run_child(const std::vector<std::string>& argv, const std::string* input) {
  // Both outputs go to anonymous temporary files and are read only after the child has ended, so
  // neither stream needs draining while the child runs.
  base::UniqueFd out(base::anonymous_temp_fd()), err(base::anonymous_temp_fd());
  base::Subprocess child({argv, input != nullptr, out.get(), err.get()});
  if (input) {
    child.write(input->data(), input->size());  // a dead encoder shows in its status
    // Closing standard input tells the encoder its input has ended. Without this, the wait would
    // run on to the limit.
    child.close_stdin();
  }
  ChildResult r;
  // An empty result means the time ran out: the child is killed and reaped, and whatever it had
  // written so far is still read back.
  if (auto status = child.wait_for(ENCODER_LIMIT)) {
    r.status = *status;
  } else {
    child.kill();
    child.wait();
    r.status = -1;
  }
  r.out = base::read_all_from_start(out.get());
  r.err = base::read_all_from_start(err.get());
  return r;
}

// Mono float samples at 44100 per second.
std::vector<float> decode_mono(const std::string& ffmpeg, const fs::path& file) {
  // The decoded audio comes back as raw little-endian 32-bit floats on standard output, downmixed
  // to one channel at 44100 Hz.
  ChildResult r = run_child(
      {ffmpeg, "-v", "error", "-i", file_arg(file), "-f", "f32le", "-ac", "1", "-ar", "44100", "-"},
      nullptr);
  if (r.status != 0)
    throw ProcessingError("音を読み出せません: " + file.filename().string() + "\n" +
                          error_tail(r.err, 300));
  // Trailing bytes that do not make a whole float are dropped by the division. For example, 3 s
  // gives 132300 samples, which is 529200 bytes.
  std::vector<float> s(r.out.size() / sizeof(float));
  std::memcpy(s.data(), r.out.data(), s.size() * sizeof(float));
  return s;
}

// The encoder as found with the search path of an application started from the file manager;
// the caller's search path is back in place however the search ends. The self-test runs on one
// thread, before any other starts: nothing reads the environment while it changes.
class SearchPathGuard {
 public:
  explicit SearchPathGuard(const char* value) {
    // `saved_` stays empty when PATH was unset, so the destructor unsets it again rather than
    // setting it to an empty string.
    if (const char* old = std::getenv("PATH")) saved_ = old;
    ::setenv("PATH", value, 1);  // NOLINT(concurrency-mt-unsafe): one thread, see above
  }
  ~SearchPathGuard() {
    if (saved_)
      ::setenv("PATH", saved_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    else
      ::unsetenv("PATH");  // NOLINT(concurrency-mt-unsafe)
  }
  // A copy would restore the saved value a second time, so copying is not allowed.
  SearchPathGuard(const SearchPathGuard&) = delete;
  SearchPathGuard& operator=(const SearchPathGuard&) = delete;

 private:
  std::optional<std::string> saved_;
};

std::string fixed1(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// The checks.

std::string components_name() {
  std::string name = "部品（";
  const auto names = component_names();
  // The names are joined with "・" and the whole is wrapped in brackets.
  for (size_t i = 0; i < names.size(); ++i) name += (i ? "・" : "") + names[i];
  return name + "）";
}

std::string check_components() {
  std::string detail;
  for (const Component& c : load_components())
    detail += (detail.empty() ? "" : " / ") + c.library + " " + c.version;
  return detail;
}

// The name of the font the build ships: the design's own when it has been put in place.
std::string shipped_font_check_name() {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path count as absent instead of throwing.
  return fs::is_regular_file(typeset::own_font_path(), ec) ? "同梱フォント（源暎アンチック）"
                                                           : "同梱フォント（Noto Sans CJK JP）";
}

std::string check_shipped_font() {
  std::string path;
  // The first candidate that is a regular file is used.
  for (const std::string& c : engine::detail::font_candidates()) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) {
      path = c;
      break;
    }
  }
  if (path.empty()) throw ProcessingError("同梱フォントが見つかりません");
  // Opening the face and setting a size runs the font library over the file, not just its
  // existence test.
  typeset::FontFace face(path, 0);
  face.set_size(40);
  return fs::path(path).filename().string();
}

std::string check_font_list() {
  const auto fonts = typeset::list_japanese_fonts();
  if (fonts.empty()) throw ProcessingError("日本語フォントを1つも列挙できません");
  return std::to_string(fonts.size()) + "種類";
}

std::string check_curl() {
  // Two differently coloured pages, both prepared for a 360×640 frame.
  const engine::Page a = engine::prepare_page(plain(300, 420, 200, 80, 80), 360, 640);
  const engine::Page b = engine::prepare_page(plain(300, 420, 80, 80, 200), 360, 640);
  const cv::Mat frame = engine::render_flip(a, b, 0.5, engine::Direction::Rtl, engine::FlipParams{},
                                            engine::TurnStyle::Curl);
  if (frame.cols != 360 || frame.rows != 640)
    throw ProcessingError("めくりの1コマの大きさが不正です");
  // Half way through, the curl shows the light back of the rolled paper, which neither page
  // nor the door has: a curl that came out as a door, or without its paper, is caught here.
  const cv::Mat door = engine::render_flip(a, b, 0.5, engine::Direction::Rtl, engine::FlipParams{},
                                           engine::TurnStyle::Door);
  cv::Mat light;
  // `light` marks pixels whose three channels all lie in 215–255. The check needs at least
  // 360×640/50 = 4608 such pixels, or 2% of the frame, and also needs the frame to differ from the
  // door frame.
  cv::inRange(frame, cv::Scalar::all(215), cv::Scalar::all(255), light);
  if (cv::norm(frame, door, cv::NORM_INF) == 0 || cv::countNonZero(light) < 360 * 640 / 50)
    throw ProcessingError("曲面めくりの紙が描かれていません");
  return "曲面めくり OK";
}

std::string check_phone() {
  // `sw` and `sh` are the screen area inside the frame. The check needs them to be at least
  // 300×540 within the 360×640 output.
  const auto lay = engine::phone_layout(360, 640, engine::PhoneOutside::White);
  const cv::Mat out = engine::phone_wrap(plain(lay->sw, lay->sh, 200, 80, 80), *lay);
  if (out.cols != 360 || out.rows != 640 || lay->sw < 300 || lay->sh < 540)
    throw ProcessingError("スマホの枠のはめ込みが正しくありません");
  return "スマホの枠 OK（画面 " + std::to_string(lay->sw) + "×" + std::to_string(lay->sh) + "）";
}

std::string check_vertical_card() {
  if (!engine::can_vertical()) throw ProcessingError("縦書きの部品が読めません");
  // The card itself is thrown away; the check passes when making it does not throw.
  engine::make_card_page("テスト\n縦書き", 360, 640, engine::CardStyle::Black, "", 0, 0, true);
  return "縦書きカード OK";
}

std::string check_pdf(const fs::path& work) {
  const fs::path pdf = work / "t.pdf";
  base::write_file_atomic(pdf, one_page_pdf(420, 595));
  const video::PageList pages = video::list_pdf_pages(pdf.string());
  if (pages.empty()) throw ProcessingError("PDF のページがありません");
  // std::get throws if the first listed page is not a PDF source.
  const cv::Mat img = video::render_pdf_page(std::get<video::PdfSrc>(pages[0].src), 360, 640);
  return std::to_string(pages.size()) + "ページ → (" + std::to_string(img.cols) + ", " +
         std::to_string(img.rows) + ")";
}

std::string check_video(const fs::path& work, const Environment& env) {
  std::optional<std::string> ffmpeg;
  {
    // PATH is narrowed only inside this block; the guard restores it before the build that follows
    // uses the encoder.
    SearchPathGuard path("/usr/bin:/bin");
    ffmpeg = env.find_ffmpeg();
  }
  if (!ffmpeg) throw Warn(NO_FFMPEG_VIDEO);

  std::vector<fs::path> files;
  // Three pages in different colours, each with a white disc, written as P001–P003.png.
  for (int i = 0; i < 3; ++i) {
    cv::Mat img = plain(300, 420, 60 + 60 * i, 120, 200 - 50 * i);
    cv::ellipse(img, cv::Point(150, 190), cv::Size(70, 70), 0, 0, 360, cv::Scalar(255, 255, 255),
                cv::FILLED);
    files.push_back(work / ("P00" + std::to_string(i + 1) + ".png"));
    base::write_image(files.back(), img);
  }
  const fs::path tone = work / "tone.wav";
  // One second of 440 Hz dying away, used as both the background music and the effect sound.
  write_tone(tone, 22050, 1.0, 440, 12000, 6.0);

  VideoJob job;
  video::Options& o = job.options;
  o.width = 360;
  o.height = 640;
  // At 10 fps: three pages of 0.6 s plus a 0.6 s intro card, before any turn time.
  o.fps = 10;
  o.sec_per_page = 0.6;
  o.intro.on = true;
  o.intro.text = "テスト";
  o.intro.sec = 0.6;
  o.bgm = o.sfx = tone.string();
  o.out_path = (work / "out.mp4").string();
  const fs::path out = build(image_pages(files), job);

  const auto size = fs::file_size(out);
  // A file under 1000 bytes is taken as a failed build whatever the encoder reported.
  if (size < 1000)
    throw ProcessingError("できた動画が小さすぎます（" + std::to_string(size) + " bytes）");
  const std::string listing = stream_listing(*ffmpeg, out);
  if (listing.find("Video:") == std::string::npos || listing.find("Audio:") == std::string::npos)
    throw ProcessingError("動画に、映像か音声が入っていません");
  // The size is reported in whole KB, truncated.
  return "ffmpeg=" + *ffmpeg + " / 動画 " + std::to_string(size / 1024) + "KB（映像＋音声あり）";
}

std::string check_mix(const fs::path& work, const Environment& env) {
  const std::optional<std::string> ffmpeg = env.find_ffmpeg();
  if (!ffmpeg) throw Warn(NO_FFMPEG_MIX);

  // Voice for 1.2 s, music and effects for 3 s, at 0.9 and 0.5 of full scale.
  const fs::path v = work / "v.wav", b = work / "b.wav", s = work / "s.wav";
  write_tone(v, 44100, 1.2, 220, 0.9 * 32767);
  write_tone(b, 44100, 3.0, 330, 0.9 * 32767);
  write_tone(s, 44100, 3.0, 660, 0.5 * 32767);

  struct Case {
    bool music;
    bool voice;
    double offset;
    std::optional<std::pair<double, double>> trim;
    bool sfx;
    video::DuckLevel duck;
  };
  // Between them the cases use each duck level, a delayed and trimmed voice, a mix without music,
  // and a mix without voice.
  const Case cases[] = {
      {true, true, 0.0, std::nullopt, true, video::DuckLevel::Mid},
      {true, true, 0.5, std::pair{0.2, 1.5}, false, video::DuckLevel::Strong},
      {false, true, 0.0, std::nullopt, false, video::DuckLevel::Weak},
      {true, true, 0.0, std::nullopt, false, video::DuckLevel::Off},
      {true, false, 0.0, std::nullopt, true, video::DuckLevel::Mid},
  };
  // Three seconds of 64×64 yuv420p frames at 10/s (the picture does not matter here).
  const std::string black(64 * 64 * 3 / 2 * 30, '\0');
  const fs::path mix = work / "mix.mp4";
  for (const Case& c : cases) {
    VideoJob job;
    video::Options& o = job.options;
    o.width = 64;
    o.height = 64;
    o.fps = 10;
    o.fade_out = 0.5;
    o.out_path = mix.string();
    o.duck = c.duck;
    if (c.music) o.bgm = b.string();
    const auto cmd =
        mix_command(*ffmpeg, job, 3.0, c.sfx ? std::optional(s.string()) : std::nullopt,
                    c.voice ? std::optional(v.string()) : std::nullopt, c.offset, c.trim);
    // The black frames are fed in on standard input as the video stream.
    const ChildResult r = run_child(cmd, &black);
    if (r.status != 0)
      throw ProcessingError("声・BGM・効果音の足し算が失敗しました: " + error_tail(r.err, 300));
    // Without music there is nothing that should carry on after the voice.
    if (!c.music) continue;
    // The narration has ended by 1.2 s (1.5 s with the delayed trim): the music must go on.
    const std::vector<float> pcm = decode_mono(*ffmpeg, mix);
    double sum = 0;
    // Samples 79380 to 101428 are 1.8 s to about 2.3 s at 44100, a window of 22048 samples. On a
    // shorter decode the sum stays 0, so the rms test fails too.
    if (pcm.size() >= 101428)
      for (size_t i = 79380; i < 101428; ++i) sum += double(pcm[i]) * pcm[i];
    const double rms = std::sqrt(sum / (101428 - 79380));
    // The mix must also last at least 2.8 s, i.e. 123480 samples, and reach an rms of 0.01 of full
    // scale in the window.
    if (pcm.size() < static_cast<size_t>(2.8 * 44100) || rms < 0.01)
      throw ProcessingError("声が終わったあと、BGM が続きません（音が途中で切れています）");
  }
  return "声・BGM・効果音の足し算（ダッキング・リミッター）" + std::to_string(std::size(cases)) +
         "通り OK";
}

std::string check_voice(const fs::path& work, const Environment& env) {
  const std::optional<std::string> ffmpeg = env.find_ffmpeg();
  if (!ffmpeg) throw Warn(NO_FFMPEG_VOICE);

  // Five images are written, while the timeline below names only pages 1 to 4.
  for (const char* name : {"P001.png", "P002.png", "P003.png", "P003a.png", "P004.png"})
    base::write_image(work / name, plain(120, 160, 200, 200, 200));

  nlohmann::ordered_json pages = nlohmann::ordered_json::array();
  nlohmann::ordered_json turns = nlohmann::ordered_json::array();
  double t = 0;
  for (int p = 1; p <= 4; ++p) {
    // Each page's reading starts 0.2 s into its 1.2 s, so the pages start at 0.2, 1.9, 3.6 and 5.3
    // s.
    pages.push_back({{"page", p}, {"start", t + 0.2}});
    t += 1.2;
    if (p <= 3) {
      // A 0.5 s turn follows each of pages 1–3, which brings the total to 4 × 1.2 + 3 × 0.5 = 6.3
      // s.
      turns.push_back({{"from_page", p}, {"start", t}, {"end", t + 0.5}});
      t += 0.5;
    }
  }
  const fs::path wav = work / "v.wav", mp3 = work / "v.mp3";
  // The tone is as long as the whole timeline, 6.3 s at 22050 Hz.
  write_tone(wav, 22050, t, 330, 9000);
  base::RunResult conv = base::run_capture(
      {*ffmpeg, "-y", "-v", "error", "-i", file_arg(wav), file_arg(mp3)}, ENCODER_LIMIT);
  // Both a failure to start and a non-zero status count as no mp3 encoding.
  if (!conv.started || conv.status != 0)
    throw ProcessingError("ffmpeg で mp3 を作れません（mp3 の書き出し部品が無い可能性）");

  nlohmann::ordered_json timeline;
  timeline["audio"] = "v.wav";
  timeline["duration"] = t;
  timeline["page_turn"] = 0.5;
  timeline["pages"] = pages;
  timeline["turns"] = turns;
  const fs::path json = work / "v_timeline.json";
  // Written with an indent of 1 and with non-ASCII text left unescaped.
  base::write_file_atomic(json, timeline.dump(1, ' ', false));
  fs::remove(wav);  // the narration must now be found as v.mp3 beside the timeline

  VideoJob job;
  video::Options& o = job.options;
  o.voice_json = json.string();
  // Only 2 pages are picked, starting at a random place with a fixed seed.
  o.select_mode = video::SelectMode::Count;
  o.count = 2;
  o.start_mode = video::StartMode::Random;
  o.seed = 1;
  o.width = 240;
  o.height = 320;
  o.fps = 10;
  o.out_path = (work / "v.mp4").string();
  const VoiceRun r = build_with_voice(work, job);

  if (stream_listing(*ffmpeg, r.out).find("Audio:") == std::string::npos)
    throw ProcessingError("音声連動の動画に音声が入っていません");
  return "mp3 を使い、" + std::to_string(r.pages) + "枚（扉込み）・" + fixed1(r.seconds) + "秒";
}

}  // namespace

// The names of the first two checks are worked out when the list is built. The lambdas copy `work`
// and `env`, so the returned checks do not depend on the caller's arguments staying alive.
std::vector<Check> checks(const fs::path& work, const Environment& env) {
  return {
      {components_name(), check_components},
      {shipped_font_check_name(), check_shipped_font},
      {"フォント一覧（縦書きの部品を含む）", check_font_list},
      {"曲面めくり（1コマ）", check_curl},
      {"スマホの枠", check_phone},
      {"縦書きのカード", check_vertical_card},
      {"PDFを画像にする", [work] { return check_pdf(work); }},
      {"ffmpeg の検出と、ダミー素材での動画づくり（カード・ズーム・曲面めくり・BGM・効果音）",
       [work, env] { return check_video(work, env); }},
      {"声・BGM・効果音の足し算", [work, env] { return check_mix(work, env); }},
      {"読み上げ音声に合わせる（mp3・飛び飛びのページ・扉）",
       [work, env] { return check_voice(work, env); }},
  };
}

}  // namespace selftest::detail
