#include "video/build.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <opencv2/core.hpp>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/media.h"
#include "tests/support/pdf_maker.h"
#include "tests/support/sounds.h"
#include "tests/support/stand_in_encoder.h"
#include "video/encoder.h"
#include "video/job_check.h"
#include "video/selection.h"
#include "video/timing.h"

namespace video {
namespace {

namespace fs = std::filesystem;
using testing_support::entries;
using testing_support::probe;

Options small_job(const fs::path& out) {
  Options o;
  o.width = 360;
  o.height = 640;
  o.fps = 10;
  o.seed = 1;
  o.out_path = out.string();
  return o;
}

std::string build_error(const PageList& pages, Options& o) {
  try {
    build_video(pages, o);
  } catch (const base::UserError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(BuildVideo, WritesEveryPlannedFrameWithMusicOfTheSameLength) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 3);
  testing_support::make_tone(dir.path() / "music.wav", 1.3);  // loops under the whole video
  PageList pages = list_pages(dir.path().string());
  Options o = small_job(dir.path() / "out.mp4");
  o.width = 361;  // made even
  o.bgm = (dir.path() / "music.wav").string();
  o.sec_per_page = 2;  // turns of 8 frames, so the turn is reported
  const Timing t = timing(3, o);
  std::vector<std::string> messages;
  int last_done = -1;
  const BuildResult built = build_video(pages, o, [&](const BuildProgress& step) {
    EXPECT_GE(step.written, last_done);
    last_done = step.written;
    EXPECT_EQ(step.total, t.total_frames);
    messages.push_back(text_of(step));
  });
  const std::string& path = built.out_path;
  EXPECT_EQ(path, o.out_path);
  EXPECT_EQ(built.width, 360);
  EXPECT_EQ(built.height, 640);
  EXPECT_EQ(o.width, 361);  // the job itself is left as it was
  EXPECT_EQ(built.bytes, fs::file_size(path));
  EXPECT_EQ(probe(path, "v:0", "stream=nb_read_frames", true), std::to_string(t.total_frames));
  EXPECT_EQ(probe(path, "v:0", "stream=width,height"), "360,640");
  const double video_sec = std::stod(probe(path, "v:0", "stream=duration"));
  const double audio_sec = std::stod(probe(path, "a:0", "stream=duration"));
  EXPECT_NEAR(video_sec, t.total_sec, 0.05);
  EXPECT_NEAR(audio_sec, t.total_sec, 0.1);
  ASSERT_FALSE(messages.empty());
  // The pages are checked before the encoder starts, then rendered in order.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "ページを確かめています…");
  EXPECT_EQ(messages[1], "P001（1/3）");
  EXPECT_EQ(messages.back(), "完了");
  EXPECT_EQ(last_done, t.total_frames);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "P001→P002 めくり中"), messages.end());
  // Only the video is left in the folder.
  auto names = entries(dir.path());
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.find(".vemidrak_") == 0; }),
            0);
}

TEST(BuildVideo, PdfPagesAndAutomaticName) {
  base::TempDir dir;
  const auto pdf = dir.path() / "book.pdf";
  testing_support::write_pdf(pdf, {{500, 700}, {500, 700}});
  PageList pages = list_pdf_pages(pdf.string());
  Options o = small_job("");
  o.out_path.clear();
  o.sec_per_page = 0.5;
  const std::string path = build_video(pages, o).out_path;
  EXPECT_EQ(fs::path(path).parent_path(), dir.path());
  EXPECT_EQ(fs::path(path).filename().string().rfind("vemidrak_", 0), 0u);
  EXPECT_EQ(fs::path(path).extension(), ".mp4");
  EXPECT_TRUE(o.out_path.empty());
  EXPECT_EQ(probe(path, "v:0", "stream=nb_read_frames", true), "10");
}

cv::Mat frame_at(const fs::path& video, int index) {
  base::TempDir tmp;
  const auto png = tmp.path() / "f.png";
  base::run_capture(
      {base::which("ffmpeg"), "-loglevel", "error", "-y", "-i", video.string(), "-vf",
       "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", png.string()},
      std::chrono::seconds(60));
  return base::read_image(png);
}

TEST(BuildVideo, CardsPhoneFrameAndCardVideo) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2);
  base::write_image(dir.path() / "end.png", testing_support::make_page(9, 300, 300));
  // A short landscape clip with sound, joined before everything.
  base::run_capture(
      {base::which("ffmpeg"), "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "color=c=red:s=320x180:d=1:r=25", "-f", "lavfi", "-i", "sine=frequency=300:duration=1",
       "-shortest", "-pix_fmt", "yuv420p", (dir.path() / "clip.mp4").string()},
      std::chrono::seconds(60));
  PageList pages = list_pages(dir.path().string());
  Options o = small_job(dir.path() / "out.mp4");
  o.intro.on = true;
  o.intro.text = "タイトル\n二行目";
  o.intro.url = "https://example.com/";
  o.outro.on = true;
  o.outro.kind = CardKind::Image;
  o.outro.image = (dir.path() / "end.png").string();
  o.phone_frame = true;
  o.phone_outside = PhoneOutside::Black;
  const Timing t = timing(2, o);
  ASSERT_TRUE(t.intro && t.outro);
  build_video(pages, o);
  EXPECT_EQ(probe(o.out_path, "v:0", "stream=nb_read_frames", true),
            std::to_string(t.total_frames));
  // The title card sits inside the phone: black outside, the card's dark face on the screen,
  // and the white QR tile in the lower part of the screen.
  cv::Mat first = frame_at(o.out_path, 0);
  ASSERT_EQ(first.size(), cv::Size(360, 640));
  EXPECT_LT(cv::norm(first.at<cv::Vec3b>(2, 2)), 30);
  const cv::Scalar qr_area = cv::mean(first(cv::Rect(140, 460, 80, 80)));
  EXPECT_GT(qr_area[0], 100) << qr_area;

  // With a card video the clip is joined before the rendered part.
  Options v = small_job(dir.path() / "joined.mp4");
  v.intro.on = true;
  v.intro.kind = CardKind::Video;
  v.intro.image = (dir.path() / "clip.mp4").string();
  build_video(pages, v);
  const double joined = std::stod(probe(v.out_path, "v:0", "stream=duration"));
  EXPECT_NEAR(joined, 1.0 + timing(2, v).total_sec, 0.15);
  cv::Mat red = frame_at(v.out_path, 2);
  EXPECT_GT(red.at<cv::Vec3b>(320, 180)[0], 180);
  EXPECT_LT(red.at<cv::Vec3b>(20, 180)[0], 40);  // black bars above and below the landscape clip
}

TEST(BuildVideo, NarrationTurnSoundsAndPageSounds) {
  const fs::path examples = fs::path(VEMIDRAK_SOURCE_DIR) / "examples";
  base::TempDir dir;
  Options o = small_job(dir.path() / "narrated.mp4");
  o.voice_json = (examples / "narration" / "chapter1_timeline.json").string();
  o.sfx = (examples / "narration" / "page_turn.wav").string();
  Selection sel =
      select_pages_multi({{SOURCE_FOLDER, list_pages((examples / "chapter1").string())}}, o);
  ASSERT_FALSE(sel.pages.empty());
  const Timing t =
      timing(static_cast<int>(sel.pages.size()), o, read_plan_inputs(o, &sel.pages), &sel.pages);
  ASSERT_TRUE(t.voice.has_value());
  std::vector<std::string> messages;
  build_video(sel.pages, o, [&](const BuildProgress& step) { messages.push_back(text_of(step)); });
  EXPECT_EQ(probe(o.out_path, "v:0", "stream=nb_read_frames", true),
            std::to_string(t.total_frames));
  EXPECT_NEAR(std::stod(probe(o.out_path, "a:0", "stream=duration")), t.total_sec, 0.1);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "効果音を作っています…"), messages.end());

  // Per-page sounds: a missing file names the page; a present one is mixed in.
  testing_support::write_pages(dir.path(), 2);
  PageList pages = list_pages(dir.path().string());
  Options p = small_job(dir.path() / "paged.mp4");
  p.page_sfx["P002"] = {(dir.path() / "missing.wav").string(), 100, false};
  EXPECT_EQ(build_error(pages, p),
            "P002 の音声ファイルが見つかりません: " + (dir.path() / "missing.wav").string());
  testing_support::make_tone(dir.path() / "ding.wav", 0.5, 880);
  p.page_sfx["P002"] = {(dir.path() / "ding.wav").string(), 100, true};
  build_video(pages, p);
  EXPECT_NEAR(std::stod(probe(p.out_path, "a:0", "stream=duration")),
              timing(2, p, read_plan_inputs(p, &pages), &pages).total_sec, 0.1);
}

TEST(BuildVideo, ChecksComeBeforeAnyWork) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2);
  PageList pages = list_pages(dir.path().string());
  const std::string out = (dir.path() / "out.mp4").string();
  struct Case {
    const char* name;
    std::function<void(Options&)> change;
    std::string message;
  };
  const std::string missing = (dir.path() / "missing.wav").string();
  const Case cases[] = {
      {"bgm", [&](Options& o) { o.bgm = missing; }, "BGMファイルが見つかりません: " + missing},
      {"sfx", [&](Options& o) { o.sfx = missing; }, "効果音ファイルが見つかりません: " + missing},
      {"intro image",
       [&](Options& o) {
         o.intro.on = true;
         o.intro.kind = CardKind::Image;
         o.intro.image = missing;
       },
       "冒頭カードの画像が見つかりません: " + missing},
      {"outro image",
       [&](Options& o) {
         o.outro.on = true;
         o.outro.kind = CardKind::Image;
         o.outro.image = missing;
       },
       "ラストカードの画像が見つかりません: " + missing},
      {"card video",
       [&](Options& o) {
         o.outro.on = true;
         o.outro.kind = CardKind::Video;
         o.outro.image = missing;
       },
       "ラストカードの動画が見つかりません: " + missing},
      {"narration audio",
       [&](Options& o) {
         o.voice_json = (dir.path() / "v_timeline.json").string();
         std::ofstream(o.voice_json) << R"({"audio": "gone.wav", "duration": 3.0,
             "pages": [{"page": 1, "start": 0.0, "end": 1.0}, {"page": 2, "start": 1.0, "end": 3.0}]})";
       },
       "読み上げ音声が見つかりません: " + (dir.path() / "gone.wav").string()},
      {"too short",
       [&](Options& o) {
         o.total_mode = true;
         o.total_sec = 1;
         o.intro.on = true;
         o.intro.text = "タイトル";
       },
       "全体の秒数が、カードの秒数より短すぎます"},
  };
  for (const auto& c : cases) {
    Options o = small_job(out);
    c.change(o);
    EXPECT_EQ(build_error(pages, o), c.message) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  Options o = small_job(out);
  EXPECT_EQ(build_error({}, o), "使うページがありません");
}

TEST(BuildVideo, MissingEncoderIsNotFound) {
  EXPECT_FALSE(detail::find_ffmpeg_from("/nonexistent:/also/not", {"/nonexistent/ffmpeg"}));
  auto found = detail::find_ffmpeg_from("/nonexistent:/usr/bin", {});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "/usr/bin/ffmpeg");
}

TEST(BuildVideo, CancelDuringATurnLeavesNothing) {
  base::TempDir dir;  // made before the private temporary folder, so not inside it
  testing_support::PrivateTmp tmp;
  testing_support::write_pages(dir.path(), 3);
  PageList pages = list_pages(dir.path().string());
  const fs::path out = dir.path() / "out.mp4";
  std::ofstream(out) << "an earlier video";
  Options o = small_job(out);
  o.sec_per_page = 2;  // turns of 8 frames
  std::atomic<bool> cancel{false};
  std::thread setter;
  try {
    build_video(
        pages, o,
        [&](const BuildProgress& step) {
          if (step.kind == BuildProgress::Kind::Turn && !setter.joinable())
            setter = std::thread([&] { cancel = true; });
        },
        &cancel);
    ADD_FAILURE() << "not cancelled";
  } catch (const base::Cancelled& e) {
    EXPECT_STREQ(e.what(), "中止しました");
  }
  if (setter.joinable()) setter.join();
  EXPECT_TRUE(base::read_file(out) == "an earlier video");  // the earlier file is untouched
  EXPECT_EQ(entries(dir.path()).size(), 4u);                // 3 pages + the earlier file
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
  EXPECT_TRUE(testing_support::children_named("ffmpeg").empty());
}

TEST(BuildVideo, KilledEncoderIsReported) {
  base::TempDir dir;  // made before the private temporary folder, so not inside it
  testing_support::PrivateTmp tmp;
  testing_support::write_pages(dir.path(), 3);
  PageList pages = list_pages(dir.path().string());
  Options o = small_job(dir.path() / "out.mp4");
  o.sec_per_page = 3;
  std::ofstream(o.out_path) << "an earlier video";
  bool killed = false;
  try {
    build_video(pages, o, [&](const BuildProgress& step) {
      const int done = step.written;
      if (done > 5 && !killed) {
        for (int pid : testing_support::children_named("ffmpeg")) ::kill(pid, SIGKILL);
        killed = true;
      }
    });
    ADD_FAILURE() << "no error";
  } catch (const base::ProcessingError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ffmpeg が途中で止まりました", 0), 0u) << e.what();
  }
  EXPECT_TRUE(killed);
  EXPECT_TRUE(base::read_file(o.out_path) == "an earlier video");
  EXPECT_EQ(entries(dir.path()).size(), 4u);
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
  EXPECT_TRUE(testing_support::children_named("ffmpeg").empty());
}

TEST(BuildVideo, BrokenPagesGiveAnErrorNamingThePage) {
  base::TempDir dir;  // made before the private temporary folder, so not inside it
  testing_support::PrivateTmp tmp;
  testing_support::write_pages(dir.path(), 2);
  std::string png = base::encode_png(testing_support::make_page(3));
  auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[off + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  const std::string jpeg = base::read_file(dir.path() / "P002.jpg");
  const std::pair<const char*, std::string> bad[] = {
      {"P003.jpg", "not an image at all"},
      {"P003.png", jpeg.substr(0, 200)},  // truncated
      {"P003.jpeg",
       [&] {
         put32(16, 60000);  // claims 60000 × 60000 pixels
         put32(20, 60000);
         return png;
       }()},
  };
  for (const auto& [name, bytes] : bad) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    PageList pages = list_pages(dir.path().string());
    Options o = small_job(dir.path() / "out.mp4");
    const std::string err = build_error(pages, o);
    EXPECT_NE(err.find(name), std::string::npos) << name << ": " << err;
    EXPECT_FALSE(fs::exists(o.out_path)) << name;
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{}) << name;
    fs::remove(dir.path() / name);
  }
}

TEST(BuildVideo, EarlierOutputSurvivesEveryFailureAndIsReplacedOnSuccess) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2);
  const fs::path out = dir.path() / "out.mp4";
  const std::string earlier = "an earlier video";
  std::ofstream(out) << earlier;
  PageList pages = list_pages(dir.path().string());
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& n : entries(dir.path()))
      if (n.rfind(".vemidrak_", 0) == 0) names.push_back(n);
    return names;
  };

  // A corrupt page.
  std::ofstream(dir.path() / "P003.jpg") << "not a picture";
  PageList broken = list_pages(dir.path().string());
  Options o = small_job(out);
  EXPECT_NE(build_error(broken, o).find("P003.jpg"), std::string::npos);
  EXPECT_TRUE(base::read_file(out) == earlier);
  fs::remove(dir.path() / "P003.jpg");

  // The output can only grow to 16 kB: the encoder fails writing it.
  {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 16 * 1024;
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    Options big = small_job(out);
    big.sec_per_page = 4;
    const std::string err = build_error(pages, big);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(err, "動画を保存できません: " + dir.path().string() +
                       "（ファイルの大きさの上限を超えました）");
    EXPECT_TRUE(base::read_file(out) == earlier);
  }

  // No usable temporary folder.
  {
    const char* old_tmp = std::getenv("TMPDIR");
    const std::string saved = old_tmp ? old_tmp : "";
    testing_support::set_env("TMPDIR", (dir.path() / "P001.jpg" / "sub").c_str());  // not a folder
    Options t = small_job(out);
    const std::string err = build_error(pages, t);
    if (saved.empty())
      testing_support::unset_env("TMPDIR");
    else
      testing_support::set_env("TMPDIR", saved.c_str());
    EXPECT_EQ(err.rfind("一時ファイルを作れません", 0), 0u) << err;
    EXPECT_TRUE(base::read_file(out) == earlier);
  }

  // An output folder nobody may write to.
  Options ro = small_job("/proc/vemidrak_test.mp4");
  EXPECT_EQ(build_error(pages, ro), "出力先のフォルダに書き込めません: /proc");

  EXPECT_TRUE(leftovers().empty());
  // A successful build replaces the earlier file.
  Options ok = small_job(out);
  build_video(pages, ok);
  EXPECT_EQ(probe(out, "v:0", "stream=nb_read_frames", true), "20");
  EXPECT_TRUE(leftovers().empty());
}

// 64-bit FNV-1a of a file's bytes.
uint64_t checksum(const fs::path& file) {
  const std::string bytes = base::read_file(file);
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  return h;
}

// What the encoder receives is fixed by the job and its seed: the same yuv420p bytes on every
// build type, processor and thread count. A stand-in encoder on the search path keeps the raw
// frames, whose checksums are pinned here. Changing how frames are drawn or converted changes
// them; the commit that does so says why.
TEST(BuildVideo, SameSeedGivesTheEncoderTheSameFrames) {
  base::TempDir dir;
  const fs::path pages_dir = dir.path() / "pages";
  fs::create_directories(pages_dir);
  for (int k = 1; k <= 3; ++k)  // PNG: no decoder rounding between machines
    base::write_image(pages_dir / ("P00" + std::to_string(k) + ".png"),
                      testing_support::make_page(k));
  const PageList pages = list_pages(pages_dir.string());

  const struct {
    const char* name;
    void (*change)(Options&);
    uint64_t sum;
  } cases[] = {
      {"curl, zoom, blurred background", [](Options&) {}, 0x917f73b14da2b07cull},
      {"door, phone frame, left to right",
       [](Options& o) {
         o.style = TurnStyle::Door;
         o.phone_frame = true;
         o.direction = Direction::Ltr;
         o.bg_mode = Background::White;
       },
       0xddaf2db068812993ull},
  };
  const testing_support::StandInEncoder encoder;
  const fs::path raw = encoder.frames();
  const int threads = cv::getNumThreads();
  for (const auto& c : cases) {
    for (const int n : {threads, 1}) {
      Options o = small_job(dir.path() / "out.mp4");
      o.seed = 7;
      c.change(o);
      const int frames = timing(3, o).total_frames;
      cv::setNumThreads(n);
      build_video(pages, o);
      cv::setNumThreads(threads);
      ASSERT_EQ(fs::file_size(raw), static_cast<uintmax_t>(frames) * 360 * 640 * 3 / 2) << c.name;
      EXPECT_EQ(checksum(raw), c.sum)
          << c.name << ", " << n << " threads: 0x" << std::hex << checksum(raw);
    }
  }
}

}  // namespace
}  // namespace video

namespace video {
namespace {

// The sound track alone is the build's sound: music looped and faded, page-turn sounds at the
// turns, mixed by the same graph; the video's decoded sound matches it sample for sample
// within the loss of its AAC encoding, over the whole length.
TEST(SoundTrack, IsTheVideosSound) {
  namespace fs = std::filesystem;
  base::TempDir dir;
  const fs::path chapter = fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1";
  video::testing::make_sine(dir.path() / "music.wav", 440, 2.0, 0.3, 2);
  video::testing::make_sine(dir.path() / "turn.wav", 880, 0.3, 0.5, 1);
  Options o;
  o.width = 180;
  o.height = 320;
  o.fps = 8;
  o.seed = 5;
  o.sec_per_page = 1.0;
  o.bgm = (dir.path() / "music.wav").string();
  o.fade_out = 1.5;
  o.sfx = (dir.path() / "turn.wav").string();
  o.out_path = (dir.path() / "v.mp4").string();
  const PageList pages = list_pages(chapter.string());
  build_video(pages, o);
  const fs::path wav = dir.path() / "track.wav";
  ASSERT_TRUE(render_sound_track(pages, o, wav.string()));

  const std::vector<float> video = video::testing::decode_mono(o.out_path);
  const std::vector<float> track = video::testing::decode_mono(wav);
  const JobCheck check = check_job(pages, o, CheckDepth::Plan);
  const double total = check.timing->total_sec;
  EXPECT_NEAR(double(track.size()) / SAMPLE_RATE, total, 1.0 / SAMPLE_RATE * 2);
  EXPECT_NEAR(double(video.size()) / SAMPLE_RATE, total, 0.05);
  const size_t n = std::min(video.size(), track.size());
  double diff = 0, level = 0;
  for (size_t i = 0; i < n; ++i) {
    diff += double(video[i] - track[i]) * (video[i] - track[i]);
    level += double(track[i]) * track[i];
  }
  EXPECT_GT(level / n, 0.001);
  EXPECT_LT(std::sqrt(diff / level), 0.05);
  // The turn sound is there: 880 Hz at the first turn, not in the first hold.
  const double first_turn = check.timing->plan[0].hold / double(o.fps);
  EXPECT_GT(video::testing::tone(track, 880, first_turn, first_turn + 0.25),
            4 * video::testing::tone(track, 880, 0.1, 0.35));

  // No sound at all: nothing written.
  Options silent = o;
  silent.bgm.clear();
  silent.sfx.clear();
  EXPECT_FALSE(render_sound_track(pages, silent, (dir.path() / "none.wav").string()));
  EXPECT_FALSE(fs::exists(dir.path() / "none.wav"));
}

}  // namespace
}  // namespace video

#include "base/image_io.h"
#include "video/cover.h"
#include "video/frame_assembler.h"
#include "video/job_check.h"
#include "video/still.h"

namespace video {
namespace {

// The cover is the video's frame before compression: the title card's, the first page's, or the
// one at --cover-at, with the safe area as the video has it. It replaces only its own earlier
// cover.
TEST(Cover, IsTheVideosFrameAndReplacesOnlyItsOwnCover) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 3, 200, 280);
  const PageList pages = list_pages(dir.path().string());
  Options o;
  o.width = 270;
  o.height = 480;
  o.fps = 8;
  o.seed = 3;
  o.platform = Platform::Reels;
  o.safe_area = true;
  o.cover = true;
  o.out_path = (dir.path() / "v.mp4").string();
  const fs::path png = dir.path() / "v.png";
  struct Case {
    const char* name;
    bool intro;
    std::optional<double> at;
  };
  for (const Case& c : {Case{"title card", true, {}}, Case{"first page", false, {}},
                        Case{"at 1.3 s", true, 1.3}, Case{"at 1.45 s", false, 1.45}}) {
    SCOPED_TRACE(c.name);
    o.intro.on = c.intro;
    o.intro.text = "第一話";
    o.cover_at = c.at;
    const BuildResult built = build_video(pages, o);
    EXPECT_EQ(built.cover_path, png.string());
    const cv::Mat cover = base::read_image(png.string());
    const JobCheck check = check_job(pages, o, CheckDepth::Plan);
    const FramePlan plan = frame_plan(pages, o, *check.timing);
    const Moment m = cover_moment(o, video_clock(o, *check.timing));
    ASSERT_EQ(m.part, Moment::Part::Frames);
    const int k = m.frame;
    // The frame on screen at the moment (8 frames/s): 1.45 s is frame 11 (from 1.375 s).
    EXPECT_EQ(k, !c.at ? 0 : *c.at < 1.4 ? 10 : 11);
    FrameAssembler frames(o, {270, 480});
    cv::Mat expected;
    frames.draw(plan, k, expected);
    ASSERT_EQ(cover.size(), expected.size());
    EXPECT_EQ(cv::norm(cover, expected, cv::NORM_INF), 0);
  }
  // A moment past the end, or someone else's picture at the cover's place: the build refuses
  // before it renders, and leaves the picture and any earlier video alone.
  const std::string before = base::read_file(dir.path() / "v.mp4", 1 << 30);
  o.cover_at = 999.0;
  try {
    build_video(pages, o);
    ADD_FAILURE() << "a cover past the end";
  } catch (const base::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("「--cover-at」の時刻（999.00秒）が動画の長さ"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(base::read_file(dir.path() / "v.mp4", 1 << 30), before);
  o.cover_at.reset();
  base::write_image(png, cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3)));
  const std::string theirs = base::read_file(png, 1 << 20);
  EXPECT_THROW(build_video(pages, o), base::InputError);
  EXPECT_EQ(base::read_file(png, 1 << 20), theirs);
  EXPECT_EQ(base::read_file(dir.path() / "v.mp4", 1 << 30), before);
}

}  // namespace
}  // namespace video

#include <regex>

#include "base/subprocess.h"
#include "tests/support/env.h"
#include "video/loudness.h"

namespace video {
namespace {

// The finished video's loudness as ffmpeg's ebur128 filter reports it, read here on its own
// (not through the build's reading of it).
Loudness ebur128_of(const fs::path& video) {
  const base::RunResult r =
      base::run_capture({base::which("ffmpeg"), "-hide_banner", "-nostats", "-i", video.string(),
                         "-map", "0:a:0", "-af", "ebur128=peak=true", "-f", "null", "-"},
                        std::chrono::seconds(120));
  const std::string summary = r.output.substr(r.output.rfind("Summary:"));
  std::smatch i, peak;
  EXPECT_TRUE(std::regex_search(summary, i, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")));
  EXPECT_TRUE(std::regex_search(summary, peak, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)")));
  if (i.empty() || peak.empty()) return {};
  return {std::stod(i[1]), std::stod(peak[1])};
}

// Music of two tones under a slow swell, `seconds` long, about `lufs` loud.
void make_music(const fs::path& out, double lufs, double seconds) {
  const double a = std::pow(10.0, (lufs + 3.2) / 20.0);  // the shape below measures 3.2 dB under
  const std::string ch =
      std::to_string(a) + "*(0.75*sin(2*PI*440*t)+0.45*sin(2*PI*1320*t))*(0.8+0.2*sin(2*PI*0.7*t))";
  base::run_capture(
      {base::which("ffmpeg"), "-y", "-loglevel", "error", "-f", "lavfi", "-i",
       "aevalsrc=" + ch + "|" + ch + ":s=48000:d=" + std::to_string(seconds), out.string()},
      std::chrono::seconds(60));
}

// Mixes quiet, middling and loud all come out at the target with the true peak under -1 dBTP;
// without the option the mix keeps its level. Either way the result carries what the finished
// file measures.
TEST(Loudness, OneGainBringsEveryMixToTheTarget) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2, 200, 280);
  const PageList pages = list_pages(dir.path().string());
  Options o = small_job(dir.path() / "out.mp4");
  o.width = 180;
  o.height = 320;
  o.sec_per_page = 1.5;
  o.bgm_volume = 1.0;
  o.fade_out = 0;
  for (double aim : {-30.0, -20.0, -8.0}) {
    SCOPED_TRACE(aim);
    const fs::path music = dir.path() / "music.wav";
    make_music(music, aim, 4);
    o.bgm = music.string();
    for (bool on : {false, true}) {
      SCOPED_TRACE(on ? "--loudness -14" : "as mixed");
      o.loudness = on ? std::optional<double>(-14.0) : std::nullopt;
      const BuildResult built = build_video(pages, o);
      const Loudness m = ebur128_of(built.out_path);
      ASSERT_TRUE(built.loudness);
      EXPECT_NEAR(built.loudness->integrated, m.integrated, 0.11);
      EXPECT_NEAR(built.loudness->true_peak, m.true_peak, 0.11);
      if (on) {
        EXPECT_NEAR(m.integrated, -14.0, 0.5);
        EXPECT_LE(m.true_peak, -1.0);
      } else {
        EXPECT_NEAR(m.integrated, aim, 1.5);
      }
      // The picture is the encoder's, copied.
      EXPECT_EQ(probe(built.out_path, "v:0", "stream=nb_read_frames", true),
                std::to_string(timing(2, o).total_frames));
    }
  }
  // A video without sound has nothing to measure nor to bring up.
  o.bgm.clear();
  o.loudness = -14.0;
  EXPECT_FALSE(build_video(pages, o).loudness);
  EXPECT_EQ(testing_support::entries(dir.path()).size(), 4u);  // pages, music, video: no leftovers
}

TEST(Loudness, DoneLineAndGainCap) {
  struct Case {
    Loudness m;
    double target, gain;
    const char* text;
  };
  for (const Case& c : {
           Case{{-30.0, -20.0}, -14, 16.0, "音量: −30.0 LUFS・ピーク −20.0 dBTP"},
           Case{{-8.04, -2.0}, -14, -5.96, "音量: −8.0 LUFS・ピーク −2.0 dBTP"},
           // The peak would go over: the gain stops short of the target.
           Case{{-20.0, -6.0}, -14, 4.7, "音量: −20.0 LUFS・ピーク −6.0 dBTP"},
           Case{{-14.06, -0.04}, -14, -1.26, "音量: −14.1 LUFS・ピーク 0.0 dBTP"},
           // Silence is left alone.
           Case{{-70.0, -INFINITY}, -14, 0.0, "音量: −70.0 LUFS・ピーク −∞ dBTP"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(loudness_gain(c.m, c.target), c.gain, 1e-9);
    EXPECT_EQ(loudness_text(c.m), c.text);
  }
}

}  // namespace
}  // namespace video
