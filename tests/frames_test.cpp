// The frames of the example chapter, as the build hands them to the encoder: a stand-in encoder
// keeps the raw frames, whose hashes are pinned, so that a change to how frames are drawn shows
// here as a changed hash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "base/subprocess.h"
#include "engine/yuv.h"
#include "tests/support/media.h"
#include "tests/support/stand_in_encoder.h"
#include "video/build.h"
#include "video/encoder.h"
#include "video/frame_assembler.h"
#include "video/job_check.h"
#include "video/sources.h"
#include "video/timing.h"

namespace video {
namespace {

namespace fs = std::filesystem;

/// FNV-1a, 64 bits: enough to tell frames apart, and the same on every machine.
uint64_t fnv1a(const uint8_t* data, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

std::string hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

using testing_support::StandInEncoder;

fs::path chapter() { return fs::path(VEMIDRAK_SOURCE_DIR) / "examples" / "chapter1"; }

/// The raw frames of one build of the example chapter with `o` (out_path is set here).
struct Frames {
  std::string bytes;
  int width = 0, height = 0, count = 0;
  /// A frame as the encoder receives it: yuv420p, the chroma planes at half size.
  size_t frame_bytes() const { return size_t(width) * height * 3 / 2; }
  const uint8_t* frame(int k) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + size_t(k) * frame_bytes();
  }
  std::string hash() const {
    return hex(fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
};

Frames build_frames(Options o) {
  base::TempDir out;
  StandInEncoder encoder;
  o.out_path = (out.path() / "out.mp4").string();
  const PageList pages = list_pages(chapter().string());
  const BuildResult built = build_video(pages, o);
  Frames f;
  f.bytes = base::read_file(encoder.frames(), uint64_t(1) << 32);
  f.width = built.width;
  f.height = built.height;
  f.count = int(f.bytes.size() / f.frame_bytes());
  EXPECT_EQ(f.bytes.size(), size_t(f.count) * f.frame_bytes());
  return f;
}

Options chapter_job() {
  Options o;
  o.width = 270;
  o.height = 480;
  o.fps = 8;
  o.seed = 7;
  o.sec_per_page = 1.5;
  return o;
}

/// The three looks of the example chapter whose frames are pinned (frame count and hash of all
/// frames as yuv420p). At this small size the pages are decoded at half their size (a JPEG far
/// larger than where it is shown is decoded reduced); otherwise the frames are those the build
/// drew before the frame assembler was introduced, converted with BT.709.
struct PinnedCase {
  const char* name;
  void (*set)(Options&, const fs::path& dir);
  int frames;
  const char* hash;
};

const PinnedCase PINNED[] = {
    {"curl with cards and music",
     [](Options& o, const fs::path& dir) {
       testing_support::make_tone(dir / "music.wav", 2.0);
       o.bgm = (dir / "music.wav").string();
       o.intro.on = true;
       o.intro.text = "第一話\nはじまり";
       o.intro.url = "https://example.com/";
       o.outro.on = true;
       o.outro.kind = CardKind::Image;
       o.outro.image = (chapter() / "P003a.jpg").string();
     },
     108, "60f1d603fa31ddbe"},
    {"door, left to right, no zoom",
     [](Options& o, const fs::path&) {
       o.style = TurnStyle::Door;
       o.direction = Direction::Ltr;
       o.zoom = 0;
       o.bg_mode = Background::White;
     },
     72, "892dd97f835b0806"},
    {"phone frame with a vertical card",
     [](Options& o, const fs::path&) {
       o.phone_frame = true;
       o.phone_outside = PhoneOutside::Black;
       o.intro.on = true;
       o.intro.text = "縦書きの\nタイトル";
       o.card_vertical = true;
       o.card_style = CardStyle::White;
     },
     88, "65e40f210941a45e"},
};

TEST(ChapterFrames, AreThePinnedBytes) {
  for (const PinnedCase& c : PINNED) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    Options o = chapter_job();
    c.set(o, dir.path());
    const Frames f = build_frames(o);
    EXPECT_EQ(f.count, c.frames);
    EXPECT_EQ(f.hash(), c.hash);
  }
}

// The assembler starts at any frame: each frame drawn on its own, from the last backwards,
// equals the build's frame of that index — first and middle frames of every hold, the middle
// of every turn, inside the cards and inside the phone frame.
TEST(ChapterFrames, AnyFrameDrawnOnItsOwnIsTheBuildsFrame) {
  for (const PinnedCase& c : PINNED) {
    SCOPED_TRACE(c.name);
    base::TempDir dir;
    Options o = chapter_job();
    c.set(o, dir.path());
    const Frames built = build_frames(o);

    const PageList pages = list_pages(chapter().string());
    const JobCheck check = check_job(pages, o, CheckDepth::Plan);
    ASSERT_TRUE(check.timing.has_value());
    const FramePlan plan = frame_plan(pages, o, *check.timing);
    ASSERT_EQ(plan.total_frames, built.count);
    std::vector<int> frames = {built.count - 1};
    for (size_t i = 0; i < plan.items.size(); ++i) {
      const ItemPlan& n = plan.counts[i];
      frames.push_back(plan.first_frame[i]);
      if (n.hold > 2) frames.push_back(plan.first_frame[i] + n.hold / 2);
      if (n.turn > 0 && i + 1 < plan.items.size())
        frames.push_back(plan.first_frame[i] + n.hold + (n.turn + 1) / 2);
    }
    std::sort(frames.rbegin(), frames.rend());
    FrameAssembler assembler(o, {built.width, built.height});
    cv::Mat out, yuv;
    for (int k : frames) {
      assembler.draw(plan, k, out);
      ASSERT_EQ(out.size(), cv::Size(built.width, built.height));
      engine::rgb_to_yuv420(out, yuv);
      ASSERT_TRUE(yuv.isContinuous());
      EXPECT_EQ(std::memcmp(yuv.data, built.frame(k), built.frame_bytes()), 0) << "frame " << k;
    }
  }
}

}  // namespace
}  // namespace video
