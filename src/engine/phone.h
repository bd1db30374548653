#pragma once
/// The phone frame: a stylised smartphone drawn around the video. The output stays W×H; every
/// frame is rendered at the phone's screen size and set into the screen with phone_wrap.
#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "engine/constants.h"

namespace engine {

/// The colour (R, G, B) drawn around the phone's body.
std::array<uint8_t, 3> outside_rgb(PhoneOutside outside);

/// One frame size's phone. sw and sh are even; the screen (sx, sy, sw, sh) lies inside W×H.
/// base: W×H RGB picture of the phone, screen area black. mask: sw×sh CV_8UC1, all 255 (square
/// corners, fully opaque). A layout is shared by every caller and never modified.
struct PhoneLayout {
  int sw = 0;
  int sh = 0;
  int sx = 0;
  int sy = 0;
  cv::Mat base;
  cv::Mat mask;

  cv::Rect screen() const { return {sx, sy, sw, sh}; }
};

/// The layout for a W×H frame with the given outside colour. Layouts are cached for the life
/// of the process: the same (W, H, colour) returns the very same record. Safe to call from any
/// thread (the cache is guarded by a mutex; a record is published only when complete). Throws
/// ProcessingError when W×H is too small for a screen (a side below 16 pixels).
std::shared_ptr<const PhoneLayout> phone_layout(int W, int H,
                                                PhoneOutside outside = PhoneOutside::White);

/// A new W×H RGB frame: a copy of lay.base with `img` (sw×sh RGB) pasted at the screen's place
/// through the mask, so the screen holds exactly img's pixels. Throws ProcessingError when img
/// is not an sw×sh CV_8UC3 picture.
cv::Mat phone_wrap(const cv::Mat& img, const PhoneLayout& lay);
/// The same frame drawn into `out`, reusing its memory when it is already W×H RGB.
void phone_wrap(const cv::Mat& img, const PhoneLayout& lay, cv::Mat& out);

namespace detail {

/// The screen's rectangle for a W×H frame (no drawing): margin m = 0.0185 W, side bezel
/// 0.026 W, top bezel 0.05 H, bottom bezel 0.042 H; rounded halves to even, sizes floored to
/// even, centred horizontally. 1080×1920 → 984×1702 at (48, 116).
cv::Rect phone_screen(int W, int H);

/// The phone picture for a W×H frame, drawn at double size and shrunk with Lanczos (uncached).
cv::Mat draw_phone(int W, int H, const cv::Rect& screen, const std::array<uint8_t, 3>& outside);

}  // namespace detail
}  // namespace engine
