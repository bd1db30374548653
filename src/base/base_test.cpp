#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/numeric.h"
#include "base/os_error.h"
#include "base/rng.h"
#include "base/subprocess.h"
#include "base/text.h"

namespace base {
namespace {

TEST(Numeric, RoundHalfEven) {
  const struct {
    double in, out;
  } cases[] = {{0.5, 0}, {1.5, 2},     {2.5, 2},    {3.5, 4},    {-2.5, -2}, {-1.5, -2},
               {7.5, 8}, {103.5, 104}, {2.4999, 2}, {2.5001, 3}, {-0.4, 0},  {166.5, 166}};
  for (const auto& c : cases) EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(7, 2), 3);
}

TEST(Rng, SameSeedSameSequenceAndKnownValues) {
  Rng a(42), b(42), c(43);
  std::vector<uint64_t> va, vb, vc;
  for (int i = 0; i < 8; ++i) {
    va.push_back(a.next_u64());
    vb.push_back(b.next_u64());
    vc.push_back(c.next_u64());
  }
  EXPECT_EQ(va, vb);
  EXPECT_NE(va, vc);
  // Unseeded generators differ between runs.
  EXPECT_NE(Rng(std::nullopt).next_u64(), Rng(std::nullopt).next_u64());
}

// The cross-platform promise: these values come from the published xoshiro256** and SplitMix64
// algorithms computed independently of this code, and must come out the same everywhere.
// A change here changes every video made with a seed.
TEST(Rng, PublishedAlgorithmValues) {
  Rng a(42);
  EXPECT_EQ(a.next_u64(), 0x15780b2e0c2ec716ULL);
  EXPECT_EQ(a.next_u64(), 0x6104d9866d113a7eULL);
  EXPECT_EQ(a.next_u64(), 0xae17533239e499a1ULL);
  Rng negative(-1);  // the seed's two's-complement bits
  EXPECT_EQ(negative.next_u64(), 0x8f5520d52a7ead08ULL);
  EXPECT_EQ(negative.next_u64(), 0xc476a018caa1802dULL);
  Rng u(7);
  EXPECT_EQ(u.uniform01(), 0.7005764821796896);
  EXPECT_EQ(u.uniform01(), 0.2787512294737843);
  Rng b(7);
  EXPECT_EQ(b.below(10), 4u);
  EXPECT_EQ(b.below(1000003), 290005u);
  EXPECT_EQ(Rng(1).sample_indices(10, 4), (std::vector<size_t>{7, 2, 6, 9}));
}

TEST(Rng, UniformBoundsAndSamples) {
  Rng r(7);
  for (int i = 0; i < 10000; ++i) {
    double u = r.uniform(-1, 1);
    ASSERT_GE(u, -1.0);
    ASSERT_LT(u, 1.0);
  }
  for (size_t k : {0, 1, 5, 10, 12}) {
    auto s = r.sample_indices(10, k);
    EXPECT_EQ(s.size(), std::min<size_t>(k, 10));
    std::set<size_t> uniq(s.begin(), s.end());
    EXPECT_EQ(uniq.size(), s.size());
    for (size_t v : s) EXPECT_LT(v, 10u);
  }
}

TEST(Text, Utf8ReplacementAndTails) {
  EXPECT_EQ(utf8_replace_invalid("ab\xff"
                                 "c"),
            "ab\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(last_chars("あいうえお", 2), "えお");
  EXPECT_EQ(last_chars("ab", 5), "ab");
  EXPECT_TRUE(is_blank("\u3000\u3000 \n"));
  EXPECT_FALSE(is_blank("\u3000あ"));
  EXPECT_EQ(strip("\u3000 あい \n"), "あい");
  EXPECT_EQ(pad3(5), "005");
  EXPECT_EQ(pad3(1234), "1234");
}

// The digit sets every reader of page numbers and numeric fields accepts, by their zero.
constexpr char32_t DIGIT_SETS[] = {U'0', 0xFF10, 0x0660, 0x06F0, 0x0966, 0x09E6};

TEST(Text, DigitsOfEverySetAndNothingElse) {
  for (char32_t zero : DIGIT_SETS) {
    for (int d = 0; d <= 9; ++d) EXPECT_EQ(digit_value(zero + d), d) << std::hex << zero + d;
    EXPECT_EQ(digit_value(zero - 1), -1) << std::hex << zero - 1;
    EXPECT_EQ(digit_value(zero + 10), -1) << std::hex << zero + 10;
  }
  // Not read as digits: superscripts, circled numbers, Thai and CJK numerals, letters.
  for (char32_t c : {U'\u00B2', U'\u2460', U'\u0E57', U'七', U'Ａ', U'a', U' ', U'\0'})
    EXPECT_EQ(digit_value(c), -1) << std::hex << static_cast<uint32_t>(c);
}

TEST(Text, AsciiLowerCaseOnly) {
  EXPECT_EQ(ascii_lower("P012B.JPG"), "p012b.jpg");
  EXPECT_EQ(ascii_lower("ÄＡあ@[`{"), "ÄＡあ@[`{");  // only A-Z change
  EXPECT_EQ(ascii_lower(U'Z'), U'z');
  EXPECT_EQ(ascii_lower(U'Ｐ'), U'Ｐ');
}

TEST(Text, PageTokens) {
  const struct {
    std::u32string text;
    size_t from;
    std::optional<long long> number;  // nullopt: no token
    std::string letters;
    size_t end;
  } cases[] = {
      {U"P012.jpg", 0, 12, "", 4},
      {U"p5ab.png", 0, 5, "ab", 4},
      {U"P０１２B", 0, 12, "B", 5},
      {U"P\u0661\u0662.jpg", 0, 12, "", 3},       // Arabic-Indic
      {U"p\u06F3\u0967\u09E8x", 0, 312, "x", 5},  // mixed sets count alike
      {U"voice_P7", 6, 7, "", 8},
      {U"P1000000000", 0, 1'000'000'000, "", 11},
      {U"P1000000001", 0, std::nullopt, "", 0},  // larger than any page number
      {U"Ｐ012", 0, std::nullopt, "", 0},        // full-width P is no P
      {U"P", 0, std::nullopt, "", 0},
      {U"Pa1", 0, std::nullopt, "", 0},
      {U"x", 5, std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    const auto token = read_page_token(c.text, c.from);
    ASSERT_EQ(token.has_value(), c.number.has_value()) << to_utf8(c.text);
    if (!token) continue;
    EXPECT_EQ(token->number, *c.number) << to_utf8(c.text);
    EXPECT_EQ(token->letters, c.letters) << to_utf8(c.text);
    EXPECT_EQ(token->end, c.end) << to_utf8(c.text);
  }
  const auto bare = read_page_number(U"track 03b", 6);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->number, 3);
  EXPECT_EQ(bare->letters, "b");
}

cv::Mat gradient(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = {uchar(x * 7), uchar(y * 5), 200};
  return m;
}

TEST(ImageIo, RoundTripsAndRefusesBadInput) {
  TempDir dir;
  cv::Mat img = gradient(31, 17);
  write_image(dir.path() / "a.png", img);
  cv::Mat back = read_image(dir.path() / "a.png");
  EXPECT_EQ(cv::norm(img, back, cv::NORM_INF), 0);
  write_image(dir.path() / "a.jpg", img);
  back = read_image(dir.path() / "a.jpg");
  ASSERT_EQ(back.size(), img.size());
  EXPECT_LT(cv::norm(img, back, cv::NORM_L1) / img.total() / 3, 8.0);

  // Not an image, empty, truncated: a processing error naming the file.
  std::string png = encode_png(img);
  const std::pair<std::string, std::string> bad[] = {
      {"text.jpg", "hello"}, {"empty.png", ""}, {"cut.png", png.substr(0, png.size() / 2)}};
  for (const auto& [name, bytes] : bad) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    try {
      read_image(dir.path() / name);
      ADD_FAILURE() << name;
    } catch (const ProcessingError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(ImageIo, HugeHeaderIsRefusedBeforeDecoding) {
  // A PNG header claiming 30000 x 30000 pixels: refused by size, not by running out of memory.
  std::string png = encode_png(gradient(4, 4));
  auto put32 = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[off + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, 30000);
  put32(20, 30000);
  uint32_t crc = 0xFFFFFFFFu;  // the header chunk's CRC over its type and data
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, crc ^ 0xFFFFFFFFu);
  try {
    decode_image(reinterpret_cast<const uint8_t*>(png.data()), png.size(), "big.png", false);
    FAIL();
  } catch (const ProcessingError& e) {
    EXPECT_NE(std::string(e.what()).find("大きすぎます"), std::string::npos) << e.what();
  }
}

TEST(Files, AtomicWriteReplacesOnlyOnSuccess) {
  TempDir dir;
  auto p = dir.path() / "out.png";
  write_file_atomic(p, "old");
  EXPECT_EQ(read_file(p), "old");
  write_file_atomic(p, "new");
  EXPECT_EQ(read_file(p), "new");
  // Writing into a folder that does not exist fails and leaves nothing behind.
  EXPECT_THROW(write_file_atomic(dir.path() / "missing" / "x.png", "x"), ProcessingError);
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++n;
  EXPECT_EQ(n, 1u);
}

// What the system and the JSON reader report, said in Japanese: the file first, the reason in
// Japanese; only an error number we do not name brings the system's own words, on a line below.
TEST(Text, SystemAndJsonErrorsInJapanese) {
  TempDir dir;
  const struct {
    const char* name;
    std::function<void()> fail;
    std::string want;
  } cases[] = {
      {"missing folder", [&] { write_file_atomic(dir.path() / "missing" / "x.json", "{}"); },
       "出力先のフォルダがありません: " + (dir.path() / "missing").string()},
      {"a folder in the file's place",
       [&] {
         fs::create_directory(dir.path() / "taken");
         write_file_atomic(dir.path() / "taken", "{}");
       },
       "出力先がフォルダです。ファイル名を指定してください: " + (dir.path() / "taken").string()},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
      ADD_FAILURE() << c.name;
    } catch (const ProcessingError& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.name;
    }
  }
  EXPECT_EQ(with_os_reason("書けません: a", ENOSPC), "書けません: a（ディスクの空きが足りません）");
  EXPECT_EQ(with_os_reason("書けません: a", EDOM).rfind("書けません: a\n", 0), 0u);

  const struct {
    std::string text;
    size_t stop;  // as the reader reports it
    std::string want;
  } json[] = {
      {"{\"a\": 1,", 9, "JSON が途中で終わっています"},
      {"{\"a\": 1,}", 9, "JSON の書き方が正しくありません（1 行目 9 文字目）"},
      {"{\n  \"題名\": x}", 15, "JSON の書き方が正しくありません（2 行目 9 文字目）"},
  };
  for (const auto& c : json) EXPECT_EQ(json_syntax_error(c.text, c.stop), c.want) << c.text;
}

TEST(Subprocess, BrokenPipeIsAnErrorAndTimeoutsKill) {
  Subprocess p({{"/bin/sh", "-c", "exit 3"}, true, -1, -1});
  EXPECT_EQ(p.wait_for(std::chrono::seconds(5)).value_or(-1), 3);
  std::string block(1 << 16, 'x');
  bool ok = true;
  for (int i = 0; i < 20 && ok; ++i) ok = p.write(block.data(), block.size());
  EXPECT_FALSE(ok);

  auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_capture({"/bin/sleep", "10"}, std::chrono::milliseconds(200));
  EXPECT_TRUE(r.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  r = run_capture({"/bin/sh", "-c", "echo out; echo err >&2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_FALSE(run_capture({"/nonexistent/program"}).started);
}

// A group's stop() ends, from another thread, the child its work waits for and every child the
// work starts after it; a child started outside the group goes on. (A group that failed would
// leave the thread waiting for its 30-second children.)
TEST(Subprocess, AGroupEndsTheChildrenOfItsWork) {
  Subprocess outside({{"/bin/sleep", "30"}});
  auto group = std::make_shared<ChildGroup>();
  std::atomic<bool> waiting{false};
  int before = -1, first = -1, later = -1;
  std::thread work([&] {
    const ChildGroup::Scope in(group);
    before = Subprocess({{"/bin/true"}}).wait();
    Subprocess p({{"/bin/sleep", "30"}});
    waiting = true;
    first = p.wait();
    later = Subprocess({{"/bin/sleep", "30"}}).wait();
  });
  while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(group->stopped());
  group->stop();
  work.join();
  EXPECT_TRUE(group->stopped());
  EXPECT_EQ(before, 0);
  EXPECT_EQ(first, 128 + SIGKILL);
  EXPECT_EQ(later, 128 + SIGKILL);
  EXPECT_FALSE(outside.wait_for(std::chrono::milliseconds(0)));
  // The scope ended with the thread: a child started here belongs to no group.
  EXPECT_EQ(Subprocess({{"/bin/true"}}).wait(), 0);
}

}  // namespace
}  // namespace base
