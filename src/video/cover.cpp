#include "video/cover.h"

#include <array>
#include <cmath>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/output_path.h"

namespace video {

namespace fs = std::filesystem;

namespace {

inline constexpr const char* COVER_KEY = "vemidrak-cover";

uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

/// The tEXt chunk that marks a cover: keyword, a zero byte, the video's file name.
std::string mark_chunk(const std::string& video_name) {
  const std::string body = std::string("tEXt") + COVER_KEY + '\0' + video_name;
  std::string chunk;
  put_be32(chunk, static_cast<uint32_t>(body.size() - 4));
  chunk += body;
  put_be32(chunk, crc32(body));
  return chunk;
}

}  // namespace

namespace detail {

std::string cover_png(const cv::Mat& rgb, const std::string& video_name) {
  std::string png = base::encode_png(rgb);
  // The signature (8 bytes) and IHDR (25 bytes) come first; the mark goes right after them.
  png.insert(33, mark_chunk(video_name));
  return png;
}

bool is_cover_of(const std::string& png, const std::string& video_name) {
  return png.size() > 33 && png.find(mark_chunk(video_name), 33) != std::string::npos;
}

}  // namespace detail

fs::path cover_path(const std::string& video_path) {
  return fs::path(video_path).replace_extension(".png");
}

Moment cover_moment(const Options& o, const VideoClock& clock) {
  if (o.cover_at) return moment_at(*o.cover_at, clock, "--cover-at");
  return {};  // the title card's frame when there is one, else the first page's
}

void check_cover_place(const std::string& video_path) {
  const fs::path png = cover_path(video_path);
  base::check_output_path(png);
  std::error_code ec;
  if (!fs::exists(png, ec)) return;
  std::string bytes;
  try {
    bytes = fs::is_regular_file(png, ec) ? base::read_file(png, 256 << 20) : std::string();
  } catch (const base::UserError&) {
  }
  if (!detail::is_cover_of(bytes, fs::path(video_path).filename().string()))
    throw base::InputError("表紙の画像の保存先に別のファイルがあるので、上書きしません: " +
                           png.string());
}

void write_cover(const FramePlan& plan, const Options& o, const Moment& at,
                 const std::string& video_path) {
  StillDrawer frames(plan, o);
  cv::Mat rgb;
  frames.draw(at, rgb);
  base::write_file_atomic(cover_path(video_path),
                          detail::cover_png(rgb, fs::path(video_path).filename().string()));
}

}  // namespace video
