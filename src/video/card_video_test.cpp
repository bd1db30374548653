/*
 * Tests card videos at two levels. The argument lists built by normalize_cmd and join_cmd, and the
 * parsing of ffmpeg's report, are checked as strings. The whole-run tests make small coloured
 * clips with ffmpeg, join them, and decode the result to check colours at sample points, loudness,
 * length and order. Job gives each test a work folder holding the main video and points TMPDIR at
 * a private folder, so the tests can assert that no temporary file is left behind.
 */
#include "video/card_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/subprocess.h"
#include "engine/phone.h"
#include "tests/support/env.h"
#include "video/encoder.h"
#include "video/mode_text.h"

namespace video {
namespace {

namespace fs = std::filesystem;

// Looked up once per test process; the path is empty when find_ffmpeg finds nothing.
std::string ffmpeg() {
  static const std::string path = find_ffmpeg().value_or("");
  return path;
}

// ASSERT_EQ here only returns from this helper; the caller goes on after a failed run.
void run_ok(const std::vector<std::string>& cmd) {
  const base::RunResult r = base::run_capture(cmd);
  ASSERT_EQ(r.status, 0) << r.output;
}

// A test clip: a plain colour, optionally with a 440 Hz tone.
struct ClipSpec {
  std::string colour;
  int w, h, fps;
  double seconds;
  bool sound;
};

// d is std::to_string of the seconds, for example 1.2 gives "1.200000", and it sets both the
// picture and the tone lengths.
void make_clip(const fs::path& path, const ClipSpec& c) {
  const std::string d = std::to_string(c.seconds);
  std::vector<std::string> cmd = {ffmpeg(),
                                  "-y",
                                  "-loglevel",
                                  "error",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "color=c=" + c.colour + ":s=" + std::to_string(c.w) + "x" +
                                      std::to_string(c.h) + ":r=" + std::to_string(c.fps) +
                                      ":d=" + d};
  // The tone is a second input encoded as AAC; without it the file has no audio stream.
  if (c.sound)
    cmd.insert(cmd.end(), {"-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:a", "aac"});
  // The output path goes through ffmpeg_file_arg, as in the code under test, so names starting
  // with "-" work.
  cmd.insert(cmd.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                         ffmpeg_file_arg(path.string())});
  run_ok(cmd);
}

// A w×h video decoded once: its pictures sampled ten times a second and its sound as mono.
class Decoded {
 public:
  // One ffmpeg run writes two outputs: the pictures at 10 a second as raw RGB, and the audio, if
  // any ("0:a?"), as mono 44.1 kHz 32-bit floats.
  Decoded(const fs::path& video, int w, int h) : w_(w), h_(h) {
    base::TempFile raw(".rgb"), pcm(".f32");
    const base::RunResult r =
        base::run_capture({ffmpeg(),   "-y",    "-loglevel",
                           "error",    "-i",    ffmpeg_file_arg(video.string()),
                           "-map",     "0:v",   "-vf",
                           "fps=10",   "-f",    "rawvideo",
                           "-pix_fmt", "rgb24", ffmpeg_file_arg(raw.path().string()),
                           "-map",     "0:a?",  "-f",
                           "f32le",    "-ac",   "1",
                           "-ar",      "44100", ffmpeg_file_arg(pcm.path().string())});
    // A failed decode is reported but not fatal; it leaves short or empty buffers that frame and
    // loudness then report.
    EXPECT_EQ(r.status, 0) << r.output;
    pictures_ = base::read_file(raw.path());
    const std::string bytes = base::read_file(pcm.path());
    // Trailing bytes short of a whole float are dropped.
    sound_.resize(bytes.size() / sizeof(float));
    std::memcpy(sound_.data(), bytes.data(), sound_.size() * sizeof(float));
  }

  // The picture shown at t seconds.
  cv::Mat frame(double t) const {
    // The picture index is t·10 truncated, for example 1.5 s gives index 15.
    const size_t size = size_t(w_) * h_ * 3, i = size_t(t * 10);
    EXPECT_LE((i + 1) * size, pictures_.size()) << "no picture at " << t;
    // A missing picture is reported and replaced by black, so that the caller's checks still run.
    if ((i + 1) * size > pictures_.size()) return cv::Mat(h_, w_, CV_8UC3, cv::Scalar::all(0));
    // Cloned so that the returned Mat does not point into pictures_.
    return cv::Mat(h_, w_, CV_8UC3, const_cast<char*>(pictures_.data() + i * size)).clone();
  }

  // Root mean square of the sound between `from` and `to` seconds.
  double loudness(double from, double to) const {
    // Covers samples from·44100 up to to·44100, clipped to the end of the sound; a span of about
    // 1000 samples or fewer is reported.
    const size_t a = size_t(from * 44100), b = std::min(sound_.size(), size_t(to * 44100));
    EXPECT_GT(b, a + 1000) << "no sound at " << from;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(sound_[i]) * sound_[i];
    // An empty span gives 0 instead of dividing by zero.
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
  }

  double sound_seconds() const { return static_cast<double>(sound_.size()) / 44100.0; }

 private:
  int w_, h_;
  std::string pictures_;
  std::vector<float> sound_;
};

// The largest difference in any one channel, so a limit of 40 means every channel is within 40.
int distance(const cv::Vec3b& a, const cv::Vec3b& b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

// In RGB order, as the rgb24 pictures are decoded; GREEN is 128 because the colour named "green"
// is half-intensity green.
const cv::Vec3b RED{255, 0, 0}, BLUE{0, 0, 255}, GREEN{0, 128, 0}, BLACK{0, 0, 0};

// Sorted, so that comparisons do not depend on the order of the directory listing.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A job folder with the main video, and a private temporary folder (TMPDIR) for the run, so
// that left-over temporary files can be seen.
class Job {
 public:
  // Remembers whether TMPDIR was set and its value, then points it at this job's private folder.
  Job() {
    const char* old = std::getenv("TMPDIR");
    if (old) old_tmp_ = old;
    had_tmp_ = old != nullptr;
    testing_support::set_env("TMPDIR", tmp_.path().c_str());
    o.width = 180;
    o.height = 320;
    o.fps = 30;
    // The main video's name contains a space and non-ASCII characters.
    o.out_path = (dir() / "本編 main.mp4").string();
  }
  // Puts TMPDIR back as it was, or unsets it if it was unset; this runs before the two folders are
  // destroyed.
  ~Job() {
    if (had_tmp_)
      testing_support::set_env("TMPDIR", old_tmp_.c_str());
    else
      testing_support::unset_env("TMPDIR");
  }
  fs::path dir() const { return work_.path(); }
  fs::path tmp() const { return tmp_.path(); }
  void intro(const fs::path& clip) {
    o.intro.on = true;
    o.intro.kind = CardKind::Video;
    o.intro.image = clip.string();
  }
  void outro(const fs::path& clip) {
    o.outro.on = true;
    o.outro.kind = CardKind::Video;
    o.outro.image = clip.string();
  }

  Options o;

 private:
  base::TempDir work_;
  base::TempDir tmp_;
  std::string old_tmp_;
  bool had_tmp_ = false;
};

// Blanks on both sides, including a tab and U+3000, are stripped; a path of only blanks, a card
// that is off, and another kind all give nothing.
TEST(CardVideo, PathOnlyForAVideoCardThatIsOnAndHasAFile) {
  const struct {
    bool on;
    CardKind kind;
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {true, CardKind::Video, "/clips/a.mp4", "/clips/a.mp4"},
      {true, CardKind::Video, "  /clips/a b.mp4\t\u3000", "/clips/a b.mp4"},
      {true, CardKind::Video, "", std::nullopt},
      {true, CardKind::Video, " \u3000 ", std::nullopt},
      {false, CardKind::Video, "/clips/a.mp4", std::nullopt},
      {true, CardKind::Image, "/clips/a.mp4", std::nullopt},
      {true, CardKind::Text, "/clips/a.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    Options o;
    o.intro.on = o.outro.on = c.on;
    o.intro.kind = o.outro.kind = c.kind;
    o.intro.image = o.outro.image = c.path;
    EXPECT_EQ(card_video(o, true), c.want) << mode_text(c.kind) << " '" << c.path << "'";
    EXPECT_EQ(card_video(o, false), c.want) << mode_text(c.kind) << " '" << c.path << "'";
  }
  // Only the title card is set, so asking about the closing card gives nothing; each card is read
  // on its own.
  Options o;
  o.intro.on = true;
  o.intro.kind = CardKind::Video;
  o.intro.image = "/a.mp4";
  EXPECT_FALSE(card_video(o, false));
}

// check_card_videos and attach_card_videos fail with the same message, because attach checks
// before running ffmpeg.
TEST(CardVideo, MissingClipIsReportedForItsCard) {
  Job job;
  const fs::path missing = job.dir() / "無い.mp4";
  for (bool intro : {true, false}) {
    Options o = job.o;
    if (intro) {
      o.intro.on = true, o.intro.kind = CardKind::Video, o.intro.image = missing.string();
    } else {
      o.outro.on = true, o.outro.kind = CardKind::Video, o.outro.image = missing.string();
    }
    const std::string want = std::string(intro ? "冒頭" : "ラスト") +
                             "カードの動画が見つかりません: " + missing.string();
    try {
      check_card_videos(o);
      ADD_FAILURE() << "no error";
    } catch (const base::ProcessingError& e) {
      EXPECT_EQ(e.what(), want);
    }
    try {
      attach_card_videos(ffmpeg(), o);
      ADD_FAILURE() << "no error";
    } catch (const base::ProcessingError& e) {
      EXPECT_EQ(e.what(), want);
    }
  }
}

using Args = std::vector<std::string>;

// The arguments from `from` up to (not including) `to`, or the rest when `to` is absent.
Args between(const Args& cmd, const std::string& from, const std::string& to) {
  // When `to` is absent, find returns the end, so the rest of the list is returned.
  const auto a = std::find(cmd.begin(), cmd.end(), from);
  if (a == cmd.end()) return {};
  return Args(a, std::find(a, cmd.end(), to));
}

// The value given after `flag` (the first one), or "" when the flag is absent.
std::string value_of(const Args& cmd, const std::string& flag) {
  const auto a = std::find(cmd.begin(), cmd.end(), flag);
  // A flag that is the last argument also gives "".
  return a == cmd.end() || a + 1 == cmd.end() ? "" : *(a + 1);
}

// What every card-video encoding ends with: the same H.264/AAC settings as the main video,
// tagged BT.709, then the output.
void expect_encoded_like_the_video(const Args& cmd, const std::string& out) {
  // These values come from H264_ARGS, AAC_ARGS and the output path placed last.
  EXPECT_EQ(value_of(cmd, "-c:v"), "libx264");
  EXPECT_EQ(value_of(cmd, "-pix_fmt"), "yuv420p");
  for (const char* tag : {"-colorspace", "-color_primaries", "-color_trc"})
    EXPECT_EQ(value_of(cmd, tag), "bt709") << tag;
  EXPECT_EQ(value_of(cmd, "-color_range"), "tv");
  EXPECT_EQ(value_of(cmd, "-c:a"), "aac");
  EXPECT_EQ(cmd.back(), out);
}

// A card video is scaled into the frame (letterboxed), converted once to BT.709 yuv420p, set
// to the video's rate and cut to its length; its sound resampled to stereo 44.1 kHz, or
// silence when it has none.
TEST(CardVideo, NormalisingCommandLines) {
  Options o;
  o.width = 1080;
  o.height = 1920;
  o.fps = 30;
  // Paths starting with "-" check that every file argument goes through ffmpeg_file_arg.
  const std::string clip = ffmpeg_file_arg("/c/-clip.mp4"), out = ffmpeg_file_arg("/t/n.mp4");

  // A 2.5 s clip with sound and no phone frame: no extra inputs, and -t is three_decimals(2.5),
  // "2.500".
  const Args plain =
      detail::normalize_cmd("ff", o, "/c/-clip.mp4", {2.5, true}, std::nullopt, "/t/n.mp4");
  EXPECT_EQ(between(plain, "ff", "-filter_complex"),
            (Args{"ff", "-y", "-loglevel", "error", "-i", clip}));
  EXPECT_EQ(value_of(plain, "-filter_complex"),
            "[0:v]scale=1080:1920:force_original_aspect_ratio=decrease:out_color_matrix=bt709:"
            "out_range=tv,format=yuv420p,pad=1080:1920:(ow-iw)/2:(oh-ih)/2:black,setsar=1,"
            "fps=30,format=yuv420p[vo];[0:a]aresample=44100,aformat=channel_layouts=stereo[ao]");
  EXPECT_EQ(between(plain, "-map", "-c:v"), (Args{"-map", "[vo]", "-map", "[ao]", "-t", "2.500"}));
  expect_encoded_like_the_video(plain, out);

  // In a phone frame: the clip fills the screen and the frame picture is laid over it; a clip
  // without sound gets 0.1 s of silence, padded by the encoder.
  const detail::PhoneFit fit{984, 1702, 48, 116, "/t/frame.png"};
  // A 0.04 s silent clip: the silence is max(0.04, 0.1) = "0.100" but the output is cut to
  // "0.040", and the silence is input 2 because the frame picture is input 1.
  const Args phone = detail::normalize_cmd("ff", o, "/c/-clip.mp4", {0.04, false}, fit, "/t/n.mp4");
  EXPECT_EQ(
      between(phone, "-i", "-filter_complex"),
      (Args{"-i", clip, "-loop", "1", "-framerate", "30", "-i", ffmpeg_file_arg("/t/frame.png"),
            "-f", "lavfi", "-t", "0.100", "-i", "anullsrc=r=44100:cl=stereo"}));
  EXPECT_EQ(value_of(phone, "-filter_complex"),
            "[0:v]scale=984:1702:force_original_aspect_ratio=decrease:out_color_matrix=bt709:"
            "out_range=tv,format=yuv420p,pad=984:1702:(ow-iw)/2:(oh-ih)/2:black,setsar=1,"
            "fps=30[v];[1:v]scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[f];[f]"
            "[v]overlay=48:116:shortest=1,format=yuv420p[vo];[2:a]anull[ao]");
  EXPECT_EQ(between(phone, "-map", "-c:v"), (Args{"-map", "[vo]", "-map", "[ao]", "-t", "0.040"}));
  expect_encoded_like_the_video(phone, out);

  // Without a readable duration: silence of 0.1 s, the clip limited to an hour.
  const Args unknown =
      detail::normalize_cmd("ff", o, "/c/-clip.mp4", {0.0, false}, std::nullopt, "/t/n.mp4");
  EXPECT_EQ(between(unknown, "-f", "-filter_complex"),
            (Args{"-f", "lavfi", "-t", "0.100", "-i", "anullsrc=r=44100:cl=stereo"}));
  const std::string graph = value_of(unknown, "-filter_complex");
  EXPECT_EQ(graph.substr(graph.find(';')), ";[1:a]anull[ao]");
  EXPECT_EQ(between(unknown, "-map", "-c:v"), (Args{"-map", "[vo]", "-map", "[ao]", "-t", "3600"}));
}

// Joining: every part's sound and picture brought to one rate and layout, then concatenated in
// order; a main video without sound gets silence of its length; the result is encoded as the
// video is and indexed at its start.
TEST(CardVideo, JoiningCommandLines) {
  Options o;
  o.fps = 24;
  const Args parts = {"/t/a.mp4", "/out/main.mp4", "/t/b.mp4"};
  const std::string out = ffmpeg_file_arg("/out/.j.mp4");

  // Main at index 1 without sound: silence of 12.25 s becomes input 3, which a1 reads while v1
  // reads [1:v].
  const Args three = detail::join_cmd("ff", o, parts, 1, {12.25, false}, "/out/.j.mp4");
  EXPECT_EQ(between(three, "ff", "-filter_complex"),
            (Args{"ff", "-y", "-loglevel", "error", "-i", ffmpeg_file_arg("/t/a.mp4"), "-i",
                  ffmpeg_file_arg("/out/main.mp4"), "-i", ffmpeg_file_arg("/t/b.mp4"), "-f",
                  "lavfi", "-t", "12.250", "-i", "anullsrc=r=44100:cl=stereo"}));
  EXPECT_EQ(value_of(three, "-filter_complex"),
            "[0:a]aresample=44100,aformat=channel_layouts=stereo[a0];[0:v]fps=24[v0];"
            "[3:a]aresample=44100,aformat=channel_layouts=stereo[a1];[1:v]fps=24[v1];"
            "[2:a]aresample=44100,aformat=channel_layouts=stereo[a2];[2:v]fps=24[v2];"
            "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[v][a]");
  EXPECT_EQ(between(three, "-map", "-c:v"), (Args{"-map", "[v]", "-map", "[a]"}));
  EXPECT_EQ(value_of(three, "-movflags"), "+faststart");
  expect_encoded_like_the_video(three, out);

  // Main first, with sound: no silence input, and each part's audio comes from its own input.
  const Args two =
      detail::join_cmd("ff", o, {"/out/main.mp4", "/t/b.mp4"}, 0, {3, true}, "/out/.j.mp4");
  EXPECT_EQ(between(two, "ff", "-filter_complex"),
            (Args{"ff", "-y", "-loglevel", "error", "-i", ffmpeg_file_arg("/out/main.mp4"), "-i",
                  ffmpeg_file_arg("/t/b.mp4")}));
  EXPECT_EQ(value_of(two, "-filter_complex"),
            "[0:a]aresample=44100,aformat=channel_layouts=stereo[a0];[0:v]fps=24[v0];"
            "[1:a]aresample=44100,aformat=channel_layouts=stereo[a1];[1:v]fps=24[v1];"
            "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]");
  expect_encoded_like_the_video(two, out);
}

TEST(CardVideoProbe, ReadsOnlyTheReportsOwnLines) {
  // The input path holds "Audio:" and "Duration:", but it is erased from the report before
  // parsing. The metadata lines start with other words, so only "00:01:02.50" counts, giving 62.5.
  const std::string input = "file:/x/Audio: 1/Duration: 00:09:00.00.mp4";
  const std::string report =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + input +
      "':\n"
      "  Metadata:\n"
      "    title           : Stream #0:1: Audio: aac\n"
      "    comment         : Duration: 01:00:00.00\n"
      "  Duration: 00:01:02.50, start: 0.000000, bitrate: 34 kb/s\n"
      "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 180x320, 30 fps\n"
      "At least one output file must be specified\n";
  const detail::ProbeResult r = detail::parse_probe(report, input);
  EXPECT_DOUBLE_EQ(r.duration, 62.5);
  EXPECT_FALSE(r.has_audio);

  // "01:00:01" has no fraction: 3600 + 0 + 1 = 3601.
  const detail::ProbeResult with_audio = detail::parse_probe(
      "  Duration: 01:00:01, start: 0\n"
      "  Stream #0:0: Video: h264\n"
      "  Stream #0:1[0x2](jpn): Audio: aac (LC), 44100 Hz, stereo\n",
      "file:/a.mp4");
  EXPECT_DOUBLE_EQ(with_audio.duration, 3601);
  EXPECT_TRUE(with_audio.has_audio);

  // "N/A" does not match the duration pattern, so the result keeps its defaults.
  const detail::ProbeResult nothing = detail::parse_probe("  Duration: N/A, bitrate: N/A\n", "");
  EXPECT_EQ(nothing.duration, 0);
  EXPECT_FALSE(nothing.has_audio);
}

TEST(CardVideoProbe, RealFilesWithWordsOfTheReportInTheirPath) {
  base::TempDir dir;
  // The folder name holds words of the report and the file name starts with "-".
  const fs::path tricky = dir.path() / "Audio: Duration: 00:09:00" / "-無音.mp4";
  fs::create_directories(tricky.parent_path());
  make_clip(tricky, {"red", 64, 64, 25, 1.2, false});
  const fs::path with_sound = dir.path() / "音あり.mp4";
  make_clip(with_sound, {"red", 64, 64, 25, 1.2, true});

  const detail::ProbeResult silent = detail::probe(ffmpeg(), tricky.string());
  EXPECT_FALSE(silent.has_audio);
  EXPECT_NEAR(silent.duration, 1.2, 0.05);
  const detail::ProbeResult sound = detail::probe(ffmpeg(), with_sound.string());
  EXPECT_TRUE(sound.has_audio);
  EXPECT_NEAR(sound.duration, 1.2, 0.1);
  // For a missing file, ffmpeg's output has no Duration line, so the duration is 0.
  EXPECT_EQ(detail::probe(ffmpeg(), (dir.path() / "none.mp4").string()).duration, 0);
}

// An image card is not a video card, so the function returns before telling anything or touching
// the file.
TEST(AttachCardVideos, NothingToDoWithoutVideoCards) {
  Job job;
  make_clip(job.o.out_path, {"blue", 180, 320, 30, 1, false});
  const std::string before = base::read_file(job.o.out_path);
  job.o.intro.on = true;
  job.o.intro.kind = CardKind::Image;
  job.o.intro.image = "/nowhere.png";
  int told = 0;
  attach_card_videos(ffmpeg(), job.o, [&](const std::string&) { ++told; });
  EXPECT_EQ(told, 0);
  EXPECT_EQ(base::read_file(job.o.out_path), before);
}

// A landscape title clip with sound at another frame rate before a main video with sound.
TEST(AttachCardVideos, TitleOnlyLandscapeBetweenBlackBars) {
  Job job;
  // The main video is 1 s, blue, at 30 fps with sound; the title clip is 320×180, red, at 25 fps
  // with sound.
  make_clip(job.o.out_path, {"blue", 180, 320, 30, 1, true});
  const fs::path clip = job.dir() / "-タイトル Audio: 横.mp4";
  make_clip(clip, {"red", 320, 180, 25, 1, true});
  job.intro(clip);
  std::vector<std::string> told;
  attach_card_videos(ffmpeg(), job.o, [&](const std::string& m) { told.push_back(m); });
  EXPECT_EQ(told, std::vector<std::string>{"動画のカードをつないでいます…"});

  const auto info = detail::probe(ffmpeg(), job.o.out_path);
  EXPECT_TRUE(info.has_audio);
  // 1 s of title plus 1 s of main.
  EXPECT_NEAR(info.duration, 2.0, 0.1);
  const Decoded out(job.o.out_path, 180, 320);
  const cv::Mat title = out.frame(0.5);
  // 320×180 fitted to 180 wide is 101 rows high, centred.
  EXPECT_LE(distance(title.at<cv::Vec3b>(160, 90), RED), 40);
  EXPECT_LE(distance(title.at<cv::Vec3b>(113, 5), RED), 40);
  EXPECT_LE(distance(title.at<cv::Vec3b>(20, 90), BLACK), 20);
  EXPECT_LE(distance(title.at<cv::Vec3b>(300, 90), BLACK), 20);
  EXPECT_LE(distance(title.at<cv::Vec3b>(104, 90), BLACK), 20);
  // At 1.5 s the main video is showing.
  EXPECT_LE(distance(out.frame(1.5).at<cv::Vec3b>(160, 90), BLUE), 40);
  EXPECT_GT(out.loudness(0.1, 0.9), 0.05);
  EXPECT_GT(out.loudness(1.1, 1.9), 0.05);

  // ffmpeg's report on the joined file shows the job's size, rate and audio form.
  const base::RunResult r =
      base::run_capture({ffmpeg(), "-hide_banner", "-i", ffmpeg_file_arg(job.o.out_path)});
  EXPECT_NE(r.output.find("180x320"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("30 fps"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("44100 Hz, stereo"), std::string::npos) << r.output;
  // Only the clip and the main video remain; the hidden joined file was renamed over the main
  // video.
  EXPECT_EQ(names_in(job.dir()),
            (std::vector<std::string>{clip.filename().string(), "本編 main.mp4"}));
  EXPECT_TRUE(names_in(job.tmp()).empty());
}

// A silent portrait closing clip after a main video with sound.
TEST(AttachCardVideos, ClosingOnlyGetsSilence) {
  Job job;
  // The main video is 1.5 s; the closing clip is 90×160, the same 9:16 shape as 180×320, at 24 fps
  // and silent.
  make_clip(job.o.out_path, {"blue", 180, 320, 30, 1.5, true});
  const fs::path clip = job.dir() / "last.mp4";
  make_clip(clip, {"green", 90, 160, 24, 1, false});
  job.outro(clip);
  attach_card_videos(ffmpeg(), job.o);

  const auto info = detail::probe(ffmpeg(), job.o.out_path);
  EXPECT_TRUE(info.has_audio);
  EXPECT_NEAR(info.duration, 2.5, 0.1);
  const Decoded out(job.o.out_path, 180, 320);
  EXPECT_LE(distance(out.frame(0.7).at<cv::Vec3b>(160, 90), BLUE), 40);
  const cv::Mat last = out.frame(2.0);
  EXPECT_LE(distance(last.at<cv::Vec3b>(160, 90), GREEN), 40);
  EXPECT_LE(distance(last.at<cv::Vec3b>(2, 2), GREEN), 40);  // same aspect: no bars
  EXPECT_GT(out.loudness(0.2, 1.3), 0.05);
  // The closing clip's added silence follows the main video's tone.
  EXPECT_LT(out.loudness(1.7, 2.4), 0.001);
  // The sound lasts as long as the picture, because the silence covers the clip.
  EXPECT_NEAR(out.sound_seconds(), 2.5, 0.1);
  EXPECT_TRUE(names_in(job.tmp()).empty());
}

// Both clips around a main video that was encoded without sound.
TEST(AttachCardVideos, BothInOrderAroundASilentMainVideo) {
  Job job;
  // A silent main video between a 1 s title with sound and a 0.5 s, 60 fps silent closing clip,
  // which gives segments 0–1, 1–2 and 2–2.5 s.
  make_clip(job.o.out_path, {"blue", 180, 320, 30, 1, false});
  const fs::path title = job.dir() / "title.mp4", closing = job.dir() / "closing.mp4";
  make_clip(title, {"red", 180, 320, 30, 1, true});
  make_clip(closing, {"green", 180, 320, 60, 0.5, false});
  job.intro(title);
  job.outro(closing);
  attach_card_videos(ffmpeg(), job.o);

  const auto info = detail::probe(ffmpeg(), job.o.out_path);
  EXPECT_TRUE(info.has_audio);
  EXPECT_NEAR(info.duration, 2.5, 0.1);
  const struct {
    double t;
    cv::Vec3b colour;
  } order[] = {{0.5, RED}, {1.5, BLUE}, {2.25, GREEN}};
  const Decoded out(job.o.out_path, 180, 320);
  for (const auto& c : order)
    EXPECT_LE(distance(out.frame(c.t).at<cv::Vec3b>(160, 90), c.colour), 40) << "at " << c.t;
  EXPECT_GT(out.loudness(0.1, 0.9), 0.05);
  EXPECT_LT(out.loudness(1.1, 1.9), 0.001);
  EXPECT_LT(out.loudness(2.05, 2.45), 0.001);
  EXPECT_NEAR(out.sound_seconds(), 2.5, 0.1);
  EXPECT_TRUE(names_in(job.tmp()).empty());
}

TEST(AttachCardVideos, PhoneFrameSurroundsTheClip) {
  Job job;
  job.o.phone_frame = true;
  // The part of the picture outside the phone is black.
  job.o.phone_outside = PhoneOutside::Black;
  make_clip(job.o.out_path, {"blue", 180, 320, 30, 1, false});
  const fs::path clip = job.dir() / "wide.mp4";
  make_clip(clip, {"red", 320, 180, 30, 1, false});
  job.intro(clip);
  attach_card_videos(ffmpeg(), job.o);

  const auto lay = engine::phone_layout(180, 320, engine::PhoneOutside::Black);
  const cv::Mat f = Decoded(job.o.out_path, 180, 320).frame(0.5);
  // Saves the frame into the build folder for viewing; it is not removed.
  const fs::path shots = fs::path(VEMIDRAK_BUILD_DIR) / "test_out";
  fs::create_directories(shots);
  base::write_image(shots / "card_video_phone.png", f);
  // The screen rectangle that the clip is fitted into.
  const cv::Rect s = lay->screen();
  const cv::Point centre(s.x + s.width / 2, s.y + s.height / 2);
  EXPECT_LE(distance(f.at<cv::Vec3b>(centre), RED), 40);
  // Fitted to the screen's width (164 × 92), centred in it with black above and below.
  EXPECT_LE(distance(f.at<cv::Vec3b>(centre.y + 40, s.x + 3), RED), 40);
  EXPECT_LE(distance(f.at<cv::Vec3b>(s.y + 20, centre.x), BLACK), 20);
  EXPECT_LE(distance(f.at<cv::Vec3b>(s.br().y - 20, centre.x), BLACK), 20);
  // Outside the screen the frame shows the phone.
  cv::Mat diff;
  // Outside the screen, the frame should equal the layout's base picture; the screen area of the
  // difference is zeroed, and only channel 0's mean is checked.
  cv::absdiff(f, lay->base, diff);
  diff(s).setTo(0);
  EXPECT_LT(cv::mean(diff)[0], 4.0);
  EXPECT_TRUE(names_in(job.tmp()).empty());
}

// A landscape clip, red for its first second and green for its second, at 25 frames a second.
void make_two_colour_clip(const fs::path& path) {
  run_ok({ffmpeg(),
          "-y",
          "-loglevel",
          "error",
          "-f",
          "lavfi",
          "-i",
          "color=c=red:s=320x180:r=25:d=1",
          "-f",
          "lavfi",
          "-i",
          "color=c=green:s=320x180:r=25:d=1",
          "-filter_complex",
          "[0:v][1:v]concat=n=2:v=1:a=0",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-pix_fmt",
          "yuv420p",
          ffmpeg_file_arg(path.string())});
}

// One frame of a card video, taken on its own, is the picture the joined video shows at that
// moment: fitted, and inside the phone frame when that is on. Past the clip's end there is no
// frame, and the message names the clip.
TEST(CardVideoFrame, IsTheJoinedVideosPicture) {
  // Runs once without and once with the phone frame.
  for (bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone frame" : "whole picture");
    Job job;
    job.o.phone_frame = phone;
    make_clip(job.o.out_path, {"blue", 180, 320, 30, 1, false});
    const fs::path clip = job.dir() / "タイトル.mp4";
    make_two_colour_clip(clip);
    job.intro(clip);
    attach_card_videos(ffmpeg(), job.o);
    const Decoded joined(job.o.out_path, 180, 320);
    const cv::Rect screen = phone ? engine::phone_layout(180, 320, job.o.phone_outside)->screen()
                                  : cv::Rect(0, 0, 180, 320);
    const cv::Point centre(screen.x + screen.width / 2, screen.y + screen.height / 2);
    // 0.5 s falls in the red second and 1.5 s in the green one, checking that the seek lands on
    // the right picture.
    for (const auto& [at, colour] : {std::pair{0.5, RED}, std::pair{1.5, GREEN}}) {
      const cv::Mat still = card_video_frame(ffmpeg(), job.o, clip.string(), at);
      ASSERT_EQ(still.size(), cv::Size(180, 320)) << at;
      EXPECT_LE(distance(still.at<cv::Vec3b>(centre), colour), 40) << at;
      cv::Mat diff;
      cv::absdiff(still, joined.frame(at), diff);
      // The sum of the three channel means must stay below 6, so the still and the joined frame
      // look alike.
      EXPECT_LT(cv::mean(diff)[0] + cv::mean(diff)[1] + cv::mean(diff)[2], 6.0) << at;
    }
    try {
      // 2.5 s is past the 2 s clip, so no frame comes out.
      card_video_frame(ffmpeg(), job.o, clip.string(), 2.5);
      ADD_FAILURE() << "a frame past the end";
    } catch (const base::ProcessingError& e) {
      // The time in the message is three_decimals(2.5), "2.500".
      EXPECT_NE(std::string(e.what()).find("2.500 秒のコマを取り出せません: " + clip.string()),
                std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(names_in(job.tmp()).empty());
  }
}

TEST(AttachCardVideos, FailureLeavesTheMainVideoAndNoTemporaryFiles) {
  // With bad_main, the join fails on a main file that is text; otherwise, normalising the text
  // title clip fails. The phone frame is on, so the frame picture's temporary file is made in both
  // cases.
  for (bool bad_main : {true, false}) {
    Job job;
    const fs::path title = job.dir() / "title.mp4";
    if (bad_main) {
      std::ofstream(job.o.out_path) << "not a video";
      make_clip(title, {"red", 180, 320, 30, 1, true});
    } else {
      make_clip(job.o.out_path, {"blue", 180, 320, 30, 1, true});
      std::ofstream(title) << "not a video either";
    }
    job.intro(title);
    job.o.phone_frame = true;
    const std::string before = base::read_file(job.o.out_path);
    try {
      attach_card_videos(ffmpeg(), job.o);
      ADD_FAILURE() << "no error";
    } catch (const base::ProcessingError& e) {
      const std::string msg = e.what();
      // The message starts with the join failure prefix and has text after it.
      EXPECT_EQ(msg.rfind("動画のカードをつなげませんでした: ", 0), 0u) << msg;
      EXPECT_GT(msg.size(), std::string("動画のカードをつなげませんでした: ").size()) << msg;
    }
    // The main video is unchanged, no hidden joined file is left beside it, and the private
    // temporary folder is empty.
    EXPECT_EQ(base::read_file(job.o.out_path), before) << bad_main;
    EXPECT_EQ(names_in(job.dir()), (std::vector<std::string>{"title.mp4", "本編 main.mp4"}))
        << bad_main;
    EXPECT_TRUE(names_in(job.tmp()).empty()) << bad_main;
  }
}

}  // namespace
}  // namespace video
