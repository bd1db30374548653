#pragma once
/// UTF-8 helpers. Every text in the system is UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// Decodes UTF-8 to code points; invalid bytes become U+FFFD.
std::u32string to_u32(std::string_view utf8);
/// Encodes code points as UTF-8.
std::string to_utf8(std::u32string_view text);
std::string to_utf8(char32_t c);
/// The bytes decoded as UTF-8 with every undecodable byte replaced by U+FFFD.
std::string utf8_replace_invalid(std::string_view bytes);
/// The last n characters (code points) of a UTF-8 text.
std::string last_chars(std::string_view utf8, size_t n);

/// What a JSON reader that stopped at byte `stop` (1-based, the last byte read) of `text` found,
/// in Japanese: "JSON の書き方が正しくありません（{line} 行目 {column} 文字目）", columns counted
/// in characters, or "JSON が途中で終わっています" when it stopped past the end.
std::string json_syntax_error(std::string_view text, size_t stop);
/// Unicode white space (ASCII blanks, U+3000 and the other Zs/line separators).
bool is_space(char32_t c);
/// True when the text is empty or holds only white space (U+3000 included).
bool is_blank(std::string_view utf8);
/// Leading and trailing white space removed.
std::string strip(std::string_view utf8);
/// Page number written with at least three digits: 5 -> "005", 1234 -> "1234".
std::string pad3(long long n);

/// The value of a decimal digit, or -1. Every reader of numbers in names and fields accepts the
/// same digits: ASCII, full-width (U+FF10…), Arabic-Indic (U+0660…), Extended Arabic-Indic
/// (U+06F0…), Devanagari (U+0966…) and Bengali (U+09E6…).
int digit_value(char32_t c);

/// A–Z to a–z; every other character (other letters included) unchanged.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
std::string ascii_lower(std::string_view text);
/// A Latin letter a–z or A–Z.
constexpr bool is_ascii_letter(char32_t c) {
  return ascii_lower(c) >= U'a' && ascii_lower(c) <= U'z';
}

/// The largest page number a name may carry; longer digit runs are no page number.
inline constexpr long long MAX_PAGE_NUMBER = 1'000'000'000;

/// A page number in a name: a run of digits and the Latin letters right after it
/// ("012b" in "P012b.jpg").
struct PageToken {
  long long number = 0;
  std::string letters;  ///< as written (ASCII)
  size_t end = 0;       ///< index in the text just after the letters
};
/// The digit run at text[from] and its letters; nullopt when text[from] is no digit or the
/// number exceeds MAX_PAGE_NUMBER.
std::optional<PageToken> read_page_number(std::u32string_view text, size_t from);
/// "P" or "p" at text[from] followed by read_page_number; nullopt when it is not there.
std::optional<PageToken> read_page_token(std::u32string_view text, size_t from = 0);

}  // namespace base
