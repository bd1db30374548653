#pragma once
/// Finished frames as the encoder takes them: planar yuv420p with the BT.709 matrix and limited
/// ("tv") range. Y = 16 + 219·(0.2126 R + 0.7152 G + 0.0722 B)/255 for every pixel; Cb and Cr
/// (128 + 224·(B − Y')/1.8556/255 and 128 + 224·(R − Y')/1.5748/255) once per 2×2 block, from
/// the block's mean colour. Exact integer arithmetic in 1/32768 steps, rounded half up, so
/// white is (235, 128, 128), black (16, 128, 128) and every grey has Cb = Cr = 128.
#include <cstddef>
#include <opencv2/core.hpp>

namespace engine {

/// Bytes of one yuv420p frame of `size`: the Y plane, then U and V at half width and height.
size_t yuv420_bytes(cv::Size size);

/// Converts a W×H RGB frame (CV_8UC3, both sides even) into `yuv`, a (H·3/2)×W CV_8UC1
/// picture holding the three planes back to back (allocated when it is not one already).
/// Throws std::invalid_argument for an odd side or another pixel type. Uses AVX2 when the
/// processor has it; every processor gives the same bytes.
void rgb_to_yuv420(const cv::Mat& rgb, cv::Mat& yuv);

/// Rows [y0, y0 + rows.rows) of a W×H RGB frame (`frame`; y0 and the row count even), converted
/// into their place in `yuv`, a frame already allocated as rgb_to_yuv420 makes it: the same bytes
/// rgb_to_yuv420 gives those rows of the whole frame. A frame can thus be drawn and converted a
/// band of rows at a time, while the band is still in cache. std::invalid_argument otherwise.
void rgb_rows_to_yuv420(const cv::Mat& rows, int y0, cv::Size frame, cv::Mat& yuv);

namespace detail {

enum class YuvKernel { Scalar, Avx2 };
/// Whether the AVX2 kernel can run here (compiled in and supported by the processor).
bool yuv_avx2_available();
/// rgb_to_yuv420 with a chosen kernel (Avx2 only where available), for tests and benchmarks.
void rgb_to_yuv420(const cv::Mat& rgb, cv::Mat& yuv, YuvKernel kernel);

}  // namespace detail

}  // namespace engine
