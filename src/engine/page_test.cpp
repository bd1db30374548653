/*
 * Exercises page preparation and drawing: the body's fitted box, the three backgrounds, the zoom
 * geometry, and drawing into reused buffers, views and bands of rows. Each result is compared byte
 * for byte with a freshly made canvas. Inputs come as decoded pictures in several channel layouts
 * or as image files, some carrying an ICC profile. noise and same are the shared helpers:
 * repeatable random pictures, and exact equality of size, type and every byte.
 */
#include "engine/page.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <opencv2/imgproc.hpp>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "engine/constants.h"
#include "engine/resample.h"

namespace engine {
namespace {

// The upper bound of cv::RNG's UNIFORM fill is exclusive, so every byte value 0 to 255 can occur;
// the seed makes each picture repeatable.
cv::Mat noise(int w, int h, uint64_t seed) {
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// Size and type are compared first because cv::norm raises an error on mismatched matrices instead
// of returning a difference.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(Page, BodyFitsTheFrame) {
  struct Case {
    cv::Size page, frame;
    cv::Rect box;
  };
  // First case: scale min(1080/1000, 1920/1400) = 1.08 gives 1080×1512, at y = (1920 − 1512)/2 =
  // 204. Too tall: scale 1920/2500 = 0.768 gives width 768, at x = (1080 − 768)/2 = 156. Wide: the
  // height rounds to 771, which leaves 1149 spare rows, 574 above and 575 below.
  const Case cases[] = {
      {{1000, 1400}, {1080, 1920}, {0, 204, 1080, 1512}},
      {{300, 420}, {1080, 1920}, {0, 204, 1080, 1512}},   // bodies are enlarged too
      {{1000, 2500}, {1080, 1920}, {156, 0, 768, 1920}},  // too tall: fills the height
      {{1400, 1000}, {1080, 1920}, {0, 574, 1080, 771}},  // odd spare pixel goes below
      {{300, 420}, {360, 640}, {0, 68, 360, 504}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::fit_box(c.page.width, c.page.height, c.frame.width, c.frame.height), c.box)
        << c.page;
  }
  // The whole of prepare_page on two of them, with a decoded picture.
  for (const Case& c : {cases[1], cases[3]}) {
    const cv::Mat img = noise(c.page.width, c.page.height, 3);
    const Page p = prepare_page(img, c.frame.width, c.frame.height, Background::Black);
    EXPECT_EQ(p.box, c.box) << c.page;
    EXPECT_TRUE(same(p.body, resize(img, c.box.size(), Filter::Lanczos))) << c.page;
    EXPECT_EQ(p.bg.size(), c.frame);
  }
}

TEST(Page, Backgrounds) {
  // 1080/8 = 135 and 1920/8 = 240.
  EXPECT_EQ(detail::blur_size(1080, 1920), cv::Size(135, 240));
  // A uniform page stays uniform through the resize and the blur, so only the darkening shows:
  // every byte becomes 140.
  const cv::Mat white(1400, 1000, CV_8UC3, cv::Scalar::all(255));
  // A white page darkens to 140 (the integer part of 255 × 0.55) everywhere.
  EXPECT_TRUE(same(make_background(white, 1080, 1920, Background::Blur),
                   cv::Mat(1920, 1080, CV_8UC3, cv::Scalar::all(140))));
  EXPECT_TRUE(same(make_background(white, 64, 48, Background::Black),
                   cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(0))));
  EXPECT_TRUE(same(make_background(white, 64, 48, Background::White),
                   cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(255))));
}

TEST(Page, BlurredBackgroundFollowsThePage) {
  // Left half black, right half white: the background is dark on the left, 140 on the far right,
  // and blurred (no hard step) in the middle.
  cv::Mat img(1400, 1000, CV_8UC3, cv::Scalar::all(0));
  img.colRange(500, 1000).setTo(cv::Scalar::all(255));
  const cv::Mat bg = make_background(img, 1080, 1920, Background::Blur);
  // Column 20 must be exactly 0 and column 1060 exactly 140. The step check below then makes the
  // change between them gradual, at most 3 per pixel along row 960.
  const cv::Vec3b left = bg.at<cv::Vec3b>(960, 20), right = bg.at<cv::Vec3b>(960, 1060);
  EXPECT_EQ(left, cv::Vec3b(0, 0, 0));
  EXPECT_EQ(right, cv::Vec3b(140, 140, 140));
  int steps = 0;
  for (int x = 1; x < 1080; ++x) {
    steps =
        std::max(steps, std::abs(bg.at<cv::Vec3b>(960, x)[0] - bg.at<cv::Vec3b>(960, x - 1)[0]));
  }
  EXPECT_LE(steps, 3);
}

TEST(Page, ZoomWindows) {
  struct Case {
    double z;
    cv::Size enlarged;
    cv::Rect window, box;
  };
  // z = 1.04: round(1080 × 1.04) = 1123 and round(1512 × 1.04) = 1572. Only the width overflows,
  // so the window starts at x = (1123 − 1080)/2 = 21 and the box at y = (1920 − 1572)/2 = 174. At
  // z = 1.5 the height 2268 overflows as well, which gives window y = 174 and a box that fills the
  // frame.
  const Case cases[] = {
      {1.04, {1123, 1572}, {21, 0, 1080, 1572}, {0, 174, 1080, 1572}},
      {1.2, {1296, 1814}, {108, 0, 1080, 1814}, {0, 53, 1080, 1814}},
      {1.5, {1620, 2268}, {270, 174, 1080, 1920}, {0, 0, 1080, 1920}},
  };
  const Page p{
      cv::Mat(1920, 1080, CV_8UC3, cv::Scalar::all(9)), noise(1080, 1512, 1), {0, 204, 1080, 1512}};
  for (const Case& c : cases) {
    const auto g = detail::zoom_geometry(p.body.size(), p.bg.size(), c.z);
    EXPECT_EQ(g.enlarged, c.enlarged) << c.z;
    EXPECT_EQ(g.window, c.window) << c.z;
    EXPECT_EQ(g.box, c.box) << c.z;
  }
  const Page z = zoom_page(p, 1.04);
  EXPECT_EQ(z.box, cases[0].box);
  EXPECT_EQ(z.bg.data, p.bg.data);  // the background is shared
  // The zoomed body must equal that window of a whole bilinear enlargement, so resampling only the
  // window must not change the bytes.
  EXPECT_TRUE(same(z.body, resize(p.body, cases[0].enlarged, Filter::Bilinear)(cases[0].window)));

  // 1.0001 itself is not above the threshold, so each of these returns the page unchanged, sharing
  // its body's pixels.
  for (double unchanged : {1.0001, 1.0, 0.9}) {
    const Page same_page = zoom_page(p, unchanged);
    EXPECT_EQ(same_page.body.data, p.body.data) << unchanged;
    EXPECT_EQ(same_page.box, p.box) << unchanged;
  }
}

TEST(Page, CanvasIsAFreshFrame) {
  const Page p = prepare_page(noise(300, 420, 2), 360, 640, Background::Blur);
  // The clones are taken before drawing, so the last two checks show that canvas leaves the page's
  // own pixels untouched.
  const cv::Mat bg = p.bg.clone(), body = p.body.clone();
  const cv::Mat one = p.canvas(), two = p.canvas();
  EXPECT_TRUE(same(one, two));
  EXPECT_TRUE(same(one(p.box), p.body));
  EXPECT_TRUE(same(one.rowRange(0, p.box.y), p.bg.rowRange(0, p.box.y)));
  EXPECT_TRUE(same(p.bg, bg));
  EXPECT_TRUE(same(p.body, body));
}

// The held frames are drawn into buffers that held earlier frames, or into a view of a larger
// picture: the result must be the fresh canvas byte for byte, with nothing outside it touched.
TEST(Page, ZoomedCanvasDrawnIntoAGivenBuffer) {
  const Page pages[] = {
      {noise(1080, 1920, 3), noise(1080, 1512, 1), {0, 204, 1080, 1512}},
      {noise(361, 640, 4), noise(301, 455, 5), {27, 91, 301, 455}},  // odd sizes, off centre
      {noise(64, 48, 6), noise(64, 20, 7), {0, 14, 64, 20}},         // wider than tall
  };
  for (const Page& p : pages) {
    const cv::Size frame = p.bg.size();
    // 1.00005 is below the zoom threshold and takes the plain path; 1.002 barely changes the
    // body's size.
    for (double z : {1.0, 1.00005, 1.002, 1.0213, 1.04, 1.3, 2.5}) {
      const cv::Mat fresh = zoom_page(p, z).canvas();
      // The buffer starts as noise, so any byte the drawing skipped would show up in the
      // comparison.
      cv::Mat reused = noise(frame.width, frame.height, 8);
      const uint8_t* memory = reused.data;
      zoom_canvas(p, z, reused);
      // An unchanged data pointer shows that a buffer already W×H RGB is drawn into in place, not
      // reallocated.
      EXPECT_EQ(reused.data, memory) << frame << " " << z;
      EXPECT_TRUE(same(reused, fresh)) << frame << " " << z;

      cv::Mat big = noise(frame.width + 9, frame.height + 5, 9);
      cv::Mat expected = big.clone();
      // The view starts at (4, 3) inside a picture 9 columns and 5 rows larger. Comparing the
      // whole picture checks that the border around the view is left as it was.
      fresh.copyTo(expected(cv::Rect({4, 3}, frame)));
      cv::Mat view = big(cv::Rect({4, 3}, frame));
      zoom_canvas(p, z, view);
      EXPECT_TRUE(same(big, expected)) << frame << " " << z;
    }
    cv::Mat canvas = noise(frame.width, frame.height, 10);
    p.canvas(canvas);
    EXPECT_TRUE(same(canvas, p.canvas())) << frame;
  }
}

// A frame drawn a band of rows at a time (bands of any height, the last one short, each into a
// buffer left over from other rows) has the whole frame's bytes: held frames pushed in about the
// frame or an area of it, and the page itself.
TEST(Page, BandsOfRowsGiveTheWholeFrame) {
  const Page pages[] = {
      {noise(360, 640, 3), noise(360, 504, 1), {0, 68, 360, 504}},
      {noise(361, 640, 4), noise(301, 455, 5), {27, 91, 301, 455}},  // odd sizes, off centre
  };
  const cv::Rect areas[] = {{0, 0, 361, 640}, {12, 40, 330, 520}};
  for (const Page& p : pages) {
    const cv::Size frame = p.bg.size();
    for (const cv::Rect& area : areas) {
      for (double z : {1.0, 1.0213, 1.04, 1.3}) {
        // The areas are clipped to the frame, because the first one is a column wider than the
        // first page's 360-wide frame.
        const cv::Mat whole = zoom_page(p, z, area & cv::Rect({}, frame)).canvas();
        // 640 rows split into 7-row bands leave a last band of 3 rows.
        for (int band : {1, 7, 32, frame.height}) {
          cv::Mat got(frame, CV_8UC3);
          // One buffer serves every band and still holds the bytes of the band before, so each
          // call must overwrite all of its rows.
          cv::Mat rows = noise(frame.width, band, 12);
          for (int y0 = 0; y0 < frame.height; y0 += band) {
            cv::Mat r = rows.rowRange(0, std::min(band, frame.height - y0));
            zoom_canvas_rows(p, z, area & cv::Rect({}, frame), y0, r);
            r.copyTo(got.rowRange(y0, y0 + r.rows));
          }
          EXPECT_TRUE(same(got, whole)) << frame << " " << area << " " << z << " " << band;
        }
      }
    }
    cv::Mat rows = noise(frame.width, 50, 13);
    cv::Mat last = rows.rowRange(0, 40);
    // A band that ends at the frame's bottom row, drawn into the first 40 rows of a 50-row buffer.
    p.canvas_rows(600, last);
    EXPECT_TRUE(same(last, p.canvas().rowRange(600, 640))) << frame;
  }
  // A band must lie inside the frame and be RGB of the frame's width.
  const Page& p = pages[0];
  // Rejected bands: a start above the frame, one running past row 640 (638 + 4), a width one
  // column short, four channels, and an empty matrix.
  for (const auto& [y0, band] : {std::pair{-2, cv::Mat(4, 360, CV_8UC3)},
                                 {638, cv::Mat(4, 360, CV_8UC3)},
                                 {0, cv::Mat(4, 359, CV_8UC3)},
                                 {0, cv::Mat(4, 360, CV_8UC4)},
                                 {0, cv::Mat()}}) {
    cv::Mat rows = band;
    EXPECT_THROW(p.canvas_rows(y0, rows), std::invalid_argument) << y0 << " " << rows.size;
    // At z = 1.04 the zoomed drawing must reject the same bands.
    EXPECT_THROW(zoom_canvas_rows(p, 1.04, {0, 0, 360, 640}, y0, rows), std::invalid_argument);
  }
}

TEST(Page, InputsOfAnyColourMode) {
  const cv::Mat rgb = noise(120, 168, 4);
  const Page ref = prepare_page(rgb, 90, 160);

  base::TempDir dir;
  // A picture written under a non-ASCII file name and read back must give the same page as the
  // decoded picture.
  const auto png = dir.path() / "ページ.png";
  base::write_image(png, rgb);
  const Page from_file = prepare_page(png.string(), 90, 160);
  EXPECT_TRUE(same(from_file.body, ref.body));
  EXPECT_TRUE(same(from_file.bg, ref.bg));

  cv::Mat rgba;
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  std::vector<cv::Mat> planes;
  cv::split(rgba, planes);
  // With alpha set to zero the body still matches, so the colour channels are kept as they are,
  // not blended with anything.
  planes[3].setTo(0);  // alpha is dropped, not composited
  cv::merge(planes, rgba);
  EXPECT_TRUE(same(prepare_page(rgba, 90, 160).body, ref.body));

  cv::Mat grey(168, 120, CV_8UC1, cv::Scalar(77)), grey_rgb(168, 120, CV_8UC3, cv::Scalar::all(77));
  // Grey is expanded to three equal channels, matching an RGB picture of the same value.
  EXPECT_TRUE(same(prepare_page(grey, 90, 160).body, prepare_page(grey_rgb, 90, 160).body));
}

TEST(Page, PagesWithAColourProfileAreFramedInSrgb) {
  // A page exported in ProPhoto RGB (gamma 1.8): pure red over grey 127 in its own values.
  const cmsCIExyY d50 = {0.3457, 0.3585, 1.0};
  const cmsCIExyYTRIPLE prophoto = {
      {0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d50, &prophoto, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string icc(size, '\0');
  // The first call only reports the size; the second fills the buffer.
  cmsSaveProfileToMem(profile, icc.data(), &size);
  // What Little CMS makes of the two colours in sRGB (relative colorimetric, black point
  // compensation).
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM x =
      cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_BLACKPOINTCOMPENSATION);
  const uint8_t stored[6] = {255, 0, 0, 127, 127, 127};
  uint8_t want[6];
  // Little CMS gives the sRGB values of the two stored colours, and the framed page must match
  // them within 2 per channel.
  cmsDoTransform(x, stored, want, 2);
  cmsDeleteTransform(x);
  cmsCloseProfile(srgb);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);

  // The 64×96 page fills the 256×384 frame at scale 4, so frame row 96 lies in the red top half
  // and row 288 in the grey bottom half, both at column 128.
  cv::Mat page(96, 64, CV_8UC3, cv::Scalar(127, 127, 127));
  page(cv::Rect(0, 0, 64, 48)).setTo(cv::Scalar(255, 0, 0));
  base::TempDir dir;
  for (const char* name : {"P001.png", "P001.jpg"}) {
    const auto file = dir.path() / name;
    base::write_image(file, page, 98, icc);
    const cv::Mat frame = prepare_page(file.string(), 256, 384, Background::White).canvas();
    const cv::Vec3b red = frame.at<cv::Vec3b>(96, 128), grey = frame.at<cv::Vec3b>(288, 128);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(red[k], want[k], 2) << name << " red, channel " << k;
      EXPECT_NEAR(grey[k], want[3 + k], 2) << name << " grey, channel " << k;
    }
  }
}

TEST(Page, SameOnEveryThreadCount) {
  const cv::Mat img = noise(1000, 1400, 8);
  const Page many = prepare_page(img, 1080, 1920);
  const cv::Mat zoomed = zoom_page(many, 1.04).canvas();
  // OpenCV's thread count is restored right after the single-threaded run, so later tests use the
  // original count.
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  const Page one = prepare_page(img, 1080, 1920);
  const cv::Mat zoomed_one = zoom_page(one, 1.04).canvas();
  cv::setNumThreads(threads);
  EXPECT_TRUE(same(one.bg, many.bg));
  EXPECT_TRUE(same(one.body, many.body));
  EXPECT_TRUE(same(zoomed_one, zoomed));
}

TEST(Page, Failures) {
  base::TempDir dir;
  const auto missing = dir.path() / "P009.jpg";
  // The error for a missing file must name the file.
  try {
    prepare_page(missing.string(), 90, 160);
    FAIL() << "no error";
  } catch (const base::ProcessingError& e) {
    EXPECT_NE(std::string(e.what()).find("P009.jpg"), std::string::npos) << e.what();
  }
  EXPECT_THROW(prepare_page(cv::Mat(), 90, 160), base::ProcessingError);
  // A 16-bit picture is rejected, and so is a frame of width 0.
  EXPECT_THROW(prepare_page(cv::Mat(10, 10, CV_16UC3), 90, 160), base::ProcessingError);
  EXPECT_THROW(prepare_page(noise(10, 10, 1), 0, 160), base::ProcessingError);
}

}  // namespace
}  // namespace engine
