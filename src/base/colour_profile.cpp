#include "base/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace base::detail {
namespace {

struct ProfileCloser {
  void operator()(void* h) const {
    if (h) cmsCloseProfile(h);
  }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformCloser {
  void operator()(void* h) const {
    if (h) cmsDeleteTransform(h);
  }
};
using Transform = std::unique_ptr<void, TransformCloser>;

struct CurveCloser {
  void operator()(cmsToneCurve* c) const {
    if (c) cmsFreeToneCurve(c);
  }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveCloser>;

constexpr cmsUInt32Number INTENT = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number FLAGS = cmsFLAGS_BLACKPOINTCOMPENSATION;

Profile open(std::string_view icc) {
  if (icc.empty() || icc.size() > 0xFFFFFFFFu) return Profile();
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

bool describes_pictures(void* p) {
  const cmsProfileClassSignature c = cmsGetDeviceClass(p);
  return c == cmsSigInputClass || c == cmsSigDisplayClass || c == cmsSigOutputClass ||
         c == cmsSigColorSpaceClass;
}

// RGB, RGBA or grey-as-RGB pixels through `xform`, row by row.
void run(void* xform, const cv::Mat& in, cv::Mat& out) {
  cmsDoTransformLineStride(xform, in.data, out.data, static_cast<cmsUInt32Number>(in.cols),
                           static_cast<cmsUInt32Number>(in.rows),
                           static_cast<cmsUInt32Number>(in.step),
                           static_cast<cmsUInt32Number>(out.step), 0, 0);
}

Transform to_srgb_transform(void* profile, cmsUInt32Number in_format, cmsUInt32Number out_format,
                            cmsUInt32Number extra_flags = 0) {
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return Transform();
  return Transform(
      cmsCreateTransform(profile, in_format, srgb.get(), out_format, INTENT, FLAGS | extra_flags));
}

}  // namespace

ProfileSpace profile_space(std::string_view icc) {
  Profile p = open(icc);
  if (!p || !describes_pictures(p.get())) return ProfileSpace::Unusable;
  switch (cmsGetColorSpace(p.get())) {
    case cmsSigRgbData:
      return ProfileSpace::Rgb;
    case cmsSigGrayData:
      return ProfileSpace::Grey;
    case cmsSigCmykData:
      return ProfileSpace::Cmyk;
    default:
      return ProfileSpace::Unusable;
  }
}

bool profile_is_srgb(std::string_view icc) {
  Profile p = open(icc);
  if (!p || cmsGetColorSpace(p.get()) != cmsSigRgbData) return false;
  Transform x = to_srgb_transform(p.get(), TYPE_RGB_8, TYPE_RGB_8);
  if (!x) return false;
  // Every combination of 0, 51, …, 255 per channel, plus every grey level.
  cv::Mat probe(1, 6 * 6 * 6 + 256, CV_8UC3);
  int i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) probe.at<cv::Vec3b>(0, i++) = cv::Vec3b(r * 51, g * 51, b * 51);
  for (int v = 0; v < 256; ++v) probe.at<cv::Vec3b>(0, i++) = cv::Vec3b::all(v);
  cv::Mat out(probe.size(), CV_8UC3);
  run(x.get(), probe, out);
  for (int k = 0; k < probe.cols; ++k)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(probe.at<cv::Vec3b>(0, k)[c]) - int(out.at<cv::Vec3b>(0, k)[c])) > 1)
        return false;
  return true;
}

bool rgb_to_srgb(cv::Mat& img, std::string_view icc) {
  CV_Assert(img.depth() == CV_8U && (img.channels() == 3 || img.channels() == 4));
  Profile p = open(icc);
  if (!p || !describes_pictures(p.get())) return false;
  const bool alpha = img.channels() == 4;
  // The raw header value: a damaged profile may name a space the enumeration does not list.
  const auto space = static_cast<cmsUInt32Number>(cmsGetColorSpace(p.get()));
  if (space == cmsSigRgbData) {
    const cmsUInt32Number fmt = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
    Transform x = to_srgb_transform(p.get(), fmt, fmt, alpha ? cmsFLAGS_COPY_ALPHA : 0);
    if (!x) return false;
    run(x.get(), img, img);
    return true;
  }
  if (space == cmsSigGrayData) {
    // A grey picture arrives as equal R, G and B: one table of 256 levels serves every channel.
    Transform x = to_srgb_transform(p.get(), TYPE_GRAY_8, TYPE_RGB_8);
    if (!x) return false;
    uint8_t levels[256];
    uint8_t rgb[256 * 3];
    for (int v = 0; v < 256; ++v) levels[v] = static_cast<uint8_t>(v);
    cmsDoTransform(x.get(), levels, rgb, 256);
    bool identity = true;
    for (int v = 0; v < 256 * 3; ++v) identity = identity && std::abs(rgb[v] - v / 3) <= 1;
    if (identity) return true;  // sRGB's own curve: the values stay exactly as stored
    for (int y = 0; y < img.rows; ++y) {
      uint8_t* row = img.ptr<uint8_t>(y);
      const int n = img.channels();
      for (int px = 0; px < img.cols; ++px, row += n)
        for (int c = 0; c < 3; ++c) row[c] = rgb[row[c] * 3 + c];
    }
    return true;
  }
  return false;
}

bool srgb_to_rgb(cv::Mat& img, std::string_view icc) {
  CV_Assert(img.type() == CV_8UC3);
  Profile p = open(icc);
  Profile srgb(cmsCreate_sRGBProfile());
  if (!p || !srgb || !describes_pictures(p.get()) || cmsGetColorSpace(p.get()) != cmsSigRgbData)
    return false;
  Transform x(cmsCreateTransform(srgb.get(), TYPE_RGB_8, p.get(), TYPE_RGB_8, INTENT, FLAGS));
  if (!x) return false;
  run(x.get(), img, img);
  return true;
}

cv::Mat cmyk_to_srgb(const cv::Mat& cmyk, std::string_view icc, bool inverted) {
  CV_Assert(cmyk.type() == CV_8UC4);
  Profile p = open(icc);
  if (!p || !describes_pictures(p.get()) || cmsGetColorSpace(p.get()) != cmsSigCmykData)
    return cv::Mat();
  Transform x = to_srgb_transform(p.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_RGB_8);
  if (!x) return cv::Mat();
  cv::Mat out(cmyk.size(), CV_8UC3);
  run(x.get(), cmyk, out);
  return out;
}

std::string profile_from_chromaticities(const double white[2], const double primaries[3][2],
                                        double gamma) {
  const cmsCIExyY wp = {white[0], white[1], 1.0};
  const cmsCIExyYTRIPLE prim = {{primaries[0][0], primaries[0][1], 1.0},
                                {primaries[1][0], primaries[1][1], 1.0},
                                {primaries[2][0], primaries[2][1], 1.0}};
  Curve curve;
  if (gamma > 0) {
    curve.reset(cmsBuildGamma(nullptr, 1.0 / gamma));
  } else {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    curve.reset(cmsBuildParametricToneCurve(nullptr, 4, srgb));
  }
  if (!curve) return {};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  Profile p(cmsCreateRGBProfile(&wp, &prim, curves));
  if (!p) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0) return {};
  std::string out(size, '\0');
  if (!cmsSaveProfileToMem(p.get(), out.data(), &size)) return {};
  out.resize(size);
  return out;
}

std::string jpeg_icc_segments(std::string_view icc) {
  // A segment holds at most 65535 bytes with its length field, the signature and two counters.
  constexpr size_t PER_SEGMENT = 65535 - 2 - 14;
  const size_t count = (icc.size() + PER_SEGMENT - 1) / PER_SEGMENT;
  std::string out;
  if (count == 0 || count > 255) return out;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view part = icc.substr(i * PER_SEGMENT, PER_SEGMENT);
    const size_t len = part.size() + 2 + 14;
    out += "\xFF\xE2";
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(len & 0xFF);
    out.append("ICC_PROFILE\0", 12);
    out += static_cast<char>(i + 1);
    out += static_cast<char>(count);
    out.append(part);
  }
  return out;
}

}  // namespace base::detail
