#pragma once
/// Image files. Pictures are cv::Mat, 8-bit, channels in R, G, B (A) order:
/// CV_8UC3 for RGB, CV_8UC4 for RGBA, CV_8UC1 for grey masks.
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>

namespace base {

/// Largest picture a decoder accepts: a side of at most 20000 pixels and at most
/// 200 million pixels in all. Larger headers are refused before anything is allocated.
inline constexpr int64_t MAX_IMAGE_SIDE = 20000;
inline constexpr int64_t MAX_IMAGE_PIXELS = 200'000'000;

/// Throws ProcessingError naming `name` when w × h exceeds the limits above.
void check_image_size(int64_t w, int64_t h, const std::string& name);

/// Largest picture file read (bytes); only regular files are read.
inline constexpr uint64_t MAX_IMAGE_FILE_BYTES = 1ull << 30;

/// Decodes a JPEG, PNG or WebP file (recognised by its first bytes) to sRGB, as colour-managed
/// image viewers show it: an embedded ICC profile (JPEG APP2, PNG iCCP, WebP ICCP) or a PNG's
/// primaries (cHRM) are converted to sRGB (see colour_profile.h for the intent); a picture
/// without one is taken as sRGB. Grey becomes RGB; transparent pixels are paper (composited
/// over white); CMYK and YCCK JPEGs become RGB through their own profile, else by a plain
/// formula (Adobe's inverted CMYK included); a JPEG's EXIF orientation is applied; a 16-bit PNG
/// keeps its values unless it states a gamma. Throws ProcessingError naming the file's name,
/// with its own message for formats we recognise but do not read (GIF, TIFF, AVIF, HEIC, BMP…).
cv::Mat read_image(const std::filesystem::path& path);
/// read_image for a picture that is shown fitted into `fit` (scaled to lie inside it): a JPEG
/// far larger than that is decoded reduced by 2, 4 or 8 (in the DCT, several times faster than
/// decoding it whole and shrinking it after), as far as the result, turned upright, still holds
/// the fitted size. Other formats, and JPEGs not that large, are read whole.
cv::Mat read_image(const std::filesystem::path& path, cv::Size fit);
/// Decodes the file only to see that it can be: a JPEG at 1/8 scale (every byte is still
/// read, so a file cut short is found), other formats whole. Throws as read_image does.
void check_image_file(const std::filesystem::path& path);
/// Whether the picture file carries a colour profile that read_image cannot use (damaged, or
/// of a kind that does not describe its values): its values are then taken as sRGB, as for a
/// file without one, and may show other colours than meant. Reads the file's headers only (the
/// whole file when a profile runs past its first 64 KB), once while the file keeps its size and
/// modification time (safe from any thread); false for a file without a profile, and for one
/// that cannot be read (its decoding reports that).
bool has_unusable_profile(const std::filesystem::path& path);
/// The same, keeping transparency: RGBA (opaque when the file has no alpha).
cv::Mat read_image_rgba(const std::filesystem::path& path);
/// Decoding of bytes already in memory; `name` names the source in messages.
cv::Mat decode_image(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha);

/// A picture in its file's own RGB values with the ICC profile that describes them; `icc` is
/// empty when the values are sRGB (grey and print pictures are always converted to sRGB).
/// For a tool that writes the picture back without moving any colour.
struct TaggedImage {
  cv::Mat rgb;  // CV_8UC3, transparency on white paper
  std::string icc;
};
TaggedImage read_image_tagged(const std::filesystem::path& path);
/// The picture's colours in sRGB (what read_image gives for the same file; the same pixels,
/// not a copy, when they are sRGB already).
cv::Mat to_srgb(const TaggedImage& img);
/// The page's own values again after `edited` (an sRGB picture that began as `seen`, the page's
/// to_srgb) was drawn on: pixels left as they were keep their stored values exactly; drawn
/// pixels are converted into the page's profile. `edited` itself when the page is sRGB.
cv::Mat back_to_profile(const TaggedImage& page, const cv::Mat& seen, const cv::Mat& edited);

/// Encodes RGB, RGBA or grey as PNG / RGB or grey as JPEG, embedding the ICC profile when one
/// is given (PNG iCCP, JPEG APP2). Throws ProcessingError.
std::string encode_png(const cv::Mat& img, std::string_view icc = {});
std::string encode_jpeg(const cv::Mat& img, int quality = 95, std::string_view icc = {});

/// Writes the picture atomically (temporary name beside it, then renamed), choosing the format
/// from the extension (.png, .jpg/.jpeg), with the profile `icc` embedded when not empty. An
/// existing file is replaced only on success.
void write_image(const std::filesystem::path& path, const cv::Mat& img, int jpeg_quality = 95,
                 std::string_view icc = {});

}  // namespace base
