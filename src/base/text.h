#pragma once
/// UTF-8 helpers. Every text in the system is UTF-8.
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
/// Unicode white space (ASCII blanks, U+3000 and the other Zs/line separators).
bool is_space(char32_t c);
/// True when the text is empty or holds only white space (U+3000 included).
bool is_blank(std::string_view utf8);
/// Leading and trailing white space removed.
std::string strip(std::string_view utf8);
/// Page number written with at least three digits: 5 -> "005", 1234 -> "1234".
std::string pad3(long long n);

}  // namespace base
