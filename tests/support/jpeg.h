#pragma once
/// CMYK JPEGs written with libjpeg, for the tests of the picture readers (the library the
/// programs link writes only RGB and grey).
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace testing_support {

/// A CMYK JPEG of `ink` (CV_8UC4, 255 = full ink): in Adobe's form (marker, inverted values,
/// optionally YCCK) or a plain one (no marker, 0 = no ink), with `icc` in APP2 when given.
inline std::string cmyk_jpeg(const cv::Mat& ink, bool adobe, bool ycck, int quality,
                             const std::string& icc = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = static_cast<JDIMENSION>(ink.cols);
  cinfo.image_height = static_cast<JDIMENSION>(ink.rows);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK);
  cinfo.write_Adobe_marker = adobe;
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (!icc.empty())
    jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.data()),
                           static_cast<unsigned>(icc.size()));
  std::vector<uint8_t> row(static_cast<size_t>(ink.cols) * 4);
  while (cinfo.next_scanline < cinfo.image_height) {
    const cv::Vec4b* s = ink.ptr<cv::Vec4b>(static_cast<int>(cinfo.next_scanline));
    for (int x = 0; x < ink.cols; ++x)
      for (int k = 0; k < 4; ++k) row[x * 4 + k] = adobe ? 255 - s[x][k] : s[x][k];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buf);
  return out;
}

}  // namespace testing_support
