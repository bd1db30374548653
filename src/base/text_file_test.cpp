// Text files as Japanese Windows machines and editors write them.
#include "base/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"

namespace base {
namespace {

// 「こんにちは～①ｱ」 in UTF-8, and as CP932 stores it (wave dash and circled digit are
// Windows' own: U+FF5E and NEC's 0x8740; the half-width katakana is one byte).
const std::string JA = "こんにちは～①ｱ\n二行目\n";
const std::string JA_CP932 =
    "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\x81\x60\x87\x40\xb1\n\x93\xf1\x8d\x73\x96\xda\n";

std::string utf16(const std::string& utf8, bool little, bool bom) {
  std::string out;
  const auto put = [&](char16_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  if (bom) put(0xFEFF);
  for (char32_t c : to_u32(utf8)) {
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

TEST(TextFile, JapaneseEncodingsAreRead) {
  const std::string with_emoji = "台詞 😀\nok\n";
  const struct {
    const char* name;
    std::string bytes, want;
    TextEncoding encoding;
  } cases[] = {
      {"UTF-8", JA, JA, TextEncoding::Utf8},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + JA, JA, TextEncoding::Utf8Bom},
      {"UTF-16LE with BOM", utf16(JA, true, true), JA, TextEncoding::Utf16Le},
      {"UTF-16BE with BOM", utf16(JA, false, true), JA, TextEncoding::Utf16Be},
      {"UTF-16LE surrogate pair", utf16(with_emoji, true, true), with_emoji, TextEncoding::Utf16Le},
      {"UTF-16LE without BOM", utf16("- text: hello\n", true, false), "- text: hello\n",
       TextEncoding::Utf16Le},
      {"CP932", JA_CP932, JA, TextEncoding::Cp932},
      {"CP932 with CRLF", "\x82\xa0\r\n\x82\xa2\r\n", "あ\r\nい\r\n", TextEncoding::Cp932},
      {"ASCII", "plain\n", "plain\n", TextEncoding::Utf8},
      {"empty", "", "", TextEncoding::Utf8},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "script.txt";
    write_file_atomic(file, c.bytes);
    try {
      const TextFile got = read_text_file(file);
      EXPECT_EQ(got.text, c.want) << c.name;
      EXPECT_EQ(got.encoding, c.encoding) << c.name;
    } catch (const UserError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

TEST(TextFile, UnreadableBytesAreRefusedNamingFileAndLine) {
  const struct {
    const char* name;
    std::string bytes;
    int line;
  } cases[] = {
      {"neither UTF-8 nor CP932", "ok\nok\n\xFF\xFE\xFD\xFC\xFB\n", 3},
      {"UTF-8 with a stray byte", "一行目\n二行目\n三\x80\x80\n", 3},
      {"UTF-8 BOM, then a stray byte", "\xEF\xBB\xBFok\n\xC3\x28\n", 2},
      {"UTF-16 with a lone surrogate",
       utf16("a\nb\n", true, true) + std::string("\x00\xD8"
                                                 "a\x00",
                                                 4),
       3},
      {"UTF-16 of odd length", utf16("a\n", true, true) + "x", 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "台本.txt";
    write_file_atomic(file, c.bytes);
    try {
      read_text_file(file);
      ADD_FAILURE() << c.name << " was read";
    } catch (const InputError& e) {
      const std::string msg = e.what();
      EXPECT_EQ(msg.rfind("文字コードを読み取れません", 0), 0u) << msg;
      EXPECT_NE(msg.find("台本.txt"), std::string::npos) << msg;
      EXPECT_NE(msg.find("（" + std::to_string(c.line) + " 行目）"), std::string::npos)
          << c.name << ": " << msg;
    }
  }
}

TEST(TextFile, OnlyRegularFilesOfAStatedSizeAreRead) {
  TempDir dir;
  const fs::path fifo = dir.path() / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir.path() / "big.json";
  write_file_atomic(big, std::string(2000, 'x'));
  const fs::path link = dir.path() / "zero.json";
  fs::create_symlink("/dev/zero", link);
  const struct {
    fs::path path;
    uint64_t limit;
    const char* first_words;
  } cases[] = {
      {fifo, MAX_TEXT_FILE_BYTES, "ファイルを読めません（普通のファイルではありません）: "},
      {link, MAX_TEXT_FILE_BYTES, "ファイルを読めません（普通のファイルではありません）: "},
      {"/dev/zero", MAX_TEXT_FILE_BYTES, "ファイルを読めません（普通のファイルではありません）: "},
      {big, 1000, "ファイルが大きすぎます（1000 バイト まで）: "},
      {dir.path(), MAX_TEXT_FILE_BYTES, "ファイルを読めません: "},
      {dir.path() / "none.json", MAX_TEXT_FILE_BYTES, "ファイルを読めません: "},
  };
  for (const auto& c : cases) {
    try {
      read_text_file(c.path, c.limit);  // a FIFO would wait here for a writer forever
      ADD_FAILURE() << c.path << " was read";
    } catch (const UserError& e) {
      const std::string msg = e.what();
      EXPECT_EQ(msg.rfind(c.first_words, 0), 0u) << msg;
      EXPECT_NE(msg.find(c.path.filename().string()), std::string::npos) << msg;
    }
  }
  EXPECT_EQ(size_limit_text(MAX_TEXT_FILE_BYTES), "16 MB");
}

}  // namespace
}  // namespace base
