#include "base/image_io.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/files.h"

namespace base {
namespace {

std::string unreadable(const std::string& name) {
  return "画像を読み込めません（壊れているか、画像ではありません）: " + name;
}

struct TjCloser {
  void operator()(void* h) const {
    if (h) tjDestroy(h);
  }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

cv::Mat to_channels(cv::Mat rgb_or_rgba, bool keep_alpha) {
  if (keep_alpha && rgb_or_rgba.channels() == 3) {
    cv::Mat out(rgb_or_rgba.size(), CV_8UC4);
    int from_to[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&rgb_or_rgba, 1, &out, 1, from_to, 3);
    out.reshape(1, out.rows * out.cols).col(3).setTo(255);
    return out;
  }
  if (!keep_alpha && rgb_or_rgba.channels() == 4) {
    cv::Mat out(rgb_or_rgba.size(), CV_8UC3);
    int from_to[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&rgb_or_rgba, 1, &out, 1, from_to, 3);
    return out;
  }
  return rgb_or_rgba;
}

cv::Mat decode_jpeg(const uint8_t* data, size_t size, const std::string& name) {
  TjHandle tj(tjInitDecompress());
  if (!tj) throw ProcessingError(unreadable(name));
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &w, &h, &subsamp,
                          &colorspace) != 0 ||
      w <= 0 || h <= 0)
    throw ProcessingError(unreadable(name));
  check_image_size(w, h, name);
  cv::Mat img(h, w, CV_8UC3);
  if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), img.data, w,
                    static_cast<int>(img.step), h, TJPF_RGB, TJFLAG_ACCURATEDCT) != 0) {
    // Harmless oddities come back as warnings; a file cut short is an error like any other.
    const char* why = tjGetErrorStr2(tj.get());
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING ||
        (why && std::strstr(why, "Premature end") != nullptr))
      throw ProcessingError(unreadable(name));
  }
  return img;
}

cv::Mat decode_png(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha) {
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
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  cv::Mat img(static_cast<int>(image.height), static_cast<int>(image.width),
              alpha ? CV_8UC4 : CV_8UC3);
  if (!png_image_finish_read(&image, nullptr, img.data, static_cast<png_int_32>(img.step),
                             nullptr)) {
    png_image_free(&image);
    throw ProcessingError(unreadable(name));
  }
  return to_channels(img, keep_alpha);
}

cv::Mat decode_webp(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha) {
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
  return to_channels(img, keep_alpha);
}

}  // namespace

void check_image_size(int64_t w, int64_t h, const std::string& name) {
  if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE || w * h > MAX_IMAGE_PIXELS)
    throw ProcessingError("画像が大きすぎます（" + std::to_string(w) + "×" + std::to_string(h) +
                          " ピクセル）: " + name);
}

cv::Mat decode_image(const uint8_t* data, size_t size, const std::string& name, bool keep_alpha) {
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return to_channels(decode_jpeg(data, size, name), keep_alpha);
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    return decode_png(data, size, name, keep_alpha);
  if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
    return decode_webp(data, size, name, keep_alpha);
  throw ProcessingError(unreadable(name));
}

cv::Mat read_image(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  return decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                      path.filename().string(), false);
}

cv::Mat read_image_rgba(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  return decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                      path.filename().string(), true);
}

std::string encode_png(const cv::Mat& img) {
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
  return out;
}

std::string encode_jpeg(const cv::Mat& img, int quality) {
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
  return out;
}

void write_image(const std::filesystem::path& path, const cv::Mat& img, int jpeg_quality) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".jpg" || ext == ".jpeg") {
    cv::Mat src = img;
    if (img.channels() == 4) {
      src.create(img.size(), CV_8UC3);
      int from_to[] = {0, 0, 1, 1, 2, 2};
      cv::mixChannels(&img, 1, &src, 1, from_to, 3);
    }
    write_file_atomic(path, encode_jpeg(src, jpeg_quality));
  } else {
    write_file_atomic(path, encode_png(img));
  }
}

}  // namespace base
