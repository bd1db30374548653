#include "base/text.h"

#include <algorithm>
#include <cstdio>

namespace base {
namespace {

// Decodes one code point at s[i]; returns its length, or 0 when the bytes are not valid UTF-8.
size_t decode_one(std::string_view s, size_t i, char32_t& out) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len;
  char32_t cp;
  if (c < 0x80) {
    out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  out = cp;
  return len;
}

}  // namespace

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t n = decode_one(utf8, i, cp);
    if (n == 0) {
      out.push_back(U'\uFFFD');
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::string to_utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) out += to_utf8(c);
  return out;
}

std::string utf8_replace_invalid(std::string_view bytes) { return to_utf8(to_u32(bytes)); }

std::string last_chars(std::string_view utf8, size_t n) {
  std::u32string all = to_u32(utf8);
  if (all.size() > n) all.erase(0, all.size() - n);
  return to_utf8(all);
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x1C || c == 0x1D || c == 0x1E ||
         c == 0x1F || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view utf8) {
  for (char32_t c : to_u32(utf8))
    if (!is_space(c)) return false;
  return true;
}

std::string strip(std::string_view utf8) {
  std::u32string s = to_u32(utf8);
  size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return to_utf8(std::u32string_view(s).substr(a, b - a));
}

std::string pad3(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03lld", n);
  return buf;
}

namespace {

// Zero of each block of ten decimal digits that digit_value reads.
constexpr char32_t DIGIT_ZEROS[] = {U'0', 0xFF10, 0x0660, 0x06F0, 0x0966, 0x09E6};

}  // namespace

int digit_value(char32_t c) {
  for (char32_t zero : DIGIT_ZEROS)
    if (c >= zero && c <= zero + 9) return static_cast<int>(c - zero);
  return -1;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::optional<PageToken> read_page_number(std::u32string_view text, size_t from) {
  PageToken token;
  size_t i = from;
  for (; i < text.size(); ++i) {
    const int d = digit_value(text[i]);
    if (d < 0) break;
    token.number = token.number * 10 + d;
    if (token.number > MAX_PAGE_NUMBER) return std::nullopt;
  }
  if (i == from) return std::nullopt;
  for (; i < text.size() && is_ascii_letter(text[i]); ++i)
    token.letters.push_back(static_cast<char>(text[i]));
  token.end = i;
  return token;
}

std::optional<PageToken> read_page_token(std::u32string_view text, size_t from) {
  if (from >= text.size() || ascii_lower(text[from]) != U'p') return std::nullopt;
  return read_page_number(text, from + 1);
}

std::string json_syntax_error(std::string_view text, size_t stop) {
  const std::string_view upto = text.substr(0, std::min(stop, text.size()));
  // At the end the reader reports one byte past the last.
  if (stop > text.size()) return "JSON が途中で終わっています";
  size_t line = 1, column = 0;
  for (char32_t c : to_u32(upto)) {
    if (c == U'\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "JSON の書き方が正しくありません（" + std::to_string(line) + " 行目 " +
         std::to_string(std::max<size_t>(column, 1)) + " 文字目）";
}

}  // namespace base
