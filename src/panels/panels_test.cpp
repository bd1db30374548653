#include "panels/panels.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <sstream>
#include <stdexcept>

#include "panels/fixtures.h"

namespace panels {
namespace {

using fixtures::iou;

// A found panel matches its true one when they overlap this much.
constexpr double MATCH = 0.85;

std::string boxes_text(const std::vector<cv::Rect>& boxes) {
  std::ostringstream s;
  for (const cv::Rect& b : boxes)
    s << " [" << b.x << "," << b.y << " " << b.width << "x" << b.height << "]";
  return s.str();
}

// Every true panel found, none besides, in the true order.
void expect_read(const fixtures::Page& page, Reading reading, const std::string& what) {
  const std::vector<cv::Rect>& truth = reading == Reading::RightToLeft ? page.rtl : page.ltr;
  const Found f = find_panels(page.rgb, reading);
  EXPECT_EQ(f.page, page.rgb.size()) << what;
  EXPECT_GE(f.confidence, 0.0) << what;
  EXPECT_LE(f.confidence, 1.0) << what;
  if (!page.confident) {
    EXPECT_FALSE(f.confident) << what << ":" << boxes_text(f.boxes);
    EXPECT_TRUE(f.boxes.empty()) << what;
    EXPECT_FALSE(f.why.empty()) << what;
    return;
  }
  ASSERT_TRUE(f.confident) << what << ": " << f.why << " (" << f.confidence << ")"
                           << boxes_text(f.boxes);
  EXPECT_TRUE(f.why.empty()) << what;
  ASSERT_EQ(f.boxes.size(), truth.size())
      << what << "\n found:" << boxes_text(f.boxes) << "\n truth:" << boxes_text(truth);
  for (size_t i = 0; i < truth.size(); ++i) {
    EXPECT_GE(iou(f.boxes[i], truth[i]), MATCH)
        << what << " panel " << i << "\n found:" << boxes_text(f.boxes)
        << "\n truth:" << boxes_text(truth);
  }
}

// Every layout of the fixture table, read both ways.
TEST(FindPanels, ReadsEveryLayoutInOrder) {
  for (const fixtures::Page& page : fixtures::pages()) {
    expect_read(page, Reading::RightToLeft, page.name + " (rtl)");
    expect_read(page, Reading::LeftToRight, page.name + " (ltr)");
  }
}

// Pages far larger and smaller than the working copy (a 300 dpi scan, a small preview, a page
// of other proportions): the boxes come back in each page's own pixels.
TEST(FindPanels, BoxesAreInThePagesOwnPixels) {
  for (const cv::Size size : {cv::Size(2480, 3508), cv::Size(517, 731), cv::Size(1200, 1400)}) {
    const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height);
    for (const char* name : {"straight", "slanted", "bleed", "koma4"}) {
      const fixtures::Page page = fixtures::page(name, size, 5);
      expect_read(page, Reading::RightToLeft, page.name + " " + what);
    }
  }
}

// Other seeds move the art, the bubbles' neighbourhood and (for the sample page) the gutters.
TEST(FindPanels, ReadsSamplePagesOfManySeeds) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const fixtures::Page page = fixtures::sample_page({900, 1273}, seed);
    expect_read(page, Reading::RightToLeft, "sample " + std::to_string(seed));
  }
}

// A photograph-like page with a slight JPEG-like blur and noise still reads: gutters are not
// required to be exactly the paper's value.
TEST(FindPanels, ToleratesNoiseOnThePaper) {
  fixtures::Page page = fixtures::pages()[0];
  cv::Mat noise(page.rgb.size(), CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
  cv::Mat noisy;
  cv::GaussianBlur(page.rgb, noisy, cv::Size(3, 3), 0);
  cv::subtract(noisy, noise, noisy);  // paper darkens a little, never overflows past white
  page.rgb = noisy;
  expect_read(page, Reading::RightToLeft, "noisy straight");
}

// A blank page, a uniform grey page and a tiny page are declined, not failures.
TEST(FindPanels, DeclinesPagesWithoutPanels) {
  for (const cv::Mat& page : {cv::Mat(1414, 1000, CV_8UC3, cv::Scalar::all(255)),
                              cv::Mat(1414, 1000, CV_8UC3, cv::Scalar::all(128)),
                              cv::Mat(3, 2, CV_8UC3, cv::Scalar::all(0))}) {
    const Found f = find_panels(page, Reading::RightToLeft);
    EXPECT_FALSE(f.confident);
    EXPECT_TRUE(f.boxes.empty());
    EXPECT_FALSE(f.why.empty());
  }
}

TEST(FindPanels, RefusesOtherPictureTypes) {
  EXPECT_THROW(find_panels(cv::Mat(10, 10, CV_8UC1), Reading::RightToLeft), std::invalid_argument);
  EXPECT_THROW(find_panels(cv::Mat(), Reading::RightToLeft), std::invalid_argument);
}

}  // namespace
}  // namespace panels
