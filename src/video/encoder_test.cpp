#include "video/encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "base/error.h"
#include "base/files.h"

namespace video {
namespace {

using Args = std::vector<std::string>;

const Args VIDEO_IN = {"ffmpeg",  "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                       "yuv420p", "-s", "1080x1920", "-r",    "30", "-i",       "-"};
const Args VIDEO_OUT = {"-c:v",        "libx264",    "-preset",          "medium",
                        "-crf",        "20",         "-pix_fmt",         "yuv420p",
                        "-colorspace", "bt709",      "-color_primaries", "bt709",
                        "-color_trc",  "bt709",      "-color_range",     "tv",
                        "-movflags",   "+faststart", "file:/out/v.mp4"};

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Args audio_tail(const std::string& graph, const std::string& total) {
  return {"-filter_complex", graph, "-map", "[a]", "-c:a", "aac", "-b:a", "192k", "-t", total};
}

TEST(EncoderCommand, ArgumentListsOfEachAudioSetup) {
  Options base;
  base.out_path = "/out/v.mp4";
  const VoiceInput narration{"/a/voice.wav", 2.0, std::nullopt};

  Options all = base;
  all.bgm = "/a/music.mp3";
  const std::string mixed =
      "[1:a]asetpts=N/SR/TB,volume=0.8,afade=t=out:st=58.500:d=1.500[s0];[2:a]anull[s1];"
      "[3:a]aformat=channel_layouts=stereo,adelay=2000|2000,volume=1.0[s2];"
      "[s0][s1]amix=inputs=2:duration=longest:normalize=0[bg];[s2]asplit=2[vm][vs0];"
      "[vs0]apad[vs];[bg][vs]sidechaincompress=threshold=0.03:ratio=2.5:attack=20:release=500:"
      "makeup=1[bgd];[bgd][vm]amix=inputs=2:duration=longest:normalize=0,volume=0.88,"
      "alimiter=limit=0.95:level=0,aresample=44100,aformat=sample_rates=44100:channel_layouts="
      "stereo[a]";
  EXPECT_EQ(ffmpeg_cmd("ffmpeg", all, 60.0, "/t/sfx.wav", narration),
            concat({VIDEO_IN,
                    {"-stream_loop", "-1", "-i", "file:/a/music.mp3", "-i", "file:/t/sfx.wav", "-i",
                     "file:/a/voice.wav", "-map", "0:v"},
                    audio_tail(mixed, "60.000"),
                    VIDEO_OUT}));

  // Nothing to hear: no audio stream and no length limit.
  EXPECT_EQ(ffmpeg_cmd("ffmpeg", base, 12.0, std::nullopt, std::nullopt),
            concat({VIDEO_IN, {"-map", "0:v", "-an"}, VIDEO_OUT}));

  // Music alone.
  Options music = base;
  music.bgm = "/a/music.mp3";
  EXPECT_EQ(ffmpeg_cmd("ffmpeg", music, 10.0, std::nullopt, std::nullopt),
            concat({VIDEO_IN,
                    {"-stream_loop", "-1", "-i", "file:/a/music.mp3", "-map", "0:v"},
                    audio_tail("[1:a]asetpts=N/SR/TB,volume=0.8,afade=t=out:st=8.500:d=1.500[s0];"
                               "[s0]alimiter=limit=0.95:level=0,aresample=44100,aformat=sample_"
                               "rates=44100:channel_layouts=stereo[a]",
                               "10.000"),
                    VIDEO_OUT}));
}

TEST(EncoderCommand, GraphDetails) {
  auto graph_of = [](const Args& a) {
    for (size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == "-filter_complex") return a[i + 1];
    return std::string();
  };
  Options o;
  o.out_path = "/out/v.mp4";
  o.bgm = "/a/m.mp3";
  o.fade_out = 0;
  EXPECT_EQ(graph_of(ffmpeg_cmd("f", o, 10, {}, {})),
            "[1:a]asetpts=N/SR/"
            "TB,volume=0.8[s0];[s0]alimiter=limit=0.95:level=0,aresample=44100,aformat=sample_"
            "rates=44100:channel_layouts=stereo[a]");
  o.fade_out = 30;  // longer than the video: fade over the whole video
  o.bgm_volume = 1.5;
  EXPECT_EQ(graph_of(ffmpeg_cmd("f", o, 10, {}, {})),
            "[1:a]asetpts=N/SR/"
            "TB,volume=1.5,afade=t=out:st=0.000:d=10.000[s0];[s0]alimiter=limit=0.95:level=0,"
            "aresample=44100,aformat=sample_rates=44100:channel_layouts=stereo[a]");

  Options v;
  v.out_path = "/out/v.mp4";
  v.duck = DuckLevel::Strong;
  v.voice_volume = 1.5;
  VoiceInput trimmed{"/a/n.wav", 0.5, std::make_pair(0.2, 1.5)};
  Args a = ffmpeg_cmd("f", v, 5, {}, trimmed);
  EXPECT_EQ(graph_of(a),
            "[1:a]aformat=channel_layouts=stereo,adelay=500|500,volume=1.5[s0];"
            "[s0]alimiter=limit=0.95:level=0,aresample=44100,aformat=sample_rates=44100:channel_"
            "layouts=stereo[a]");
  const Args trim = {"-ss", "0.200", "-t", "1.500", "-i", "file:/a/n.wav"};
  EXPECT_NE(std::search(a.begin(), a.end(), trim.begin(), trim.end()), a.end());

  v.bgm = "/a/m.mp3";
  v.duck = DuckLevel::Off;
  EXPECT_EQ(graph_of(ffmpeg_cmd("f", v, 5, {}, trimmed)),
            "[1:a]asetpts=N/SR/TB,volume=0.8,afade=t=out:st=3.500:d=1.500[s0];"
            "[2:a]aformat=channel_layouts=stereo,adelay=500|500,volume=1.5[s1];"
            "[s0][s1]amix=inputs=2:duration=longest:normalize=0,volume=0.88,"
            "alimiter=limit=0.95:level=0,aresample=44100,aformat=sample_rates=44100:channel_"
            "layouts=stereo[a]");
  for (auto [duck, ratio] :
       {std::pair{DuckLevel::Strong, "ratio=4:"}, {DuckLevel::Weak, "ratio=1.6:"}}) {
    v.duck = duck;
    const std::string g = graph_of(ffmpeg_cmd("f", v, 5, {}, trimmed));
    EXPECT_NE(g.find(ratio), std::string::npos) << g;
    EXPECT_NE(g.find("[s0]anull[bg]"), std::string::npos) << g;
  }
  // Offsets round halves to even milliseconds.
  v.duck = DuckLevel::Mid;
  EXPECT_NE(
      graph_of(ffmpeg_cmd("f", v, 5, {}, VoiceInput{"/n.wav", 0.0025, {}})).find("adelay=2|2"),
      std::string::npos);
}

TEST(EncoderCommand, FilePathsAreNeverOptionsOrProtocols) {
  Options o;
  o.out_path = "-evil.mp4";
  o.bgm = "concat:a.mp3|b.mp3";
  Args a = ffmpeg_cmd("ffmpeg", o, 5, "http://x/y.wav", std::nullopt);
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(a.back(), "file:" + cwd + "/-evil.mp4");
  EXPECT_NE(std::find(a.begin(), a.end(), "file:" + cwd + "/concat:a.mp3|b.mp3"), a.end());
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i - 1] == "-i" && a[i] != "-") {
      EXPECT_EQ(a[i].rfind("file:/", 0), 0u) << a[i];
    }
  }
}

TEST(EncoderDiscovery, FindsAProgramThatRuns) {
  auto f = find_ffmpeg();
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(detail::runs(*f));
  base::TempDir dir;
  auto fake = dir.path() / "ffmpeg";
  std::ofstream(fake) << "#!/bin/sh\nexit 1\n";
  ::chmod(fake.c_str(), 0755);
  EXPECT_FALSE(detail::runs(fake.string()));
  EXPECT_FALSE(detail::runs((dir.path() / "absent").string()));
}

TEST(EncoderCommand, NumberFormats) {
  EXPECT_EQ(detail::short_decimal(0.8), "0.8");
  EXPECT_EQ(detail::short_decimal(1.0), "1.0");
  EXPECT_EQ(detail::short_decimal(1.5), "1.5");
  EXPECT_EQ(detail::short_decimal(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(detail::three_decimals(58.5), "58.500");
}

// Frames go into the pipe by reference when they are at least as big as the pipe: a buffer must
// not come back for drawing while the pipe still refers to it. The reader stops after a part of
// the first frame, so the rest of that frame sits in the pipe while the next ones are drawn; any
// buffer handed out too early would change what the reader finally gets. Small frames are
// copied; pictures that are not the sink's own buffers (a view among them) are copied too.
TEST(FrameSink, FramesArriveIntactWhileThePipeHoldsThem) {
  for (const cv::Size size : {cv::Size(1024, 720), cv::Size(64, 48)}) {
    const cv::Size buffer(size.width, size.height * 3 / 2);  // yuv420p
    base::TempDir dir;
    const std::string out = (dir.path() / "frames.raw").string();
    base::Subprocess reader(
        {{"/bin/sh", "-c", "{ head -c 700000; sleep 0.5; cat; } > \"$0\"", out}, true, -1, -1});
    std::vector<uint8_t> expected;
    std::set<const uint8_t*> buffers;
    {
      FrameSink sink(reader, size, 1);
      cv::RNG rng(size.width);
      for (int k = 0; k < 8; ++k) {
        cv::Mat frame = sink.take();
        ASSERT_EQ(frame.size(), buffer);
        buffers.insert(frame.data);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        const int repeat = k % 3 == 0 ? 2 : 1;
        for (int r = 0; r < repeat; ++r)
          expected.insert(expected.end(), frame.datastart, frame.dataend);
        ASSERT_TRUE(sink.send(frame, repeat)) << size << " " << k;
      }
      cv::Mat big(buffer.height + 2, buffer.width + 3, CV_8UC1);
      rng.fill(big, cv::RNG::UNIFORM, 0, 256);
      const cv::Mat view = big(cv::Rect({1, 2}, buffer));
      const cv::Mat copy = view.clone();
      ASSERT_TRUE(sink.send(view, 1));
      expected.insert(expected.end(), copy.datastart, copy.dataend);
      ASSERT_EQ(reader.wait(), 0);
    }
    EXPECT_LE(buffers.size(), 2u) << size;  // one being drawn, one in the pipe
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    ASSERT_EQ(got.size(), expected.size()) << size;
    EXPECT_TRUE(got == expected) << size;
  }
}

TEST(FrameSink, StopWakesATakeThatWaitsAndEndsTheTaking) {
  base::Subprocess reader({{"/bin/sh", "-c", "cat > /dev/null"}, true, -1, -1});
  FrameSink sink(reader, {32, 16}, 1);
  const cv::Mat a = sink.take(), b = sink.take();  // the whole rotation, neither sent
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  cv::Mat third(1, 1, CV_8UC3);
  std::thread waiter([&] { third = sink.take(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sink.stop();
  waiter.join();
  EXPECT_TRUE(third.empty());
  EXPECT_TRUE(sink.take().empty());
  reader.close_stdin();
  EXPECT_EQ(reader.wait(), 0);
}

// A write to an encoder that has gone reports failure instead of ending the program.
TEST(FrameSink, EncoderGone) {
  base::ignore_sigpipe();
  base::Subprocess reader({{"/bin/true"}, true, -1, -1});
  reader.wait_for(std::chrono::seconds(5));
  for (const cv::Size size : {cv::Size(640, 600), cv::Size(64, 48)}) {
    FrameSink sink(reader, size, 1);
    cv::Mat frame = sink.take();
    frame.setTo(cv::Scalar::all(1));
    EXPECT_FALSE(sink.send(frame, 3)) << size;
  }
}

}  // namespace
}  // namespace video
