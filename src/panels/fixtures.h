#pragma once
/// Generated manga pages with their true panels, shared by the finder's tests and benchmark:
/// white (or black) paper, black panel borders, gutters of several widths, noisy grey art,
/// speech bubbles (white ellipses with a black outline), page numbers, captions and logos.
/// Not part of the application.
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace panels::fixtures {

struct Page {
  std::string name;
  cv::Mat rgb;                // CV_8UC3
  std::vector<cv::Rect> rtl;  // the true panels read right to left; empty: shown whole
  std::vector<cv::Rect> ltr;  // the same panels read left to right
  bool confident = true;      // false: the finder should decline the page
};

/// Every layout the finder must read, drawn at `size` (A-series proportions by default); the
/// same seed draws the same pictures.
std::vector<Page> pages(cv::Size size = {1000, 1414}, uint64_t seed = 1);

/// The page of the table named `name` as pages(size, seed) draws it; throws
/// std::invalid_argument for an unknown name.
Page page(const std::string& name, cv::Size size, uint64_t seed = 1);

/// An ordinary page (three rows of panels, bubbles, a page number) for timing; `seed` varies
/// the art and moves the gutters a little.
Page sample_page(cv::Size size, uint64_t seed);

/// Intersection over union of two boxes (0 when either is empty).
double iou(cv::Rect a, cv::Rect b);

}  // namespace panels::fixtures
