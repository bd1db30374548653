#include "base/text_file.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/error.h"
#include "base/text.h"

namespace base {
namespace {

// 1-based line of the byte at `offset` (the line feed is 0x0A in every encoding read here
// except UTF-16, whose offsets are counted in units by the caller).
size_t line_at(std::string_view bytes, size_t offset) {
  return 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
}

std::string undecodable(const std::string& name, size_t line) {
  return "文字コードを読み取れません（UTF-8・Shift-JIS・UTF-16 が使えます）: " + name + "（" +
         std::to_string(line) + " 行目）";
}

// Offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or nothing when all of it is.
std::optional<size_t> invalid_utf8_at(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::nullopt;
}

bool has_multibyte_utf8(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]), d = static_cast<unsigned char>(s[i + 1]);
    if (c >= 0xC2 && c <= 0xF4 && (d & 0xC0) == 0x80 &&
        !invalid_utf8_at(s.substr(i, c < 0xE0   ? 2
                                     : c < 0xF0 ? 3
                                                : 4)))
      return true;
  }
  return false;
}

std::string utf16_to_utf8(std::string_view b, bool little, const std::string& name) {
  if (b.size() % 2) throw InputError(undecodable(name, line_at(b, b.size())));
  std::u32string out;
  out.reserve(b.size() / 2);
  size_t line = 1;
  const auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(b[i]), c = static_cast<unsigned char>(b[i + 1]);
    return little ? char32_t(a | c << 8) : char32_t(a << 8 | c);
  };
  for (size_t i = 0; i < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) throw InputError(undecodable(name, line));
    if (u == '\n') ++line;
    out.push_back(u);
  }
  return to_utf8(out);
}

struct IconvCloser {
  iconv_t cd;
  ~IconvCloser() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

// CP932 to UTF-8; the offset of the first byte it cannot read when it fails.
std::optional<std::string> cp932_to_utf8(std::string_view b, size_t& bad_at) {
  IconvCloser conv{iconv_open("UTF-8", "CP932")};
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
    bad_at = 0;
    return std::nullopt;
  }
  std::string out(b.size() * 3 + 16, '\0');  // a CP932 character becomes at most 3 bytes
  char* in = const_cast<char*>(b.data());
  size_t in_left = b.size();
  char* o = out.data();
  size_t out_left = out.size();
  if (iconv(conv.cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1)) {
    bad_at = static_cast<size_t>(in - b.data());
    return std::nullopt;
  }
  out.resize(out.size() - out_left);
  return out;
}

// UTF-16 without a byte-order mark: text mostly in ASCII has a zero in every other byte.
std::optional<bool> utf16_without_bom(std::string_view b) {
  if (b.size() < 2 || b.size() % 2) return std::nullopt;
  size_t even = 0, odd = 0;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] == '\0') (i % 2 ? odd : even)++;
  const size_t units = b.size() / 2;
  if (odd * 2 > units && even == 0) return true;   // little-endian
  if (even * 2 > units && odd == 0) return false;  // big-endian
  return std::nullopt;
}

}  // namespace

TextFile decode_text(std::string_view b, const std::string& name) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
    const std::string_view body = b.substr(3);
    if (auto bad = invalid_utf8_at(body)) throw InputError(undecodable(name, line_at(body, *bad)));
    return {std::string(body), TextEncoding::Utf8Bom};
  }
  if (b.size() >= 2 && (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF")) {
    const bool little = b[0] == '\xFF';
    return {utf16_to_utf8(b.substr(2), little, name),
            little ? TextEncoding::Utf16Le : TextEncoding::Utf16Be};
  }
  if (const auto little = utf16_without_bom(b))
    return {utf16_to_utf8(b, *little, name),
            *little ? TextEncoding::Utf16Le : TextEncoding::Utf16Be};
  const std::optional<size_t> bad_utf8 = invalid_utf8_at(b);
  if (!bad_utf8) return {std::string(b), TextEncoding::Utf8};
  size_t bad_cp932 = 0;
  if (auto text = cp932_to_utf8(b, bad_cp932)) return {std::move(*text), TextEncoding::Cp932};
  // Neither: point at the line that breaks the encoding the file most looks like.
  const size_t at = has_multibyte_utf8(b) ? *bad_utf8 : bad_cp932;
  throw InputError(undecodable(name, line_at(b, at)));
}

TextFile read_text_file(const std::filesystem::path& path, uint64_t max_bytes) {
  return decode_text(read_file(path, max_bytes), path.filename().string());
}

}  // namespace base
