// Pictures as colour covers are exported: with an ICC profile of a wide colour space, or as
// print files with a CMYK profile; and pictures in formats we do not read.
#include "base/colour_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "tests/support/jpeg.h"

namespace base {
namespace {

struct ProfileCloser {
  void operator()(void* h) const {
    if (h) cmsCloseProfile(h);
  }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

std::string save(void* profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  std::string out(size, '\0');
  EXPECT_TRUE(cmsSaveProfileToMem(profile, out.data(), &size));
  return out;
}

// A matrix profile as drawing software embeds it: white point, primaries and one gamma.
std::string rgb_profile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile p(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return save(p.get());
}

const cmsCIExyY D50 = {0.3457, 0.3585, 1.0}, D65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE PROPHOTO = {
    {0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
const cmsCIExyYTRIPLE ADOBE_RGB = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
const cmsCIExyYTRIPLE DISPLAY_P3 = {{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};

// A print profile of the kind a prepress tool embeds: CMYK to Lab through a table whose inks
// are those of real paper (cyan is not (0,255,255), full black is not quite black).
std::string cmyk_profile() {
  Profile p(cmsCreateProfilePlaceholder(nullptr));
  cmsSetProfileVersion(p.get(), 2.1);  // a lone table is stored as lut16, a v2 type
  cmsSetDeviceClass(p.get(), cmsSigOutputClass);
  cmsSetColorSpace(p.get(), cmsSigCmykData);
  cmsSetPCS(p.get(), cmsSigLabData);
  // Corners of the CMYK cube, C slowest: Lab of paper, the inks and their overprints.
  std::vector<cmsUInt16Number> table;
  for (int c = 0; c < 2; ++c)
    for (int m = 0; m < 2; ++m)
      for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 2; ++k) {
          double L = 95 - 35 * c - 45 * m - 8 * y, a = -30.0 * c + 70.0 * m - 5.0 * y,
                 b = -45.0 * c - 5.0 * m + 85.0 * y;
          if (k) L = 18, a *= 0.1, b *= 0.1;
          L = std::max(L, 12.0);
          table.push_back(static_cast<cmsUInt16Number>(L / 100 * 65535));
          table.push_back(static_cast<cmsUInt16Number>((a + 128) * 257));
          table.push_back(static_cast<cmsUInt16Number>((b + 128) * 257));
        }
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipelineInsertStage(pipe, cmsAT_BEGIN, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table.data()));
  cmsWriteTag(p.get(), cmsSigAToB0Tag, pipe);
  cmsWriteTag(p.get(), cmsSigAToB1Tag, pipe);
  cmsPipelineFree(pipe);
  return save(p.get());
}

// What Little CMS itself makes of the values under the profile (the intent the decoder
// documents), or of CMYK when `cmyk`.
cv::Vec3b lcms_srgb(const std::string& icc, const uint8_t* values, bool cmyk = false) {
  Profile in(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  Profile srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM x = cmsCreateTransform(in.get(), cmyk ? TYPE_CMYK_8_REV : TYPE_RGB_8, srgb.get(),
                                       TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
  EXPECT_NE(x, nullptr);
  cv::Vec3b out;
  cmsDoTransform(x, values, out.val, 1);
  cmsDeleteTransform(x);
  return out;
}

void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG chunk (length, type, body, CRC), to insert after the header chunk.
std::string png_chunk(const char* type, const std::string& body) {
  std::string c;
  put_be32(c, static_cast<uint32_t>(body.size()));
  c += type;
  c += body;
  put_be32(c, static_cast<uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), c.size() - 4)));
  return c;
}

std::string png_with_chunks(const cv::Mat& img, const std::string& chunks) {
  std::string png = encode_png(img);
  if (png.compare(37, 4, "sRGB") == 0) png.erase(33, 13);  // libpng marks what it writes as sRGB
  png.insert(33, chunks);
  return png;
}

// An extended WebP (VP8X header, ICCP chunk, then the lossless image), as browsers' and photo
// tools' encoders write a WebP with a profile.
std::string webp_with_profile(const cv::Mat& rgb, const std::string& icc) {
  uint8_t* enc = nullptr;
  const size_t n =
      WebPEncodeLosslessRGB(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), &enc);
  const std::string simple(reinterpret_cast<char*>(enc), n);
  WebPFree(enc);
  const auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string body = "WEBP";
  body += "VP8X";
  le(body, 10, 4);
  body += static_cast<char>(0x20);  // ICC profile present
  body += std::string(3, '\0');
  le(body, static_cast<uint32_t>(rgb.cols - 1), 3);
  le(body, static_cast<uint32_t>(rgb.rows - 1), 3);
  body += "ICCP";
  le(body, static_cast<uint32_t>(icc.size()), 4);
  body += icc;
  if (icc.size() % 2) body += '\0';
  body += simple.substr(12);  // the VP8L chunk
  std::string out = "RIFF";
  le(out, static_cast<uint32_t>(body.size()), 4);
  return out + body;
}

// The chart: a red and a grey block, 16 × 16 each (whole JPEG blocks, so they decode flat).
const cv::Vec3b CHART[] = {{255, 0, 0}, {127, 127, 127}, {40, 160, 90}};

cv::Mat chart() {
  cv::Mat img(16, 16 * 3, CV_8UC3);
  for (int i = 0; i < 3; ++i) img(cv::Rect(16 * i, 0, 16, 16)).setTo(cv::Scalar(CHART[i]));
  return img;
}

cv::Mat decode(const std::string& bytes) {
  return decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "chart", false);
}

TEST(ColourProfiles, PicturesWithAProfileAreShownInSrgb) {
  const std::string prophoto = rgb_profile(D50, PROPHOTO, 1.8);
  const std::string adobe = rgb_profile(D65, ADOBE_RGB, 2.2);
  const std::string p3 = rgb_profile(D65, DISPLAY_P3, 2.2);
  const cv::Mat img = chart();
  std::string chrm;  // Adobe RGB's primaries stated as PNG chunks, gamma 1/2.2
  for (double v : {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06})
    put_be32(chrm, static_cast<uint32_t>(std::lround(v * 100000)));
  std::string gama;
  put_be32(gama, 45455);
  const struct {
    const char* name;
    std::string bytes, untagged;  // the same values without the profile
    std::string icc;              // what they mean
  } cases[] = {
      {"ProPhoto JPEG", encode_jpeg(img, 95, prophoto), encode_jpeg(img, 95), prophoto},
      {"ProPhoto PNG", encode_png(img, prophoto), encode_png(img), prophoto},
      {"ProPhoto WebP", webp_with_profile(img, prophoto), encode_png(img), prophoto},
      {"Adobe RGB JPEG", encode_jpeg(img, 95, adobe), encode_jpeg(img, 95), adobe},
      {"Adobe RGB WebP", webp_with_profile(img, adobe), encode_png(img), adobe},
      {"Display P3 PNG", encode_png(img, p3), encode_png(img), p3},
      {"PNG cHRM + gAMA", png_with_chunks(img, png_chunk("cHRM", chrm) + png_chunk("gAMA", gama)),
       encode_png(img), adobe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat got, raw;
    try {
      got = decode(c.bytes);
      raw = decode(c.untagged);
    } catch (const ProcessingError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      const cv::Vec3b stored = raw.at<cv::Vec3b>(8, 16 * i + 8);
      const cv::Vec3b want = lcms_srgb(c.icc, stored.val);
      const cv::Vec3b p = got.at<cv::Vec3b>(8, 16 * i + 8);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], 2) << "block " << i << " ch " << k;
    }
    // Not a no-op: ProPhoto grey 127 is far lighter in sRGB than 127.
    const cv::Vec3b grey = got.at<cv::Vec3b>(8, 24);
    if (c.icc == prophoto) {
      EXPECT_GT(grey[1], 140);
    }
    // The tool that writes pages back keeps the stored values and the profile, and its sRGB
    // view is the one above.
    TempDir dir;
    const fs::path file = dir.path() / "page.png";
    write_file_atomic(file, c.bytes);
    const TaggedImage tagged = read_image_tagged(file);
    EXPECT_FALSE(tagged.icc.empty());
    EXPECT_LE(cv::norm(tagged.rgb, raw, cv::NORM_INF), 0.0);
    EXPECT_LE(cv::norm(to_srgb(tagged), got, cv::NORM_INF), 0.0);
  }
}

TEST(ColourProfiles, SrgbAndUnusableProfilesLeaveTheValuesAlone) {
  cv::Mat img(16, 256, CV_8UC3);
  for (int x = 0; x < 256; ++x) img.col(x).setTo(cv::Scalar(x, 255 - x, (x * 7) % 256));
  Profile srgb(cmsCreate_sRGBProfile());
  Profile lab(cmsCreateLab4Profile(nullptr));
  const struct {
    const char* name;
    std::string icc;
  } cases[] = {
      {"sRGB profile", save(srgb.get())},
      {"damaged profile", "acsp but no profile at all"},
      {"Lab profile (not a picture's)", save(lab.get())},
  };
  for (const auto& c : cases) {
    const cv::Mat got = decode(encode_png(img, c.icc));
    EXPECT_EQ(cv::norm(got, img, cv::NORM_INF), 0.0) << c.name;
  }
}

TEST(ColourProfiles, CmykJpegUsesItsOwnProfile) {
  const std::string icc = cmyk_profile();
  ASSERT_EQ(detail::profile_space(icc), detail::ProfileSpace::Cmyk);
  // Paper, cyan, magenta, full black.
  const cv::Vec4b inks[] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 255}};
  const cv::Vec3b naive[] = {{255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {0, 0, 0}};
  cv::Mat ink(16, 64, CV_8UC4);
  for (int i = 0; i < 4; ++i) ink(cv::Rect(16 * i, 0, 16, 16)).setTo(cv::Scalar(inks[i]));
  const cv::Mat got = decode(testing_support::cmyk_jpeg(ink, true, true, 98, icc));
  for (int i = 0; i < 4; ++i) {
    const uint8_t stored[4] = {uint8_t(255 - inks[i][0]), uint8_t(255 - inks[i][1]),
                               uint8_t(255 - inks[i][2]), uint8_t(255 - inks[i][3])};
    const cv::Vec3b want = lcms_srgb(icc, stored, true);
    const cv::Vec3b p = got.at<cv::Vec3b>(8, 16 * i + 8);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], 3) << "block " << i << " ch " << k;
    if (i == 1 || i == 2) {  // the profile's inks, not the formula's
      EXPECT_GT(cv::norm(cv::Vec3i(p) - cv::Vec3i(naive[i])), 40.0) << "block " << i;
    }
  }
}

TEST(ColourProfiles, DamagedProfilesNeverCrash) {
  // Bytes flipped at random inside the embedded profile: the picture (the profile ignored or
  // used) or a ProcessingError, never a crash or a read out of bounds.
  const std::string icc = rgb_profile(D65, ADOBE_RGB, 2.2);
  const std::string jpeg = encode_jpeg(chart(), 90, icc), webp = webp_with_profile(chart(), icc);
  cv::RNG rng(29);
  const struct {
    const char* name;
    const std::string& bytes;
  } cases[] = {{"JPEG", jpeg}, {"WebP", webp}};
  for (const auto& c : cases) {
    const size_t at = c.bytes.find(icc.substr(0, 64));
    ASSERT_NE(at, std::string::npos) << c.name;
    for (int i = 0; i < 300; ++i) {
      std::string bytes = c.bytes;
      for (int k = 0; k < 4; ++k)
        bytes[at + static_cast<size_t>(rng.uniform(0, static_cast<int>(icc.size())))] =
            static_cast<char>(rng.uniform(0, 256));
      try {
        EXPECT_EQ(decode(bytes).size(), chart().size()) << c.name;
      } catch (const ProcessingError&) {
      }
    }
  }
}

// The profile with every entry of its tag table pointing past its end: Little CMS still opens
// it (the header is whole), but it describes nothing.
std::string with_damaged_tag_table(std::string icc) {
  const auto* b = reinterpret_cast<const uint8_t*>(icc.data());
  const uint32_t count = uint32_t(b[128]) << 24 | uint32_t(b[129]) << 16 | b[130] << 8 | b[131];
  for (uint32_t i = 0; i < count; ++i) {
    std::string offset;
    put_be32(offset, 0x7FFFFF00u);
    icc.replace(132 + 12 * i + 4, 4, offset);
  }
  return icc;
}

// `bytes` of a JPEG with APP15 segments of `padding` bytes in all right after its start, so that
// what follows (the profile) lies past the first 64 KB.
std::string padded_jpeg(std::string bytes, size_t padding) {
  std::string segments;
  for (size_t left = padding; left > 0;) {
    const size_t n = std::min<size_t>(left, 60000);
    segments += "\xFF\xEF";
    segments += static_cast<char>((n + 2) >> 8);
    segments += static_cast<char>((n + 2) & 0xFF);
    segments += std::string(n, 'x');
    left -= n;
  }
  return bytes.insert(2, segments);
}

// Red and green swapped: what such a file stores as green is red. With its tag table damaged
// the profile cannot be used and the stored green is shown; that is found from the file's
// headers, in every container, for RGB and print pictures, also when the profile lies past the
// first 64 KB of the file.
TEST(ColourProfiles, UnusableProfilesAreFoundInTheFilesHeaders) {
  const double white[2] = {0.3127, 0.3290};
  const double swapped[3][2] = {{0.30, 0.60}, {0.64, 0.33}, {0.15, 0.06}};
  const std::string icc = detail::profile_from_chromaticities(white, swapped, 0);
  ASSERT_FALSE(icc.empty());
  const std::string damaged = with_damaged_tag_table(icc);
  const cv::Mat green(16, 16, CV_8UC3, cv::Scalar(0, 255, 0));
  const cv::Vec3b as_meant = decode(encode_png(green, icc)).at<cv::Vec3b>(8, 8);
  EXPECT_GT(as_meant[0], 200);
  EXPECT_LT(as_meant[1], 80);
  EXPECT_EQ(cv::norm(decode(encode_png(green, damaged)), green, cv::NORM_INF), 0.0);

  Profile lab(cmsCreateLab4Profile(nullptr));
  const cv::Mat ink(16, 16, CV_8UC4, cv::Scalar(0, 255, 0, 0));
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    bool unusable;
  } cases[] = {
      {"PNG without a profile", encode_png(green), false},
      {"PNG, swapped primaries", encode_png(green, icc), false},
      {"PNG, damaged tag table", encode_png(green, damaged), true},
      {"JPEG, damaged tag table", encode_jpeg(green, 90, damaged), true},
      {"WebP, damaged tag table", webp_with_profile(green, damaged), true},
      {"PNG, Lab profile", encode_png(green, save(lab.get())), true},
      {"CMYK JPEG, its print profile",
       testing_support::cmyk_jpeg(ink, true, true, 98, cmyk_profile()), false},
      {"CMYK JPEG, an RGB profile", testing_support::cmyk_jpeg(ink, true, true, 98, icc), true},
      {"JPEG, profile past 64 KB", padded_jpeg(encode_jpeg(green, 90, icc), 100000), false},
      {"JPEG, damaged profile past 64 KB", padded_jpeg(encode_jpeg(green, 90, damaged), 100000),
       true},
      {"not a picture", "hello", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = dir.path() / ("p" + std::to_string(++n));
    write_file_atomic(file, c.bytes);
    EXPECT_EQ(has_unusable_profile(file), c.unusable) << c.name;
    EXPECT_EQ(has_unusable_profile(file), c.unusable) << c.name << ", asked again";
  }
  // Rewritten with a usable profile, the same file is looked at again.
  write_file_atomic(dir.path() / "p3", encode_png(green, icc) + std::string(100, '\0'));
  EXPECT_FALSE(has_unusable_profile(dir.path() / "p3"));
  EXPECT_FALSE(has_unusable_profile(dir.path()));
  EXPECT_FALSE(has_unusable_profile(dir.path() / "none.png"));
}

TEST(ColourProfiles, FormatsWeDoNotReadAreNamed) {
  std::string ftyp_avif(
      "\0\0\0\x1C"
      "ftypavif\0\0\0\0avifmif1miaf",
      28);
  std::string ftyp_heic(
      "\0\0\0\x18"
      "ftypheic\0\0\0\0mif1heic",
      24);
  const struct {
    const char* name;
    std::string bytes;
    bool other_format;
  } cases[] = {
      {"P001.jpg", ftyp_avif + std::string(64, '\0'), true},
      {"P002.jpg", ftyp_heic + std::string(64, '\0'), true},
      {"P003.jpg", std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0'), true},
      {"P004.jpg", std::string("MM\0*\0\0\0\x08", 8) + std::string(64, '\0'), true},
      {"P005.png", "GIF89a" + std::string(64, '\1'), true},
      {"P006.png", "BM" + std::string(64, '\0'), true},
      {"P007.jpg", "plain text, not a picture at all", false},
      {"P008.jpg", encode_jpeg(chart()).substr(0, 40), false},  // a JPEG cut short
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file_atomic(dir.path() / c.name, c.bytes);
    for (int check = 0; check < 2; ++check) {
      try {
        if (check)
          check_image_file(dir.path() / c.name);
        else
          read_image(dir.path() / c.name);
        ADD_FAILURE() << c.name << " decoded";
      } catch (const ProcessingError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(c.name), std::string::npos) << msg;
        const bool other =
            msg.rfind("この形式の画像は読めません（JPEG・PNG・WebP が使えます）: ", 0) == 0;
        EXPECT_EQ(other, c.other_format) << c.name << ": " << msg;
      }
    }
  }
}

}  // namespace
}  // namespace base
