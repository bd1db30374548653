#pragma once
/// Text files as people's machines write them: scripts, narration timelines, sound lists and
/// settings typed on Japanese Windows machines are often Shift-JIS (CP932) or UTF-16, sometimes
/// UTF-8 with a byte-order mark. Every text file the tools read goes through read_text_file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"

namespace base {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Cp932 };

struct TextFile {
  std::string text;  // UTF-8, without a byte-order mark
  TextEncoding encoding = TextEncoding::Utf8;
};

/// Decodes text bytes to UTF-8: a byte-order mark says UTF-8, UTF-16LE or UTF-16BE (UTF-16
/// without one is recognised by its zero bytes); otherwise valid UTF-8 is taken as it is, and
/// anything else is decoded as CP932. Bytes that none of these can read throw InputError whose
/// first line names `name` and the line, e.g.
/// 「文字コードを読み取れません（UTF-8・Shift-JIS・UTF-16 が使えます）: a.txt（3 行目）」.
TextFile decode_text(std::string_view bytes, const std::string& name);

/// read_file (a regular file of at most `max_bytes`, never a FIFO or device) then decode_text,
/// naming the file by its name.
TextFile read_text_file(const std::filesystem::path& path,
                        uint64_t max_bytes = MAX_TEXT_FILE_BYTES);

}  // namespace base
