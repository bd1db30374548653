#include "base/image_io.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/colour_profile.h"
#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace base {
namespace {

std::string unreadable(const std::string& name) {
  return "画像を読み込めません（壊れているか、画像ではありません）: " + name;
}

// Picture formats that other programs write and that we do not decode, by their first bytes.
bool other_picture_format(const uint8_t* d, size_t n) {
  using namespace std::string_view_literals;  // the magic numbers hold NUL bytes
  const auto starts = [&](std::string_view magic, size_t at = 0) {
    return n >= at + magic.size() && std::memcmp(d + at, magic.data(), magic.size()) == 0;
  };
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return true;
  if (starts("II*\0"sv) || starts("MM\0*"sv)) return true;                          // TIFF
  if (starts("BM"sv) && n >= 26) return true;                                       // BMP
  if (starts("8BPS"sv) || starts("qoif"sv)) return true;                            // PSD, QOI
  if (starts("\xFF\x0A"sv) || starts("\0\0\0\x0CJXL \r\n"sv)) return true;          // JPEG XL
  if (starts("\0\0\0\x0CjP  \r\n"sv) || starts("\xFF\x4F\xFF\x51"sv)) return true;  // JPEG 2000
  if (starts("\0\0\x01\0"sv) && n >= 6 && d[4] + d[5] > 0) return true;             // ICO
  if (starts("ftyp"sv, 4) && n >= 12) {  // ISO media: AVIF, HEIC
    static const char* const BRANDS[] = {"avif", "avis", "heic", "heix", "heim",
                                         "heis", "hevc", "hevx", "mif1", "msf1"};
    for (const char* b : BRANDS)
      if (std::memcmp(d + 8, b, 4) == 0) return true;
  }
  return false;
}

std::string unsupported(const std::string& name) {
  return "この形式の画像は読めません（JPEG・PNG・WebP が使えます）: " + name;
}

// A picture as the file stores it: RGB or RGBA values and the ICC profile that describes them
// (empty for sRGB). Print colours are already converted.
struct Stored {
  cv::Mat img;
  std::string icc;
};

struct TjCloser {
  void operator()(void* h) const {
    if (h) tjDestroy(h);
  }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// Transparent pixels are paper: RGBA becomes RGB over white (blended in the file's own
// encoding, as viewers and browsers show it).
cv::Mat over_white(const cv::Mat& rgba) {
  cv::Mat out(rgba.size(), CV_8UC3);
  for (int y = 0; y < rgba.rows; ++y) {
    const cv::Vec4b* s = rgba.ptr<cv::Vec4b>(y);
    cv::Vec3b* d = out.ptr<cv::Vec3b>(y);
    for (int x = 0; x < rgba.cols; ++x) {
      const int a = s[x][3];
      for (int k = 0; k < 3; ++k)
        d[x][k] = static_cast<uint8_t>((s[x][k] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

cv::Mat to_channels(cv::Mat rgb_or_rgba, bool keep_alpha) {
  if (keep_alpha && rgb_or_rgba.channels() == 3) {
    cv::Mat out(rgb_or_rgba.size(), CV_8UC4);
    int from_to[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&rgb_or_rgba, 1, &out, 1, from_to, 3);
    out.reshape(1, out.rows * out.cols).col(3).setTo(255);
    return out;
  }
  if (!keep_alpha && rgb_or_rgba.channels() == 4) return over_white(rgb_or_rgba);
  return rgb_or_rgba;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// What the JPEG's marker segments say about its pixels: Adobe's APP14 marks CMYK stored
// inverted (0 = full ink), and EXIF's orientation tag (1 to 8) how to turn the picture upright.
struct JpegMarkers {
  bool adobe = false;
  int orientation = 1;
  std::string icc;  // APP2 ICC_PROFILE segments joined in their numbered order
};

int exif_orientation(const uint8_t* tiff, size_t n) {
  if (n < 8) return 1;
  const bool le = tiff[0] == 'I' && tiff[1] == 'I';
  if (!le && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto rd16 = [&](size_t at) -> uint32_t {
    return le ? uint32_t(tiff[at] | tiff[at + 1] << 8) : be16(tiff + at);
  };
  const auto rd32 = [&](size_t at) -> uint32_t {
    return le ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8 | uint32_t(tiff[at + 2]) << 16 |
                    uint32_t(tiff[at + 3]) << 24
              : be32(tiff + at);
  };
  if (rd16(2) != 42) return 1;
  const size_t ifd = rd32(4);
  if (ifd > n || n - ifd < 2) return 1;
  const size_t count = rd16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (e + 12 > n) break;
    if (rd16(e) != 0x0112) continue;
    const uint32_t type = rd16(e + 2);
    const uint32_t v = type == 3 ? rd16(e + 8) : type == 4 ? rd32(e + 8) : 1;
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

JpegMarkers scan_jpeg_markers(const uint8_t* data, size_t size) {
  JpegMarkers m;
  std::vector<std::string> icc_parts;
  size_t pos = 2;  // after SOI
  while (pos + 4 <= size && data[pos] == 0xFF) {
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // scan data follows: no more headers
    const size_t len = be16(data + pos + 2);
    if (len < 2) break;
    const uint8_t* seg = data + pos + 4;
    const size_t seg_len = std::min(len - 2, size - (pos + 4));
    if (marker == 0xEE && seg_len >= 5 && std::memcmp(seg, "Adobe", 5) == 0) m.adobe = true;
    if (marker == 0xE1 && seg_len >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0 &&
        m.orientation == 1)
      m.orientation = exif_orientation(seg + 6, seg_len - 6);
    if (marker == 0xE2 && seg_len >= 14 && std::memcmp(seg, "ICC_PROFILE\0", 12) == 0) {
      const size_t seq = seg[12], count = seg[13];
      if (icc_parts.empty() && count > 0) icc_parts.resize(count);
      if (seq >= 1 && seq <= icc_parts.size() && count == icc_parts.size())
        icc_parts[seq - 1].assign(reinterpret_cast<const char*>(seg + 14), seg_len - 14);
    }
    pos += 2 + len;
  }
  // A profile with a part missing is no profile.
  if (std::all_of(icc_parts.begin(), icc_parts.end(), [](auto& p) { return !p.empty(); }))
    for (const std::string& part : icc_parts) m.icc += part;
  return m;
}

// Turns a picture stored with EXIF orientation `o` upright.
cv::Mat apply_orientation(const cv::Mat& img, int o) {
  cv::Mat out;
  switch (o) {
    case 2:
      cv::flip(img, out, 1);
      break;  // mirrored
    case 3:
      cv::rotate(img, out, cv::ROTATE_180);
      break;  // upside down
    case 4:
      cv::flip(img, out, 0);
      break;  // mirrored upside down
    case 5:
      cv::transpose(img, out);
      break;  // mirrored, on its side
    case 6:
      cv::rotate(img, out, cv::ROTATE_90_CLOCKWISE);
      break;
    case 7:  // mirrored, on its other side
      cv::transpose(img, out);
      cv::flip(out, out, -1);
      break;
    case 8:
      cv::rotate(img, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    default:
      return img;
  }
  return out;
}

// Naive ink to light: each colour channel is what its ink and the black leave of white.
cv::Mat cmyk_to_rgb(const cv::Mat& cmyk, bool inverted) {
  cv::Mat out(cmyk.size(), CV_8UC3);
  for (int y = 0; y < cmyk.rows; ++y) {
    const cv::Vec4b* s = cmyk.ptr<cv::Vec4b>(y);
    cv::Vec3b* d = out.ptr<cv::Vec3b>(y);
    for (int x = 0; x < cmyk.cols; ++x) {
      const int k = inverted ? s[x][3] : 255 - s[x][3];
      for (int c = 0; c < 3; ++c) {
        const int v = inverted ? s[x][c] : 255 - s[x][c];
        d[x][c] = static_cast<uint8_t>((v * k + 127) / 255);
      }
    }
  }
  return out;
}

// TurboJPEG's smallest scale that still decodes every byte of the file.
constexpr tjscalingfactor EIGHTH = {1, 8};

// The largest reduction (2, 4 or 8) after which the picture, turned upright, still holds its fit
// into `fit` (scaled to lie inside it, as a page is fitted into its frame); 1 for none.
int reduction_for(int w, int h, int orientation, cv::Size fit) {
  if (fit.width <= 0 || fit.height <= 0) return 1;
  if (orientation >= 5) std::swap(w, h);  // turned a quarter
  const double sc =
      std::min(static_cast<double>(fit.width) / w, static_cast<double>(fit.height) / h);
  int best = 1;
  for (int d : {2, 4, 8}) {
    const tjscalingfactor f{1, d};
    if (TJSCALED(w, f) >= std::ceil(w * sc) && TJSCALED(h, f) >= std::ceil(h * sc)) best = d;
  }
  return best;
}

// A JPEG decoded whole, or reduced in the DCT as far as it still holds its fit into `fit` (when
// given), or (`reduced`) at an eighth only to see that it decodes: fast, without colour work.
Stored decode_jpeg(const uint8_t* data, size_t size, const std::string& name, bool reduced = false,
                   cv::Size fit = {}) {
  TjHandle tj(tjInitDecompress());
  if (!tj) throw ProcessingError(unreadable(name));
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &w, &h, &subsamp,
                          &colorspace) != 0 ||
      w <= 0 || h <= 0)
    throw ProcessingError(unreadable(name));
  check_image_size(w, h, name);
  JpegMarkers markers = reduced ? JpegMarkers{} : scan_jpeg_markers(data, size);
  const tjscalingfactor factor =
      reduced ? EIGHTH : tjscalingfactor{1, reduction_for(w, h, markers.orientation, fit)};
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int ow = TJSCALED(w, factor), oh = TJSCALED(h, factor);
  cv::Mat img(oh, ow, cmyk ? CV_8UC4 : CV_8UC3);
  if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), img.data, ow,
                    static_cast<int>(img.step), oh, cmyk ? TJPF_CMYK : TJPF_RGB,
                    reduced ? TJFLAG_FASTDCT : TJFLAG_ACCURATEDCT) != 0) {
    // Harmless oddities come back as warnings; a file cut short is an error like any other.
    const char* why = tjGetErrorStr2(tj.get());
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING ||
        (why && std::strstr(why, "Premature end") != nullptr))
      throw ProcessingError(unreadable(name));
  }
  if (reduced) return {img, {}};
  if (cmyk) {
    // Print files: YCCK is always Adobe's; plain CMYK is inverted when Adobe's marker says so.
    // The file's own CMYK profile says what its inks look like; without one, a plain formula.
    const bool inverted = markers.adobe || colorspace == TJCS_YCCK;
    cv::Mat rgb = detail::cmyk_to_srgb(img, markers.icc, inverted);
    img = rgb.empty() ? cmyk_to_rgb(img, inverted) : rgb;
    markers.icc.clear();
  }
  return {apply_orientation(img, markers.orientation), std::move(markers.icc)};
}

// True when a PNG states how its values are encoded (gAMA or sRGB before the image data).
bool png_states_gamma(const uint8_t* data, size_t size) {
  for (size_t pos = 8; pos + 8 <= size;) {
    const uint32_t len = be32(data + pos);
    const uint8_t* type = data + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0) return true;
    if (len > size) break;
    pos += 12 + static_cast<size_t>(len);
  }
  return false;
}

// A 16-bit PNG read as it is stored: libpng takes an unlabelled 16-bit file for linear light
// and would brighten it on the way to 8 bits (mid-grey 127 to 186). Linear output leaves the
// values alone (colour premultiplied by alpha); they are then rounded to 8 bits here.
cv::Mat finish_png16(png_image& image, bool alpha, bool keep_alpha) {
  image.format = PNG_FORMAT_FLAG_LINEAR | (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
  const int ch = alpha ? 4 : 3;
  cv::Mat wide(static_cast<int>(image.height), static_cast<int>(image.width), CV_16UC(ch));
  if (!png_image_finish_read(&image, nullptr, wide.data,
                             static_cast<png_int_32>(wide.step / sizeof(uint16_t)), nullptr))
    return cv::Mat();
  const int out_ch = alpha && keep_alpha ? 4 : 3;
  cv::Mat out(wide.size(), CV_8UC(out_ch));
  const auto to8 = [](uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); };
  for (int y = 0; y < wide.rows; ++y) {
    const uint16_t* s = wide.ptr<uint16_t>(y);
    uint8_t* d = out.ptr<uint8_t>(y);
    for (int x = 0; x < wide.cols; ++x, s += ch, d += out_ch) {
      if (!alpha) {
        for (int k = 0; k < 3; ++k) d[k] = to8(s[k]);
        continue;
      }
      const uint32_t a = s[3];
      if (out_ch == 3) {  // over white: premultiplied colour plus the paper left uncovered
        for (int k = 0; k < 3; ++k) d[k] = to8(std::min<uint32_t>(65535, s[k] + 65535 - a));
      } else {
        for (int k = 0; k < 3; ++k)
          d[k] = a ? to8(std::min<uint32_t>(65535, (s[k] * 65535u + a / 2) / a)) : 0;
        d[3] = to8(a);
      }
    }
  }
  return out;
}

// A zlib stream inflated, up to `limit` bytes; empty when damaged or larger.
std::string inflate_limited(const uint8_t* data, size_t size, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(std::min<size_t>(size, 0xFFFFFFFFu));
  std::string out;
  char buf[1 << 15];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > limit) rc = Z_MEM_ERROR;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

// A profile is a few kilobytes; a few megabytes at most for a print profile's tables.
constexpr size_t MAX_PROFILE_BYTES = 16u << 20;

// What a PNG's chunks before the image data say about its colours, as the profile that
// describes them: an embedded ICC profile (iCCP) first; then an sRGB chunk (nothing to do); then
// primaries (cHRM) that are not sRGB's, with the gamma (gAMA) when stated. A gAMA alone is left
// to libpng, which converts it.
std::string png_profile(const uint8_t* data, size_t size) {
  std::string icc;
  bool srgb = false, have_chrm = false;
  double chrm[8] = {}, gamma = 0;
  for (size_t pos = 8; pos + 12 <= size;) {
    const uint32_t len = be32(data + pos);
    const uint8_t* type = data + pos + 4;
    const uint8_t* body = data + pos + 8;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (len > size - pos - 12) break;
    if (std::memcmp(type, "iCCP", 4) == 0 && icc.empty()) {
      const auto* nul =
          static_cast<const uint8_t*>(std::memchr(body, 0, std::min<size_t>(len, 80)));
      if (nul && nul + 2 <= body + len && nul[1] == 0)  // method 0: zlib
        icc = inflate_limited(nul + 2, static_cast<size_t>(body + len - (nul + 2)),
                              MAX_PROFILE_BYTES);
    } else if (std::memcmp(type, "sRGB", 4) == 0) {
      srgb = true;
    } else if (std::memcmp(type, "cHRM", 4) == 0 && len == 32) {
      for (int i = 0; i < 8; ++i) chrm[i] = be32(body + 4 * i) / 100000.0;
      have_chrm = true;
    } else if (std::memcmp(type, "gAMA", 4) == 0 && len == 4) {
      gamma = be32(body) / 100000.0;
    }
    pos += 12 + static_cast<size_t>(len);
  }
  if (!icc.empty() || srgb || !have_chrm) return icc;
  static const double SRGB_CHRM[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  bool is_srgb = true;
  for (int i = 0; i < 8; ++i) is_srgb = is_srgb && std::abs(chrm[i] - SRGB_CHRM[i]) < 0.005;
  if (is_srgb) return icc;
  const double white[2] = {chrm[0], chrm[1]};
  const double primaries[3][2] = {{chrm[2], chrm[3]}, {chrm[4], chrm[5]}, {chrm[6], chrm[7]}};
  return detail::profile_from_chromaticities(white, primaries, gamma > 0.01 ? gamma : 0);
}

// The PNG without its colour chunks, so libpng hands over the values as they are stored.
std::string png_without_colour_chunks(const uint8_t* data, size_t size) {
  std::string out(reinterpret_cast<const char*>(data), 8);
  size_t pos = 8;
  for (; pos + 12 <= size;) {
    const uint32_t len = be32(data + pos);
    const uint8_t* type = data + pos + 4;
    if (len > size - pos - 12) break;
    const bool colour = std::memcmp(type, "iCCP", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0 ||
                        std::memcmp(type, "cHRM", 4) == 0 || std::memcmp(type, "gAMA", 4) == 0 ||
                        std::memcmp(type, "cICP", 4) == 0;
    if (!colour)
      out.append(reinterpret_cast<const char*>(data + pos), 12 + static_cast<size_t>(len));
    pos += 12 + static_cast<size_t>(len);
    if (std::memcmp(type, "IDAT", 4) == 0) break;
  }
  out.append(reinterpret_cast<const char*>(data + pos), size - std::min(pos, size));
  return out;
}

Stored decode_png(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha) {
  std::string icc = png_profile(data, size);
  std::string plain;
  if (!icc.empty()) {
    plain = png_without_colour_chunks(data, size);
    data = reinterpret_cast<const uint8_t*>(plain.data());
    size = plain.size();
    keep_alpha = true;  // converted first, then put on paper
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    throw ProcessingError(unreadable(name));
  try {
    check_image_size(image.width, image.height, name);
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool sixteen = size > 24 && data[24] == 16;  // the header's bit depth
  if (sixteen && !png_states_gamma(data, size)) {
    cv::Mat out = finish_png16(image, alpha, keep_alpha);
    if (out.empty()) {
      png_image_free(&image);
      throw ProcessingError(unreadable(name));
    }
    return {out, std::move(icc)};
  }
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  cv::Mat img(static_cast<int>(image.height), static_cast<int>(image.width),
              alpha ? CV_8UC4 : CV_8UC3);
  if (!png_image_finish_read(&image, nullptr, img.data, static_cast<png_int_32>(img.step),
                             nullptr)) {
    png_image_free(&image);
    throw ProcessingError(unreadable(name));
  }
  return {img, std::move(icc)};
}

// The ICCP chunk of an extended WebP file (RIFF chunks after the VP8X header).
std::string webp_profile(const uint8_t* data, size_t size) {
  if (size < 20 || std::memcmp(data + 12, "VP8X", 4) != 0) return {};
  for (size_t pos = 12; pos + 8 <= size;) {
    const uint32_t len = uint32_t(data[pos + 4]) | uint32_t(data[pos + 5]) << 8 |
                         uint32_t(data[pos + 6]) << 16 | uint32_t(data[pos + 7]) << 24;
    if (len > size - pos - 8) break;
    if (std::memcmp(data + pos, "ICCP", 4) == 0 && len <= MAX_PROFILE_BYTES)
      return std::string(reinterpret_cast<const char*>(data + pos + 8), len);
    pos += 8 + static_cast<size_t>(len) + (len & 1);
  }
  return {};
}

Stored decode_webp(const uint8_t* data, size_t size, const std::string& name) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, size, &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0)
    throw ProcessingError(unreadable(name));
  check_image_size(f.width, f.height, name);
  const bool alpha = f.has_alpha != 0;
  cv::Mat img(f.height, f.width, alpha ? CV_8UC4 : CV_8UC3);
  const size_t bytes = img.step * static_cast<size_t>(img.rows);
  const uint8_t* ok =
      alpha ? WebPDecodeRGBAInto(data, size, img.data, bytes, static_cast<int>(img.step))
            : WebPDecodeRGBInto(data, size, img.data, bytes, static_cast<int>(img.step));
  if (!ok) throw ProcessingError(unreadable(name));
  return {img, webp_profile(data, size)};
}

bool is_jpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

}  // namespace

void check_image_size(int64_t w, int64_t h, const std::string& name) {
  if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE || w * h > MAX_IMAGE_PIXELS)
    throw ProcessingError("画像が大きすぎます（" + std::to_string(w) + "×" + std::to_string(h) +
                          " ピクセル）: " + name);
}

namespace {

Stored decode_stored(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha,
                     cv::Size fit = {}) {
  if (is_jpeg(data, size)) return decode_jpeg(data, size, name, false, fit);
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    return decode_png(data, size, name, keep_alpha);
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
    return decode_webp(data, size, name);
  if (other_picture_format(data, size)) throw ProcessingError(unsupported(name));
  throw ProcessingError(unreadable(name));
}

// The stored values in sRGB. A profile that cannot be used is ignored: the values are taken
// for sRGB, as for a file without one.
cv::Mat in_srgb(Stored s) {
  if (!s.icc.empty() && !detail::profile_is_srgb(s.icc)) detail::rgb_to_srgb(s.img, s.icc);
  return s.img;
}

std::string read_bytes(const std::filesystem::path& path) {
  return read_file(path, MAX_IMAGE_FILE_BYTES);
}

}  // namespace

cv::Mat decode_image(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha) {
  return to_channels(in_srgb(decode_stored(data, size, name, keep_alpha)), keep_alpha);
}

cv::Mat read_image(const std::filesystem::path& path) { return read_image(path, {}); }

cv::Mat read_image(const std::filesystem::path& path, cv::Size fit) {
  std::string bytes = read_bytes(path);
  return to_channels(in_srgb(decode_stored(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size(), path.filename().string(), false, fit)),
                     false);
}

void check_image_file(const std::filesystem::path& path) {
  std::string bytes = read_bytes(path);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::string name = path.filename().string();
  if (is_jpeg(data, bytes.size()))
    decode_jpeg(data, bytes.size(), name, true);
  else
    decode_image(data, bytes.size(), name, false);
}

namespace {

// Whether `n` bytes hold every header a profile may be in (a JPEG's segments up to its scan, a
// PNG's chunks up to its image data, a WebP's chunks up to its image), so that a profile read
// from them is whole.
bool headers_whole(const uint8_t* d, size_t n) {
  if (is_jpeg(d, n)) {
    size_t pos = 2;
    while (pos + 4 <= n && d[pos] == 0xFF) {
      const uint8_t marker = d[pos + 1];
      if (marker == 0xFF) {
        ++pos;
      } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        pos += 2;
      } else if (marker == 0xDA || marker == 0xD9) {
        return true;
      } else {
        pos += 2 + be16(d + pos + 2);
      }
    }
    return pos + 4 <= n;  // stopped at a byte that is no marker: the decoder's business
  }
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
    for (size_t pos = 8; pos + 8 <= n; pos += 12 + size_t(be32(d + pos))) {
      if (std::memcmp(d + pos + 4, "IDAT", 4) == 0 || std::memcmp(d + pos + 4, "IEND", 4) == 0)
        return true;
    }
    return false;
  }
  if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) {
    for (size_t pos = 12; pos + 8 <= n;) {
      const uint32_t len = uint32_t(d[pos + 4]) | uint32_t(d[pos + 5]) << 8 |
                           uint32_t(d[pos + 6]) << 16 | uint32_t(d[pos + 7]) << 24;
      if (std::memcmp(d + pos, "VP8X", 4) != 0 && std::memcmp(d + pos, "ICCP", 4) != 0) return true;
      pos += 8 + size_t(len) + (len & 1);
    }
    return false;
  }
  return true;
}

// Whether the decoder can use `icc` for a picture of its kind (CMYK or RGB/grey), as decoding
// uses it. Profiles are few and pages share them: each is tried once per process.
bool profile_usable(const std::string& icc, bool cmyk) {
  static std::mutex mu;
  static std::map<std::pair<std::string, bool>, bool> known;  // guarded by mu
  const auto key = std::make_pair(icc, cmyk);
  {
    std::lock_guard<std::mutex> lock(mu);
    if (const auto it = known.find(key); it != known.end()) return it->second;
  }
  bool usable = false;
  if (cmyk) {
    usable = !detail::cmyk_to_srgb(cv::Mat(1, 1, CV_8UC4, cv::Scalar::all(0)), icc, true).empty();
  } else {
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar::all(128));
    usable = detail::profile_is_srgb(icc) || detail::rgb_to_srgb(pixel, icc);
  }
  std::lock_guard<std::mutex> lock(mu);
  if (known.size() >= 64) known.clear();
  known.emplace(key, usable);
  return usable;
}

}  // namespace

namespace {

bool read_unusable_profile(const std::filesystem::path& path) {
  constexpr size_t HEAD_BYTES = 64 << 10;
  std::string bytes(HEAD_BYTES, '\0');
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() == HEAD_BYTES && !headers_whole(d, bytes.size())) {
    try {
      bytes = read_bytes(path);
    } catch (const UserError&) {
      return false;
    }
    d = reinterpret_cast<const uint8_t*>(bytes.data());
  }
  const size_t n = bytes.size();
  std::string icc;
  bool cmyk = false;
  if (is_jpeg(d, n)) {
    icc = scan_jpeg_markers(d, n).icc;
    TjHandle tj(tjInitDecompress());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tj && tjDecompressHeader3(tj.get(), d, static_cast<unsigned long>(n), &w, &h, &subsamp,
                                  &colorspace) == 0)
      cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  } else if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
    icc = png_profile(d, n);
  } else if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) {
    icc = webp_profile(d, n);
  }
  return !icc.empty() && !profile_usable(icc, cmyk);
}

}  // namespace

bool has_unusable_profile(const std::filesystem::path& path) {
  // The window asks again after every change of its form: a file is read once while it stays
  // the same (size and modification time).
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const uintmax_t size = fs::file_size(path, ec);
  const fs::file_time_type mtime = fs::last_write_time(path, ec);
  if (ec) return false;
  using Key = std::tuple<std::string, uintmax_t, fs::file_time_type>;
  static std::mutex mu;
  static std::map<Key, bool> known;  // guarded by mu
  Key key{path.string(), size, mtime};
  {
    std::lock_guard<std::mutex> lock(mu);
    if (const auto it = known.find(key); it != known.end()) return it->second;
  }
  const bool unusable = read_unusable_profile(path);
  std::lock_guard<std::mutex> lock(mu);
  if (known.size() >= 100000) known.clear();
  known.emplace(std::move(key), unusable);
  return unusable;
}

cv::Mat read_image_rgba(const std::filesystem::path& path) {
  std::string bytes = read_bytes(path);
  return decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                      path.filename().string(), true);
}

TaggedImage read_image_tagged(const std::filesystem::path& path) {
  std::string bytes = read_bytes(path);
  Stored s = decode_stored(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           path.filename().string(), false);
  if (!s.icc.empty() && detail::profile_space(s.icc) == detail::ProfileSpace::Rgb &&
      !detail::profile_is_srgb(s.icc))
    return {to_channels(s.img, false), std::move(s.icc)};
  return {to_channels(in_srgb(std::move(s)), false), {}};
}

cv::Mat to_srgb(const TaggedImage& img) {
  if (img.icc.empty()) return img.rgb;
  cv::Mat out = img.rgb.clone();
  detail::rgb_to_srgb(out, img.icc);
  return out;
}

namespace {

uint32_t crc_of(const std::string& s, size_t from) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + from),
                                     static_cast<uInt>(s.size() - from)));
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// An iCCP chunk: a name, compression method 0, the zlib-compressed profile.
std::string iccp_chunk(std::string_view icc) {
  uLongf zlen = compressBound(static_cast<uLong>(icc.size()));
  std::string z(zlen, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen,
                reinterpret_cast<const Bytef*>(icc.data()), static_cast<uLong>(icc.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    throw ProcessingError("PNG を書き出せません");
  z.resize(zlen);
  std::string body("ICC profile\0\0", 13);
  body += z;
  std::string chunk;
  put_be32(chunk, static_cast<uint32_t>(body.size()));
  chunk += "iCCP";
  chunk += body;
  put_be32(chunk, crc_of(chunk, 4));
  return chunk;
}

}  // namespace

cv::Mat back_to_profile(const TaggedImage& page, const cv::Mat& seen, const cv::Mat& edited) {
  if (page.icc.empty()) return edited;
  CV_Assert(seen.type() == CV_8UC3 && edited.type() == CV_8UC3 && page.rgb.size() == seen.size() &&
            edited.size() == seen.size());
  std::vector<cv::Point> drawn;
  for (int y = 0; y < seen.rows; ++y) {
    const cv::Vec3b* a = seen.ptr<cv::Vec3b>(y);
    const cv::Vec3b* b = edited.ptr<cv::Vec3b>(y);
    for (int x = 0; x < seen.cols; ++x)
      if (a[x] != b[x]) drawn.emplace_back(x, y);
  }
  cv::Mat out = page.rgb.clone();
  if (drawn.empty()) return out;
  cv::Mat values(1, static_cast<int>(drawn.size()), CV_8UC3);
  for (size_t i = 0; i < drawn.size(); ++i)
    values.at<cv::Vec3b>(0, static_cast<int>(i)) = edited.at<cv::Vec3b>(drawn[i]);
  detail::srgb_to_rgb(values, page.icc);
  for (size_t i = 0; i < drawn.size(); ++i)
    out.at<cv::Vec3b>(drawn[i]) = values.at<cv::Vec3b>(0, static_cast<int>(i));
  return out;
}

std::string encode_png(const cv::Mat& img, std::string_view icc) {
  CV_Assert(img.depth() == CV_8U &&
            (img.channels() == 1 || img.channels() == 3 || img.channels() == 4));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.cols);
  image.height = static_cast<png_uint_32>(img.rows);
  image.format = img.channels() == 1   ? PNG_FORMAT_GRAY
                 : img.channels() == 3 ? PNG_FORMAT_RGB
                                       : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(img.step);
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, img.data, stride, nullptr))
    throw ProcessingError("PNG を書き出せません");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, img.data, stride, nullptr))
    throw ProcessingError("PNG を書き出せません");
  out.resize(size);
  // The profile replaces libpng's sRGB chunk, right after the header chunk (IHDR: 8 + 4 + 4 +
  // 13 + 4 bytes in).
  if (!icc.empty()) {
    out = png_without_colour_chunks(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    out.insert(33, iccp_chunk(icc));
  }
  return out;
}

std::string encode_jpeg(const cv::Mat& img, int quality, std::string_view icc) {
  CV_Assert(img.depth() == CV_8U && (img.channels() == 1 || img.channels() == 3));
  struct TjCompressCloser {
    void operator()(void* h) const {
      if (h) tjDestroy(h);
    }
  };
  std::unique_ptr<void, TjCompressCloser> tj(tjInitCompress());
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const bool grey = img.channels() == 1;
  if (!tj || tjCompress2(tj.get(), img.data, img.cols, static_cast<int>(img.step), img.rows,
                         grey ? TJPF_GRAY : TJPF_RGB, &buf, &size, grey ? TJSAMP_GRAY : TJSAMP_420,
                         quality, TJFLAG_ACCURATEDCT) != 0) {
    if (buf) tjFree(buf);
    throw ProcessingError("JPEG を書き出せません");
  }
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  if (!icc.empty()) {
    // After the JFIF segment when there is one, else right after the start marker.
    size_t at = 2;
    if (out.size() > 6 && uint8_t(out[2]) == 0xFF && uint8_t(out[3]) == 0xE0)
      at = 4 + (size_t(uint8_t(out[4])) << 8 | uint8_t(out[5]));
    out.insert(at, detail::jpeg_icc_segments(icc));
  }
  return out;
}

void write_image(const std::filesystem::path& path, const cv::Mat& img, int jpeg_quality,
                 std::string_view icc) {
  const std::string ext = ascii_lower(path.extension().string());
  if (ext == ".jpg" || ext == ".jpeg") {
    cv::Mat src = img;
    if (img.channels() == 4) {
      src.create(img.size(), CV_8UC3);
      int from_to[] = {0, 0, 1, 1, 2, 2};
      cv::mixChannels(&img, 1, &src, 1, from_to, 3);
    }
    write_file_atomic(path, encode_jpeg(src, jpeg_quality, icc));
  } else {
    write_file_atomic(path, encode_png(img, icc));
  }
}

}  // namespace base
