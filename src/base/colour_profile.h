#pragma once
/// Colour profiles of picture files (ICC, as JPEG APP2, PNG iCCP and WebP ICCP carry them).
/// Pictures are shown in sRGB: a picture with a profile is converted to sRGB when it is
/// decoded, with Little CMS, relative colorimetric intent with black point compensation (the
/// colours that sRGB can show stay exactly as measured; the few outside it are clipped to its
/// edge, and a print file's black stays black rather than dark grey).
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>

namespace base::detail {

/// The colour space a profile describes; Unusable for a damaged profile or one of a kind that
/// does not describe picture values (a device link, an abstract or named-colour profile).
enum class ProfileSpace { Unusable, Rgb, Grey, Cmyk };
ProfileSpace profile_space(std::string_view icc);

/// True when the profile moves no colour by more than one level: sRGB in all but name, so the
/// values are kept as they are (files tagged with sRGB decode exactly as untagged ones).
bool profile_is_srgb(std::string_view icc);

/// Converts RGB or RGBA (alpha untouched) values described by an RGB or grey profile to sRGB
/// in place. Returns false, leaving the pixels alone, when the profile does not fit them.
bool rgb_to_srgb(cv::Mat& img, std::string_view icc);

/// Converts sRGB values to the RGB profile's values in place (the way back of rgb_to_srgb).
/// Returns false, leaving the pixels alone, when the profile is not an RGB one.
bool srgb_to_rgb(cv::Mat& img, std::string_view icc);

/// Converts CMYK values (inverted: 0 is full ink, as Adobe's JPEGs store them) described by a
/// CMYK profile to sRGB. Returns an empty Mat when the profile does not fit.
cv::Mat cmyk_to_srgb(const cv::Mat& cmyk, std::string_view icc, bool inverted);

/// An ICC profile for PNG's cHRM (white point and primaries, as x, y) and gAMA (the file's
/// encoding gamma, e.g. 0.45455) chunks; gamma 0 means the sRGB curve.
std::string profile_from_chromaticities(const double white[2], const double primaries[3][2],
                                        double gamma);

/// Splits/joins a profile over JPEG APP2 segments ("ICC_PROFILE\0", sequence number, count).
std::string jpeg_icc_segments(std::string_view icc);

}  // namespace base::detail
