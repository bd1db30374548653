#include "preview/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <string>

#include "base/files.h"
#include "base/image_io.h"
#include "base/rng.h"
#include "engine/card.h"
#include "engine/flip.h"
#include "engine/flip_frame.h"
#include "engine/phone.h"
#include "form/form.h"
#include "tests/support/media.h"
#include "tests/support/pdf_maker.h"
#include "video/mode_text.h"
#include "video/platform.h"

namespace preview {
namespace {

namespace fs = std::filesystem;

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

FrameItem page_item(const fs::path& p) {
  FrameItem it;
  it.page = p.string();
  return it;
}

// Options of a 720×1280 job with the default look.
video::Options job() {
  video::Options o = form::collect(form::Form{});
  o.width = 720;
  o.height = 1280;
  return o;
}

TEST(Preview, EqualsTheEnginesOwnFrame) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2, 200, 280);
  const Transition tr{"P001 → P002", page_item(dir.path() / "P001.jpg"),
                      page_item(dir.path() / "P002.jpg")};
  for (const bool phone : {false, true}) {
    for (const video::TurnStyle style : {video::TurnStyle::Curl, video::TurnStyle::Door}) {
      video::Options o = job();
      o.phone_frame = phone;
      o.style = style;
      PreviewCache cache;
      const cv::Mat got = render_preview(tr, 0.45, o, cache);

      // The same frame drawn straight with the engine at half size.
      int W = 360, H = 640;
      std::shared_ptr<const engine::PhoneLayout> lay;
      if (phone) {
        lay = engine::phone_layout(360, 640, o.phone_outside);
        W = lay->sw;
        H = lay->sh;
      }
      const engine::Page a =
          engine::zoom_page(engine::prepare_page((dir.path() / "P001.jpg").string(), W, H), 1.04);
      const engine::Page b = engine::prepare_page((dir.path() / "P002.jpg").string(), W, H);
      base::Rng rng(1);
      const auto params = engine::make_flip_params(rng, 1.0, 0.55, 0.09, 0.06);
      cv::Mat want = engine::render_flip(a, b, engine::humanize_progress(0.45),
                                         engine::Direction::Rtl, params, style);
      if (phone) want = engine::phone_wrap(want, *lay);
      EXPECT_EQ(got.size(), cv::Size(360, 640)) << phone << video::mode_text(style);
      EXPECT_TRUE(same(got, want)) << phone << video::mode_text(style);
      // The pages were prepared at the phone's screen size and are reused.
      EXPECT_EQ(cache.prepared(), 2);
      cache.page(tr.a, W, H, o);
      EXPECT_EQ(cache.prepared(), 2);
      // The same transition always shows the same motion.
      EXPECT_TRUE(same(render_preview(tr, 0.45, o, cache), got));
      EXPECT_FALSE(same(render_preview(tr, 0.7, o, cache), got));
    }
  }
}

TEST(Preview, PageTurnsOffShowPageAAtTheEndOfItsHold) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 2, 200, 280);
  const Transition tr{"P001 → P002", page_item(dir.path() / "P001.jpg"),
                      page_item(dir.path() / "P002.jpg")};
  video::Options o = job();
  o.flip_on = false;
  PreviewCache cache;
  const engine::Page a = engine::prepare_page((dir.path() / "P001.jpg").string(), 360, 640);
  EXPECT_TRUE(same(render_preview(tr, 0.9, o, cache), engine::zoom_page(a, 1.04).canvas()));
  EXPECT_EQ(cache.prepared(), 1);
  o.zoom = 0;
  EXPECT_TRUE(same(render_preview(tr, 0.9, o, cache), a.canvas()));
  // A single page: no turn, whatever the position.
  o.flip_on = true;
  const Transition one{"P001（1枚のみ）", tr.a, std::nullopt};
  EXPECT_TRUE(same(render_preview(one, 0.5, o, cache), a.canvas()));
}

TEST(PreviewCache, KeysAndTheThirteenEntryRule) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 14, 40, 56);
  video::Options o = job();
  FrameItem card;
  card.kind = FrameItem::Kind::Card;
  card.text = "第1話";
  const FrameItem page = page_item(dir.path() / "P001.jpg");
  PreviewCache cache;
  const Transition tr{"タイトル → P001", card, page};
  render_preview(tr, 0.3, o, cache);
  EXPECT_EQ(cache.prepared(), 2);
  // Only the card's look changed: the card is prepared again, the page is reused.
  const std::string serif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc";
  o.card_font = fs::exists(serif) ? serif : "/nonexistent.ttf";
  render_preview(tr, 0.3, o, cache);
  EXPECT_EQ(cache.prepared(), 3);
  // Neither zoom nor the turn's settings are part of the key.
  o.zoom = 0.1;
  o.style = video::TurnStyle::Door;
  o.shadow = 0.9;
  render_preview(tr, 0.6, o, cache);
  EXPECT_EQ(cache.prepared(), 3);
  // The background is.
  o.bg_mode = video::Background::Black;
  render_preview(tr, 0.6, o, cache);
  EXPECT_EQ(cache.prepared(), 5);  // the background is part of every key
  // The cache empties itself when a new entry would make it larger than 13.
  for (int i = 2; i <= 14; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.jpg", i);
    cache.page(page_item(dir.path() / name), 100, 100, o);
    EXPECT_LE(cache.size(), PreviewCache::MAX_ENTRIES);
  }
  EXPECT_LT(cache.size(), PreviewCache::MAX_ENTRIES);
}

TEST(Preview, FailuresCarryTheirMessage) {
  base::TempDir dir;
  testing_support::write_pages(dir.path(), 1, 40, 56);
  FrameItem missing;
  missing.kind = FrameItem::Kind::CardImage;
  missing.image = (dir.path() / "missing.png").string();
  PreviewCache cache;
  const Transition tr{"タイトル → P001", missing, page_item(dir.path() / "P001.jpg")};
  try {
    render_preview(tr, 0.5, job(), cache);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing.png"), std::string::npos) << e.what();
  }
  // A damaged PDF page.
  const fs::path pdf = dir.path() / "b.pdf";
  testing_support::write_pdf(pdf, {{300, 420}});
  FrameItem p;
  p.page = video::PdfSrc{pdf.string(), 0};
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4 broken";
  EXPECT_THROW(render_preview({"PDF p.1（1枚のみ）", p, std::nullopt}, 0.5, job(), cache),
               std::exception);
}

TEST(Preview, FitIntoTheArea) {
  const cv::Mat img(960, 540, CV_8UC3, cv::Scalar(10, 200, 30));
  struct Case {
    int area_w, area_h;
    cv::Size want;
  };
  const Case cases[] = {
      {304, 537, {300, 533}},      // the default preview area: box 300×533
      {60, 900, {80, 142}},        // narrower than 84 px: an 80-px box
      {10, 10, {45, 80}},          // both sides at the 80-px minimum
      {1084, 4000, {1080, 1920}},  // enlarged when the area is larger
  };
  for (const Case& c : cases) {
    const cv::Mat out = fit_preview(img, c.area_w, c.area_h);
    EXPECT_EQ(out.size(), c.want) << c.area_w << "×" << c.area_h;
    EXPECT_EQ(out.type(), CV_8UC3);
  }
  // A picture far wider than tall never becomes 0 pixels high, nor larger than a photo.
  const cv::Mat strip(1, 40000, CV_8UC3, cv::Scalar(0, 0, 0));
  EXPECT_EQ(fit_preview(strip, 300, 533).size(), cv::Size(296, 1));
  EXPECT_LE(fit_preview(img, 100000, 100000).rows, MAX_PHOTO_SIDE);
}

TEST(Preview, HugePageIsFittedBeforeItReachesTheWindow) {
  base::TempDir dir;
  cv::Mat wide(40, 19000, CV_8UC3, cv::Scalar(200, 100, 50));
  base::write_image(dir.path() / "P001.png", wide);
  const fs::path pdf = dir.path() / "scroll.pdf";
  testing_support::write_pdf(pdf, {{14400, 30}});
  FrameItem pdf_page;
  pdf_page.page = video::PdfSrc{pdf.string(), 0};
  video::Options o = job();
  PreviewCache cache;
  for (const FrameItem& item : {page_item(dir.path() / "P001.png"), pdf_page}) {
    const cv::Mat img = render_preview({"x（1枚のみ）", item, std::nullopt}, 0.5, o, cache);
    EXPECT_EQ(img.size(), cv::Size(360, 640));
    EXPECT_EQ(fit_preview(img, 304, 537).size(), cv::Size(300, 533));
  }
}

TEST(Preview, PlayRunsFromZeroToOneInTwentyThreeSteps) {
  double t = 0;
  int steps = 0;
  for (bool done = false; !done; ++steps) {
    const PlayStep s = play_step(t);
    EXPECT_GT(s.position, t);
    t = s.position;
    done = s.done;
    ASSERT_LT(steps, 100);
  }
  EXPECT_EQ(steps, 23);
  EXPECT_EQ(t, 1.0);
}

}  // namespace
}  // namespace preview

namespace preview {
namespace {

// The overlay tints exactly the covered areas half-way and leaves the uncovered inside alone.
TEST(CoveredAreas, TintOnlyWhereThePlatformCovers) {
  for (const video::PlatformAreas& s : video::platforms()) {
    cv::Mat img(480, 270, CV_8UC3, cv::Scalar(200, 200, 200));
    draw_covered_areas(img, s.platform);
    const cv::Rect open = video::uncovered_rect(s.platform, img.size());
    const cv::Rect inside(open.x + 3, open.y + 3, open.width - 6, open.height - 6);
    EXPECT_EQ(cv::norm(img(inside), cv::Mat(inside.size(), CV_8UC3, cv::Scalar(200, 200, 200)),
                       cv::NORM_INF),
              0)
        << s.name;
    for (const cv::Rect& r : video::covered_rects(s.platform, img.size()))
      EXPECT_EQ(img.at<cv::Vec3b>(r.y + r.height / 2, r.x + r.width / 2), cv::Vec3b(115, 117, 124))
          << s.name;
  }
  cv::Mat img(48, 27, CV_8UC3, cv::Scalar(200, 200, 200));
  draw_covered_areas(img, video::Platform::NotSet);
  EXPECT_EQ(cv::countNonZero(img.reshape(1) != 200), 0);
}

}  // namespace
}  // namespace preview
