#pragma once
/// Separable convolution resamplers for 8-bit pictures (1, 3 or 4 channels).
///
/// Each output pixel is a weighted sum of the source pixels under a filter centred on the
/// output pixel's centre mapped into the source (pixel centres aligned). When shrinking, the
/// filter is stretched by the reduction factor, so every covered source pixel contributes
/// (an average, not point samples). Weights are precomputed per output column and row in
/// fixed point; a horizontal pass into an 8-bit intermediate is followed by a vertical pass,
/// each result rounded and clamped to 0..255. Four channels are straight-alpha RGBA and are
/// resampled premultiplied, so fully transparent pixels lend no colour to their neighbours.
/// Results are identical whatever the thread count.
#include <opencv2/core.hpp>

namespace engine {

enum class Filter {
  Bilinear,  ///< triangle filter, support 1
  Lanczos,   ///< Lanczos with a = 3
};

/// `src` resized to `size`. Throws ProcessingError for empty input, a non-positive size or an
/// unsupported pixel type (only CV_8UC1, CV_8UC3 and CV_8UC4 are accepted).
cv::Mat resize(const cv::Mat& src, cv::Size size, Filter filter);

namespace detail {

/// The `window` (a rectangle inside a `full`-sized result) of resize(src, full, filter),
/// computed without the rest of the result. Equal to resize(...)(window) byte for byte.
cv::Mat resize_window(const cv::Mat& src, cv::Size full, cv::Rect window, Filter filter);
/// The same into `out`, reusing its memory when it already has the window's size and type
/// (`out` must not share memory with `src`).
void resize_window(const cv::Mat& src, cv::Size full, cv::Rect window, Filter filter, cv::Mat& out);

}  // namespace detail
}  // namespace engine
