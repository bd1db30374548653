/*
 * Checks a video job before it is built and collects its problems, errors and warnings, in a
 * JobCheck. Checker::run checks the pages first, then the encoder, sound files, card videos,
 * narration and output path (except at Plan depth), then the timing plan and image cards. Except
 * at Build depth, it then adds warnings on timing, colour profiles, text cards and the chosen
 * platform. At Build depth the first error ends the run; other depths keep gathering. Checks that
 * throw base::UserError become problems through checked(). The free functions read a result or
 * rethrow a problem.
 */
#include "video/job_check.h"

#include <cstdio>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <set>

#include "base/image_io.h"
#include "base/program_error.h"
#include "base/text.h"
#include "engine/card.h"
#include "engine/phone.h"
#include "video/audio_check.h"
#include "video/build.h"
#include "video/card_video.h"
#include "video/encoder.h"
#include "video/frame_assembler.h"
#include "video/platform.h"
#include "video/preflight.h"

namespace video {

namespace fs = std::filesystem;

namespace {

// The findings; a sentence with a file adds ": <path>" to these.
inline constexpr const char* MUSIC_MISSING = "BGMファイルが見つかりません";
inline constexpr const char* TURN_SOUND_MISSING = "効果音ファイルが見つかりません";
inline constexpr const char* VOICE_AUDIO_MISSING = "読み上げ音声が見つかりません";
inline constexpr const char* VOICE_AUDIO_NOT_BESIDE =
    "読み上げ音声（wav・mp3など）が、時間割（JSON）の隣に見つかりません";
inline constexpr const char* INTRO_IMAGE_MISSING = "冒頭カードの画像が見つかりません";
inline constexpr const char* OUTRO_IMAGE_MISSING = "ラストカードの画像が見つかりません";

// The error_code forms make an unreadable path count as absent instead of throwing.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A sound setting that names a folder instead of a file.
std::string folder_given(const char* what, const std::string& path) {
  return std::string(what) +
         "にフォルダが指定されています（音声ファイルを選んでください）: " + path;
}

/// A platform's longest video as people say it: "10分", "3分", "90秒".
std::string length_text(double sec) {
  // Seconds are truncated, then shown in whole minutes when they divide evenly: 600 gives 10
  // minutes, while 90 and 90.5 both give 90 seconds.
  const int s = static_cast<int>(sec);
  if (s % 60 == 0) return std::to_string(s / 60) + "分";
  return std::to_string(s) + "秒";
}

std::string percent(double v) {
  char buf[32];
  // One decimal place: 12.345 becomes 12.3.
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

/// Collects the problems; at CheckDepth::Build the first error ends the check.
class Checker {
 public:
  Checker(const PageList& pages, const Options& o, CheckDepth depth)
      : pages_(pages), o_(o), depth_(depth) {}

  JobCheck run(const EncoderLookup& find_encoder) {
    // Without pages the job gets one error and no other check runs.
    if (pages_.empty()) {
      error(ProblemKind::NoPages, "pages", "", NO_PAGES_MESSAGE);
      return std::move(c_);
    }
    if (files() && !files_and_sounds(find_encoder)) return std::move(c_);
    // At Plan depth files_and_sounds is skipped, so the narration is read here for the plan.
    if (depth_ == CheckDepth::Plan && !o_.voice_json.empty() && !read_voice()) return std::move(c_);
    if (!plan()) return std::move(c_);
    // Warnings are gathered only when the run does not end at the first error.
    if (depth_ != CheckDepth::Build) {
      add_warnings();
      add_platform_warnings();
    }
    return std::move(c_);
  }

 private:
  bool files() const { return depth_ != CheckDepth::Plan; }
  // Only Build depth stops, and only on an error; warnings never stop the run.
  bool stop() const { return depth_ == CheckDepth::Build && c_.first_error(); }

  void add(ProblemKind kind, std::string field, std::string file, std::string text, bool warning,
           base::ErrorKind error = base::ErrorKind::Processing) {
    // The trailing {} is the program output, which only checked() fills.
    c_.problems.push_back(
        {kind, std::move(field), std::move(file), std::move(text), warning, error, {}});
  }
  void error(ProblemKind kind, std::string field, std::string file, std::string text,
             base::ErrorKind kind_of_error = base::ErrorKind::Processing) {
    add(kind, std::move(field), std::move(file), std::move(text), false, kind_of_error);
  }
  void warn(ProblemKind kind, std::string field, std::string text) {
    add(kind, std::move(field), "", std::move(text), true);
  }
  /// Runs a check that reports by throwing; its error becomes a problem of `kind`.
  template <class F>
  void checked(ProblemKind kind, std::string field, std::string file, F&& check) {
    // Only base::UserError is turned into a problem; any other exception leaves the check.
    try {
      check();
    } catch (const base::UserError& e) {
      error(kind, std::move(field), std::move(file), e.what(), e.kind());
      // The output is attached to the problem that error() has just added.
      c_.problems.back().program_output = base::program_output(e);
    }
  }

  bool read_voice() {
    checked(ProblemKind::VoiceUnreadable, "voice_json", o_.voice_json,
            [&] { c_.timeline = load_voice(o_.voice_json); });
    // A failed read leaves the timeline null, which later checks take as already reported.
    return c_.timeline != nullptr;
  }

  /// Files named by the job, the encoder, the sounds and the output path, in the build's order.
  bool files_and_sounds(const EncoderLookup& find_encoder) {
    // A caller-given lookup replaces find_ffmpeg. A missing encoder is an error, but at depths
    // other than Build the checks go on.
    c_.ffmpeg = find_encoder ? find_encoder() : find_ffmpeg();
    if (!c_.ffmpeg)
      error(ProblemKind::NoEncoder, "ffmpeg", "",
            std::string(NO_FFMPEG) + "（" + INSTALL_FFMPEG + "）");
    if (stop()) return false;
    // Only the first finding per sound is reported: missing, then a folder, then anything else
    // that is not a regular file.
    if (!o_.bgm.empty() && !exists(o_.bgm))
      error(ProblemKind::MusicMissing, "bgm", o_.bgm, std::string(MUSIC_MISSING) + ": " + o_.bgm);
    else if (!o_.bgm.empty() && is_folder(o_.bgm))
      error(ProblemKind::MusicMissing, "bgm", o_.bgm, folder_given("BGM", o_.bgm));
    else if (!o_.bgm.empty() && !is_file(o_.bgm))
      error(ProblemKind::MusicMissing, "bgm", o_.bgm, not_a_regular_file("BGMファイル", o_.bgm));
    if (stop()) return false;
    if (!o_.sfx.empty() && !exists(o_.sfx))
      error(ProblemKind::TurnSoundMissing, "sfx", o_.sfx,
            std::string(TURN_SOUND_MISSING) + ": " + o_.sfx);
    else if (!o_.sfx.empty() && is_folder(o_.sfx))
      error(ProblemKind::TurnSoundMissing, "sfx", o_.sfx, folder_given("めくり効果音", o_.sfx));
    else if (!o_.sfx.empty() && !is_file(o_.sfx))
      error(ProblemKind::TurnSoundMissing, "sfx", o_.sfx,
            not_a_regular_file("効果音ファイル", o_.sfx));
    if (stop()) return false;
    if (depth_ == CheckDepth::Build)
      checked(ProblemKind::CardVideoMissing, "intro.image", "", [&] { check_card_videos(o_); });
    if (stop()) return false;
    // The narration file is read first; if it cannot be read, that error is recorded and its audio
    // is not looked for.
    if (!o_.voice_json.empty() && read_voice() && !exists(c_.timeline->audio))
      error(ProblemKind::VoiceAudioMissing, "voice_json", c_.timeline->audio,
            std::string(VOICE_AUDIO_MISSING) + ": " + c_.timeline->audio);
    if (stop()) return false;
    // Sounds are decoded only at Build depth and only when an encoder was found.
    if (depth_ == CheckDepth::Build && c_.ffmpeg && !decode_sounds()) return false;
    c_.out_path = o_.out_path;
    // Without an output path, the automatic name is used in the folder of the first page's source.
    if (c_.out_path.empty())
      c_.out_path = (fs::path(source_dir(pages_.front().src)) / auto_output_name()).string();
    checked(ProblemKind::OutputUnusable, "out_path", c_.out_path,
            [&] { check_output_path(c_.out_path); });
    return !stop();
  }

  /// Every sound decodes before anything is rendered.
  bool decode_sounds() {
    const std::string& ffmpeg = *c_.ffmpeg;
    // Each decode reports whether the run may go on, so at Build depth the first failing sound
    // ends the check.
    auto decode = [&](const char* field, const std::string& path, const std::string& what) {
      checked(ProblemKind::SoundUnreadable, field, path,
              [&] { check_audio_file(ffmpeg, path, what); });
      return !stop();
    };
    if (!o_.bgm.empty() && !decode("bgm", o_.bgm, "BGMファイル")) return false;
    if (!o_.sfx.empty() && !decode("sfx", o_.sfx, "効果音ファイル")) return false;
    if (c_.timeline && !decode("voice_json", c_.timeline->audio, "読み上げ音声")) return false;
    if (!c_.timeline && !o_.page_sfx.empty()) {  // narration leaves the per-page sounds out
      std::set<std::string> checked_files;
      for (const PageEntry& p : pages_) {
        const std::string label = page_label(p);
        const auto it = o_.page_sfx.find(label);
        if (it == o_.page_sfx.end() || it->second.sfx.empty()) continue;
        // Per-page sounds are looked up by page label and pages without one are skipped. The set
        // makes a file shared by several pages decode only once.
        if (checked_files.insert(it->second.sfx).second &&
            !decode("page_sfx", it->second.sfx, label + " の音声ファイル"))
          return false;
      }
    }
    return true;
  }

  /// The frame plan, and the checks that need it.
  bool plan() {
    if (!o_.voice_json.empty() && !c_.timeline) return false;  // reported already
    checked(ProblemKind::PlanFailed, "", "", [&] {
      // Panels are read only in panel camera mode. Any UserError from reading or timing becomes a
      // PlanFailed problem and leaves c_.timing empty.
      PlanInputs in{c_.timeline, measure_full_play_sounds(o_, pages_), {}};
      if (o_.camera == CameraMode::Panels) in.panels = read_page_panels(o_, pages_);
      c_.timing = timing(static_cast<int>(pages_.size()), o_, in, &pages_);
    });
    if (!c_.timing) return false;
    for (bool intro : {true, false})
      if (const auto clip = card_video(o_, intro)) c_.card_video_sec += card_video_sec(*clip);
    const Timing& t = *c_.timing;
    if (files()) {
      // An image card is checked only when the timing includes that card and files are being
      // checked.
      if (t.intro && o_.intro.kind == CardKind::Image && !exists(o_.intro.image))
        error(ProblemKind::IntroImageMissing, "intro.image", o_.intro.image,
              std::string(INTRO_IMAGE_MISSING) + ": " + o_.intro.image);
      if (stop()) return false;
      if (t.outro && o_.outro.kind == CardKind::Image && !exists(o_.outro.image))
        error(ProblemKind::OutroImageMissing, "outro.image", o_.outro.image,
              std::string(OUTRO_IMAGE_MISSING) + ": " + o_.outro.image);
      if (stop()) return false;
    }
    // In total mode without narration, a timing whose spp is not positive is an error. Its text is
    // the timing's first warning when there is one.
    if (o_.voice_json.empty() && o_.total_mode && t.spp <= 0)
      error(ProblemKind::TotalTooShort, "total_sec", "",
            t.warnings.empty() ? TOTAL_TOO_SHORT_MESSAGE : t.warnings.front());
    return !stop();
  }

  /// The plan's notes, then the text cards': a text that does not fit even at the smallest size
  /// (cut at the edges), one shrunk below a readable size, a size given that the text cannot
  /// fit at (the card sets it smaller), and characters that no installed font can draw.
  void add_warnings() {
    for (const std::string& w : c_.timing->warnings) warn(ProblemKind::TimingWarning, "", w);
    add_profile_warning();
    struct Card {
      const char* name;
      const char* field;
      const CardSettings& card;
    };
    std::vector<Card> cards;
    if (o_.intro.on && o_.intro.kind == CardKind::Text)
      cards.push_back({"冒頭カード", "intro.text", o_.intro});
    if (o_.outro.on && o_.outro.kind == CardKind::Text)
      cards.push_back({"ラストカード", "outro.text", o_.outro});
    if (cards.empty()) return;
    // Cards are made at the render size: the phone's screen when the phone frame is on.
    int W = even_frame(o_).width, H = even_frame(o_).height;
    // The phone layout is asked for only with a positive frame size.
    if (o_.phone_frame && W > 0 && H > 0) {
      const auto phone = engine::phone_layout(W, H, o_.phone_outside);
      W = phone->sw;
      H = phone->sh;
    }
    std::string text_all;
    for (const Card& c : cards) {
      // The texts of both cards are joined so that missing glyphs are reported once.
      text_all += c.card.text;
      const engine::CardTextFit fit =
          engine::card_text_fit(c.card.text, W, H, o_.card_font, o_.card_font_index, o_.card_size,
                                o_.card_vertical, c.card.url);
      // Only the worst finding per card is reported: cut, then unreadable, then reduced. A
      // 48-pixel size on a 960-pixel render height shows as 5.0%.
      if (fit.cut)
        warn(ProblemKind::CardTextShrunk, c.field,
             std::string(c.name) +
                 "の文字が多すぎて、いちばん小さくしても画面に入りきりません（はみ出した部分は"
                 "切れます）。文字を減らしてください");
      else if (fit.unreadable)
        warn(ProblemKind::CardTextShrunk, c.field,
             std::string(c.name) + "の文字が多いため、読みにくい大きさ（画面の高さの" +
                 percent(100.0 * fit.size / H) + "%、" + std::to_string(fit.size) +
                 "ピクセル）まで縮めます。文字を減らすか、分けてください");
      else if (fit.reduced_from > 0)
        warn(ProblemKind::CardTextShrunk, c.field,
             std::string(c.name) + "の文字は指定の大きさ（" + percent(o_.card_size) +
                 "%）では入りきらないため、" + percent(100.0 * fit.size / H) + "% に縮めます");
    }
    const std::string miss = engine::missing_glyphs(text_all, o_.card_font, o_.card_font_index);
    if (!miss.empty()) warn(ProblemKind::GlyphsMissing, "card_font", missing_glyphs_text(miss));
  }

  /// Pictures whose colour profile the decoder cannot use, so that their colours may be wrong:
  /// one warning naming them (the first in `file`).
  void add_profile_warning() {
    const Timing& t = *c_.timing;
    std::vector<std::string> names, paths;
    // An image card's file is listed only when the timing includes that card; otherwise an empty
    // path is passed in its place.
    for (const std::string& f : image_files_of(
             pages_, {t.intro && o_.intro.kind == CardKind::Image ? o_.intro.image : "",
                      t.outro && o_.outro.kind == CardKind::Image ? o_.outro.image : ""}))
      if (base::has_unusable_profile(f)) {
        names.push_back(fs::path(f).filename().string());
        paths.push_back(f);
      }
    if (names.empty()) return;
    std::string list;
    // At most five names are listed, then a count of the rest: eight files list five names and
    // count three more.
    for (size_t i = 0; i < names.size() && i < 5; ++i) list += (i ? ", " : "") + names[i];
    if (names.size() > 5) list += " ほか " + std::to_string(names.size() - 5) + " 件";
    // Added through add() rather than warn() so that the warning carries the first file.
    add(ProblemKind::ProfileUnusable, "pages", paths.front(),
        "色の設定（ICC プロファイル）が壊れているか使えないため、色を sRGB として読みます"
        "（色が違って見えることがあります）: " +
            list,
        true);
  }

  /// With a platform chosen: a video longer than it takes, and card texts or the phone's screen
  /// where its interface covers the picture.
  void add_platform_warnings() {
    if (o_.platform == Platform::NotSet) return;
    const PlatformAreas& target = platform_areas(o_.platform);
    // The 1e-6 margin keeps a video exactly at the platform's limit from being warned.
    if (c_.timing->total_sec > target.max_sec + 1e-6)
      warn(ProblemKind::TooLongForPlatform, "platform",
           std::string(target.name) + " に載せられる長さ（" + length_text(target.max_sec) +
               "）を超えています（動画は約" + percent(c_.timing->total_sec) + "秒）");
    const cv::Size frame(even_frame(o_).width, even_frame(o_).height);
    // Frames under 2 pixels wide or high get no layout warnings.
    if (frame.width < 2 || frame.height < 2) return;
    const cv::Rect open = uncovered_rect(o_.platform, frame);
    cv::Point screen_at(0, 0);
    cv::Size render = frame;
    if (o_.phone_frame) {
      const auto phone = engine::phone_layout(frame.width, frame.height, o_.phone_outside);
      screen_at = {phone->sx, phone->sy};
      render = {phone->sw, phone->sh};
      // The screen is partly covered when its intersection with the open rectangle is smaller than
      // the screen itself.
      if ((phone->screen() & open) != phone->screen())
        warn(ProblemKind::PhoneScreenCovered, "phone_frame",
             "スマホの枠の画面が " + std::string(target.name) + " の表示で隠れる部分にかかります");
    }
    for (const auto& [card, name, field] : {std::tuple{&o_.intro, "冒頭カード", "intro.text"},
                                            std::tuple{&o_.outro, "ラストカード", "outro.text"}}) {
      // Only cards that are on, that are text cards and that are not blank are measured.
      if (!card->on || card->kind != CardKind::Text || base::is_blank(card->text)) continue;
      cv::Rect text;
      try {
        // The text is measured on the render-size card and moved by the screen's origin into frame
        // coordinates.
        text = drawn_text(*card, render) + screen_at;
      } catch (const base::UserError&) {
        continue;  // a card that cannot be drawn is reported by the build
      }
      // An empty rectangle, meaning a card showing nothing but its background, is never warned.
      if (text.area() > 0 && (text & open) != text)
        warn(ProblemKind::CardTextCovered, field,
             std::string(name) + "の文字が " + target.name +
                 " の表示で隠れる部分にかかります（「隠れない範囲に収める」で避けられます）");
    }
  }

  /// Where a text card draws its text and code on a frame of `size`: the pixels that differ from
  /// the card's background, laid out as the build lays the card.
  cv::Rect drawn_text(const CardSettings& card, cv::Size size) const {
    // The card is prepared as the build prepares it and each pixel is compared with the style's
    // background. The bounding box of the differing pixels is then moved by the page's box offset.
    const engine::Page page = prepare_item(card_item(card), size.width, size.height, o_);
    const cv::Vec3b bg = engine::card_colours(o_.card_style).bg;
    cv::Mat diff, mask;
    cv::absdiff(page.body, cv::Scalar(bg[0], bg[1], bg[2]), diff);
    cv::cvtColor(diff, mask, cv::COLOR_RGB2GRAY);
    return cv::boundingRect(mask > 0) + page.box.tl();
  }

  const PageList& pages_;
  const Options& o_;
  const CheckDepth depth_;
  JobCheck c_;
};

}  // namespace

// Without a timing the length is 0; otherwise the card videos are added to the timed length.
double JobCheck::video_sec() const { return timing ? timing->total_sec + card_video_sec : 0.0; }

const JobProblem* JobCheck::first_error() const {
  // Returns the first error in the order the problems were added.
  for (const JobProblem& p : problems)
    if (!p.warning) return &p;
  return nullptr;
}

const JobProblem* JobCheck::find(ProblemKind kind) const {
  for (const JobProblem& p : problems)
    if (p.kind == kind) return &p;
  return nullptr;
}

std::vector<std::string> JobCheck::warnings() const {
  std::vector<std::string> out;
  for (const JobProblem& p : problems)
    if (p.warning) out.push_back(p.text);
  return out;
}

JobCheck check_job(const PageList& pages, const Options& o, CheckDepth depth,
                   const EncoderLookup& find_encoder) {
  return Checker(pages, o, depth).run(find_encoder);
}

void throw_problem(const JobProblem& p) {
  // Input errors rethrow as InputError. Other errors become ProgramError when they carry program
  // output, and ProcessingError otherwise.
  if (p.error == base::ErrorKind::Input) throw base::InputError(p.text);
  if (!p.program_output.empty()) throw base::ProgramError(p.text, p.program_output);
  throw base::ProcessingError(p.text);
}

std::string dialog_text(const JobProblem& p) {
  switch (p.kind) {
    case ProblemKind::NoEncoder:
      return std::string(NO_FFMPEG) + "。\nターミナルで  " + INSTALL_FFMPEG +
             "  を実行してください。";
    case ProblemKind::MusicMissing:
      // Shows the full text when the named path exists, and only the short message, without the
      // path, when it does not.
      return exists(p.file) ? p.text : MUSIC_MISSING;
    case ProblemKind::TurnSoundMissing:
      return exists(p.file) ? p.text : TURN_SOUND_MISSING;
    case ProblemKind::VoiceAudioMissing:
      // Always the fixed VOICE_AUDIO_NOT_BESIDE text, without the path.
      return VOICE_AUDIO_NOT_BESIDE;
    case ProblemKind::IntroImageMissing:
      return INTRO_IMAGE_MISSING;
    case ProblemKind::OutroImageMissing:
      return OUTRO_IMAGE_MISSING;
    default:
      break;
  }
  return p.text;
}

std::string missing_glyphs_text(const std::string& missing) {
  return "このフォントでは「" + missing +
         "」を表示できません（□になります）。別のフォントを選んでください";
}

}  // namespace video
