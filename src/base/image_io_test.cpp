// Page files as artists and publishers really have them: transparency, print colours, phone
// orientation, 16-bit scans.
#include "base/image_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "tests/support/jpeg.h"

namespace base {
namespace {

cv::Mat decode(const std::string& bytes, bool keep_alpha = false) {
  return decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "t",
                      keep_alpha);
}

// A row of four RGBA pixels as line-art exports store them: black under the transparent pixel.
const cv::Vec4b LINE_ART[4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 128}, {200, 30, 10, 255}};
const cv::Vec3b ON_PAPER[4] = {{255, 255, 255}, {0, 0, 0}, {127, 127, 127}, {200, 30, 10}};

std::string png_of(const void* pixels, int w, int h, png_uint_32 format,
                   const void* colormap = nullptr, int entries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(entries);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

TEST(ImageIo, TransparentPixelsArePaper) {
  cv::Mat rgba(1, 4, CV_8UC4);
  for (int x = 0; x < 4; ++x) rgba.at<cv::Vec4b>(0, x) = LINE_ART[x];
  const uint8_t grey_alpha[8] = {0, 0, 0, 255, 0, 128, 255, 255};  // the same in grey, last white
  const uint8_t indexed[4] = {0, 1, 2, 3};
  std::string webp;
  {
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(rgba.data, 4, 1, static_cast<int>(rgba.step), &out);
    webp.assign(reinterpret_cast<char*>(out), n);
    WebPFree(out);
  }
  const struct {
    const char* name;
    std::string bytes;
    bool grey;
  } cases[] = {
      {"RGBA PNG", png_of(rgba.data, 4, 1, PNG_FORMAT_RGBA), false},
      {"grey+alpha PNG", png_of(grey_alpha, 4, 1, PNG_FORMAT_GA), true},
      {"palette PNG", png_of(indexed, 4, 1, PNG_FORMAT_RGBA_COLORMAP, rgba.data, 4), false},
      {"WebP with alpha", webp, false},
  };
  for (const auto& c : cases) {
    const cv::Mat rgb = decode(c.bytes);
    ASSERT_EQ(rgb.type(), CV_8UC3) << c.name;
    for (int x = 0; x < 4; ++x) {
      cv::Vec3b want = ON_PAPER[x];
      if (c.grey && x == 3) want = {255, 255, 255};
      const cv::Vec3b got = rgb.at<cv::Vec3b>(0, x);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 1) << c.name << " pixel " << x << " channel " << k;
    }
    // Asked for, the transparency itself is still there.
    EXPECT_EQ(decode(c.bytes, true).at<cv::Vec4b>(0, 0)[3], 0) << c.name;
  }
}

TEST(ImageIo, CmykJpegsBecomeRgb) {
  // Blocks of 16 × 16: no ink, cyan, magenta, yellow, black, half black.
  const cv::Vec4b inks[] = {{0, 0, 0, 0},   {255, 0, 0, 0}, {0, 255, 0, 0},
                            {0, 0, 255, 0}, {0, 0, 0, 255}, {0, 0, 0, 128}};
  const cv::Vec3b rgb[] = {{255, 255, 255}, {0, 255, 255}, {255, 0, 255},
                           {255, 255, 0},   {0, 0, 0},     {127, 127, 127}};
  const int n = static_cast<int>(std::size(inks));
  cv::Mat ink(16, 16 * n, CV_8UC4);
  for (int i = 0; i < n; ++i) ink(cv::Rect(16 * i, 0, 16, 16)).setTo(cv::Scalar(inks[i]));
  const struct {
    const char* name;
    bool adobe, ycck;
  } cases[] = {{"plain CMYK", false, false},
               {"Adobe inverted CMYK", true, false},
               {"Adobe YCCK", true, true}};
  for (const auto& c : cases) {
    cv::Mat got;
    try {
      got = decode(testing_support::cmyk_jpeg(ink, c.adobe, c.ycck, 95));
    } catch (const ProcessingError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    ASSERT_EQ(got.size(), ink.size()) << c.name;
    for (int i = 0; i < n; ++i) {
      const cv::Vec3b p = got.at<cv::Vec3b>(8, 16 * i + 8);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], rgb[i][k], 6) << c.name << " block " << i;
    }
  }
}

// An EXIF APP1 segment holding only the orientation tag, in either byte order.
std::string exif_segment(int orientation, bool little_endian) {
  std::string tiff =
      little_endian ? std::string("II\x2a\0\x08\0\0\0", 8) : std::string("MM\0\x2a\0\0\0\x08", 8);
  const auto put16 = [&](int v) {
    if (little_endian) {
      tiff.push_back(static_cast<char>(v & 0xFF));
      tiff.push_back(static_cast<char>(v >> 8));
    } else {
      tiff.push_back(static_cast<char>(v >> 8));
      tiff.push_back(static_cast<char>(v & 0xFF));
    }
  };
  put16(1);            // one entry
  put16(0x0112);       // orientation
  put16(3);            // SHORT
  put16(1), put16(0);  // count 1 (32 bits)
  put16(orientation), put16(0);
  put16(0), put16(0);  // no next IFD
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t len = body.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) +
         body;
}

TEST(ImageIo, ExifOrientationIsApplied) {
  // Upright: 48 × 32, quadrants red, green / blue, yellow.
  cv::Mat upright(32, 48, CV_8UC3);
  upright(cv::Rect(0, 0, 24, 16)).setTo(cv::Scalar(255, 0, 0));
  upright(cv::Rect(24, 0, 24, 16)).setTo(cv::Scalar(0, 255, 0));
  upright(cv::Rect(0, 16, 24, 16)).setTo(cv::Scalar(0, 0, 255));
  upright(cv::Rect(24, 16, 24, 16)).setTo(cv::Scalar(255, 255, 0));
  for (int o = 1; o <= 8; ++o) {
    // What a camera stores for orientation o: the inverse of the turn that shows it upright.
    cv::Mat stored;
    switch (o) {
      case 1:
        stored = upright.clone();
        break;
      case 2:
        cv::flip(upright, stored, 1);
        break;
      case 3:
        cv::rotate(upright, stored, cv::ROTATE_180);
        break;
      case 4:
        cv::flip(upright, stored, 0);
        break;
      case 5:
        cv::transpose(upright, stored);
        break;
      case 6:
        cv::rotate(upright, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
      case 7:
        cv::transpose(upright, stored);
        cv::flip(stored, stored, -1);
        break;
      case 8:
        cv::rotate(upright, stored, cv::ROTATE_90_CLOCKWISE);
        break;
    }
    std::string jpeg = encode_jpeg(stored, 95);
    jpeg.insert(2, exif_segment(o, o % 2 == 0));
    const cv::Mat got = decode(jpeg);
    ASSERT_EQ(got.size(), upright.size()) << "orientation " << o;
    for (const cv::Point p :
         {cv::Point(12, 8), cv::Point(36, 8), cv::Point(12, 24), cv::Point(36, 24)})
      EXPECT_LT(cv::norm(cv::Vec3d(got.at<cv::Vec3b>(p)) - cv::Vec3d(upright.at<cv::Vec3b>(p))), 30)
          << "orientation " << o << " at " << p;
  }
}

// A page scanned far larger than it is shown is decoded reduced by 2, 4 or 8, as far as it still
// holds its fit into the given size once turned upright; close to the whole picture shrunk.
// Pictures not that large, and other formats, are read whole.
TEST(ImageIo, LargeJpegsAreDecodedReducedForWhereTheyAreShown) {
  cv::Mat page(3508, 2480, CV_8UC3, cv::Scalar::all(255));
  for (int y = 100; y < 3400; y += 9)  // screentone
    for (int x = 100 + (y / 9 % 2) * 4; x < 2380; x += 9)
      page(cv::Rect(x, y, 4, 4)).setTo(cv::Scalar(40, 40, 40));
  page(cv::Rect(300, 400, 1800, 25)).setTo(cv::Scalar(200, 30, 30));
  page(cv::Rect(300, 400, 25, 2600)).setTo(cv::Scalar(200, 30, 30));
  TempDir dir;
  const auto path = dir.path() / "P001.jpg";
  write_file_atomic(path, encode_jpeg(page, 90));
  cv::Mat turned;  // stored on its side, shown upright (EXIF orientation 6)
  cv::transpose(page, turned);
  cv::flip(turned, turned, 0);
  std::string turned_jpeg = encode_jpeg(turned, 90);
  turned_jpeg.insert(2, exif_segment(6, true));
  const auto turned_path = dir.path() / "P002.jpg";
  write_file_atomic(turned_path, turned_jpeg);
  const auto png_path = dir.path() / "P003.png";
  write_file_atomic(png_path, encode_png(page(cv::Rect(0, 0, 1240, 1754))));

  struct Case {
    std::filesystem::path file;
    cv::Size fit, want;
  };
  const Case cases[] = {
      {path, {1080, 1920}, {1240, 1754}},      // a full-width page of a 1080×1920 video
      {path, {1300, 1920}, {2480, 3508}},      // half would be too small
      {path, {540, 960}, {620, 877}},          // a quarter
      {path, {200, 300}, {310, 439}},          // an eighth at most
      {turned_path, {1300, 700}, {620, 877}},  // fitted upright, not as stored
      {png_path, {270, 480}, {1240, 1754}},
  };
  for (const Case& c : cases) {
    const cv::Mat got = read_image(c.file, c.fit);
    EXPECT_EQ(got.size(), c.want) << c.file.filename() << " " << c.fit;
  }
  // Against the whole picture averaged over 2×2 blocks.
  const cv::Mat half = read_image(path, {1080, 1920}), whole = read_image(path);
  double diff = 0;
  for (int y = 0; y < half.rows; ++y)
    for (int x = 0; x < half.cols; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) sum += whole.at<cv::Vec3b>(2 * y + k / 2, 2 * x + k % 2)[c];
        diff += std::abs(half.at<cv::Vec3b>(y, x)[c] - sum / 4.0);
      }
  EXPECT_LT(diff / half.total() / 3, 4.0);
}

// A 16-bit PNG written with libpng's full interface, so that no gAMA chunk is added unless asked.
std::string png16(const std::vector<uint16_t>& samples, int w, int h, int channels, double gamma) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 16,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (gamma > 0) png_set_gAMA(png, info, gamma);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels * 2);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < w * channels; ++i) {
      const uint16_t v = samples[static_cast<size_t>(y) * w * channels + i];
      row[2 * i] = static_cast<uint8_t>(v >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ImageIo, SixteenBitPngKeepsItsValuesUnlessItStatesAGamma) {
  const std::vector<uint16_t> grey = {0, 127 * 257, 200 * 257, 65535};
  const struct {
    const char* name;
    double gamma;  // 0: no gAMA chunk
    int mid;       // what 127 becomes
  } cases[] = {
      {"no gAMA", 0, 127},
      {"gAMA 1/2.2", 1 / 2.2, 127},
      {"gAMA 1.0 (linear light)", 1.0, 186},
  };
  for (const auto& c : cases) {
    const cv::Mat got = decode(png16(grey, 4, 1, 1, c.gamma));
    ASSERT_EQ(got.type(), CV_8UC3) << c.name;
    EXPECT_NEAR(got.at<cv::Vec3b>(0, 1)[0], c.mid, 1) << c.name;
    EXPECT_EQ(got.at<cv::Vec3b>(0, 0)[0], 0) << c.name;
    EXPECT_EQ(got.at<cv::Vec3b>(0, 3)[2], 255) << c.name;
  }
  // 16-bit RGBA: transparent black is paper, half-covered black is mid-grey, opaque stays.
  const std::vector<uint16_t> rgba = {0, 0, 0, 0, 0, 0, 0, 32768, 100 * 257, 0, 0, 65535};
  const cv::Mat over = decode(png16(rgba, 3, 1, 4, 0));
  EXPECT_EQ(over.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
  EXPECT_NEAR(over.at<cv::Vec3b>(0, 1)[0], 127, 1);
  EXPECT_EQ(over.at<cv::Vec3b>(0, 2), cv::Vec3b(100, 0, 0));
  const cv::Mat kept = decode(png16(rgba, 3, 1, 4, 0), true);
  EXPECT_EQ(kept.at<cv::Vec4b>(0, 2), cv::Vec4b(100, 0, 0, 255));
  EXPECT_EQ(kept.at<cv::Vec4b>(0, 0)[3], 0);
}

TEST(ImageIo, CheckFindsATruncatedJpegAtReducedScale) {
  TempDir dir;
  cv::Mat img(640, 480, CV_8UC3);
  cv::randu(img, 0, 255);
  const std::string jpeg = encode_jpeg(img, 90);
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"P001.jpg", jpeg, true},
      {"P002.jpg", jpeg.substr(0, jpeg.size() * 9 / 10), false},
      {"P003.png", encode_png(img), true},
      {"P004.png", encode_png(img).substr(0, 5000), false},
  };
  for (const auto& c : cases) {
    write_file_atomic(dir.path() / c.name, c.bytes);
    try {
      check_image_file(dir.path() / c.name);
      EXPECT_TRUE(c.ok) << c.name;
    } catch (const ProcessingError& e) {
      EXPECT_FALSE(c.ok) << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

TEST(ImageIo, DamagedHeadersNeverCrash) {
  // Orientation and Adobe segments and PNG chunk lists with bytes flipped at random: a picture
  // or a ProcessingError, never a crash or a read out of bounds.
  cv::Mat img(24, 16, CV_8UC3, cv::Scalar(10, 200, 30));
  std::string jpeg = encode_jpeg(img, 90);
  jpeg.insert(2, exif_segment(6, true));
  const std::string png = png16(std::vector<uint16_t>(4, 30000), 2, 2, 1, 0);
  cv::RNG rng(17);
  const std::string* inputs[] = {&jpeg, &png};
  for (const std::string* base : inputs) {
    for (int i = 0; i < 400; ++i) {
      std::string bytes = *base;
      for (int k = 0; k < 3; ++k)
        bytes[static_cast<size_t>(rng.uniform(2, 60))] = static_cast<char>(rng.uniform(0, 256));
      if (i % 4 == 0)
        bytes.resize(static_cast<size_t>(rng.uniform(3, static_cast<int>(bytes.size()))));
      try {
        const cv::Mat out = decode(bytes);
        EXPECT_EQ(out.type(), CV_8UC3);
      } catch (const ProcessingError&) {
      }
    }
  }
}

}  // namespace
}  // namespace base
