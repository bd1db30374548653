#pragma once
/// Image files. Pictures are cv::Mat, 8-bit, channels in R, G, B (A) order:
/// CV_8UC3 for RGB, CV_8UC4 for RGBA, CV_8UC1 for grey masks.
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>

namespace base {

/// Largest picture a decoder accepts: a side of at most 20000 pixels and at most
/// 200 million pixels in all. Larger headers are refused before anything is allocated.
inline constexpr int64_t MAX_IMAGE_SIDE = 20000;
inline constexpr int64_t MAX_IMAGE_PIXELS = 200'000'000;

/// Throws ProcessingError naming `name` when w × h exceeds the limits above.
void check_image_size(int64_t w, int64_t h, const std::string& name);

/// Decodes a JPEG, PNG or WebP file (recognised by its first bytes) to RGB, as image viewers
/// show it: grey becomes RGB; transparent pixels are paper (composited over white); CMYK and
/// YCCK JPEGs become RGB (Adobe's inverted CMYK included); a JPEG's EXIF orientation is
/// applied; a 16-bit PNG keeps its values unless it states a gamma. Throws ProcessingError
/// naming the file's name.
cv::Mat read_image(const std::filesystem::path& path);
/// Decodes the file only to see that it can be: a JPEG at 1/8 scale (every byte is still
/// read, so a file cut short is found), other formats whole. Throws as read_image does.
void check_image_file(const std::filesystem::path& path);
/// The same, keeping transparency: RGBA (opaque when the file has no alpha).
cv::Mat read_image_rgba(const std::filesystem::path& path);
/// Decoding of bytes already in memory; `name` names the source in messages.
cv::Mat decode_image(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha);

/// Encodes RGB, RGBA or grey as PNG / RGB or grey as JPEG. Throws ProcessingError.
std::string encode_png(const cv::Mat& img);
std::string encode_jpeg(const cv::Mat& img, int quality = 95);

/// Writes the picture atomically (temporary name beside it, then renamed), choosing the format
/// from the extension (.png, .jpg/.jpeg). An existing file is replaced only on success.
void write_image(const std::filesystem::path& path, const cv::Mat& img, int jpeg_quality = 95);

}  // namespace base
