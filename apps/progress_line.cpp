/*
 * Turns each BuildProgress step into output: operator() sends it to in_place when the stream is a
 * terminal and to plain otherwise. Both skip steps that come sooner than their interval after the
 * last printed one (last_), but always print a Done step. in_place also records when the first
 * frame was written and the count at that moment, and estimates the time left from the frame rate
 * since then. It passes that estimate to detail::progress_line, which fits the line into columns_
 * using the width helpers. line_open_ tracks whether a redrawn line still lacks its newline, so
 * end_line can close it before other output.
 */
#include "apps/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace video {

namespace {

using namespace std::chrono_literals;

constexpr auto PLAIN_INTERVAL = 1s;
constexpr auto REDRAW_INTERVAL = 200ms;
// The speed is trusted once frames have been written for this long: the encoder's first
// seconds (start-up, the first pages prepared) say little about the rest.
constexpr auto SPEED_WARMUP = 3s;
constexpr int BAR_CELLS = 20;

// One code point from `s` at `i` (advanced past it); malformed bytes count as one each.
char32_t next_code_point(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3 (0xE3 >> 4 == 14) and 11110xxx is
  // 4; continuation or other bytes count as 1.
  const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut short by the end of the text yields its lead byte alone, so callers always
  // advance.
  if (len == 1 || i + len > s.size()) {
    ++i;
    return b;
  }
  // Keeps the lead byte's payload bits: for len 3, 0x7F >> 3 is 0x0F, four bits.
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// Fixed ranges of two-column characters; anything outside them, combining marks included, counts
// as one column.
bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

namespace detail {

int display_width(const std::string& utf8) {
  int w = 0;
  for (size_t i = 0; i < utf8.size();) w += is_wide(next_code_point(utf8, i)) ? 2 : 1;
  return w;
}

std::string cut_to_width(const std::string& utf8, int columns) {
  int w = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t j = i;
    const int cw = is_wide(next_code_point(utf8, j)) ? 2 : 1;
    // Stops before a character that would overflow, so no code point is split: "ページ" cut to 5
    // gives "ペー" (4 columns).
    if (w + cw > columns) break;
    w += cw;
    i = j;
  }
  return utf8.substr(0, i);
}

std::string remaining_text(double seconds) {
  // Negative estimates show as 0; rounding first means 59.6 becomes 60 and prints "1分00秒".
  const long s = std::max(0L, std::lround(seconds));
  char buf[64];
  if (s < 60)
    std::snprintf(buf, sizeof buf, "%ld秒", s);
  else if (s < 3600)
    std::snprintf(buf, sizeof buf, "%ld分%02ld秒", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld時間%02ld分", s / 3600, s % 3600 / 60);
  return buf;
}

std::string progress_line(const BuildProgress& step, std::optional<double> remaining, int columns) {
  const bool done = step.kind == BuildProgress::Kind::Done;
  const double fraction = done             ? 1.0
                          : step.total > 0 ? std::clamp(double(step.written) / step.total, 0.0, 1.0)
                                           : 0.0;
  // Cells and percent both truncate: 0.34 fills 6.8 → 6 cells, and 99.9% shows 99 until Done.
  const int filled = static_cast<int>(fraction * BAR_CELLS);
  const std::string bar =
      "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '.') + "]";
  char head[96];
  std::snprintf(head, sizeof head, "%3d%%  %d/%d コマ", static_cast<int>(fraction * 100),
                step.written, step.total);
  const std::string left = done        ? std::string()
                           : remaining ? "残り約" + remaining_text(*remaining)
                                       : std::string("残り 計算中");
  const std::string item = text_of(step);
  // Widest first; parts are left out from the least needed when the terminal is narrow.
  const std::string tail = left.empty() ? "" : "  " + left;
  std::string line = bar + "  " + head + "  " + item + tail;
  // Width unknown (0): the full line, unfitted.
  if (columns <= 0) return line;
  const int room = columns - 1;  // the last column would wrap on some terminals
  if (display_width(line) <= room) return line;
  // Fallbacks in order: shorten only the item if at least 4 columns remain for it; else head and
  // time left; else head alone, cut to fit.
  const int fixed = display_width(bar + "  " + head + "  " + tail);
  if (fixed + 4 <= room) return bar + "  " + head + "  " + cut_to_width(item, room - fixed) + tail;
  line = std::string(head) + tail;
  return cut_to_width(display_width(line) <= room ? line : std::string(head), room);
}

}  // namespace detail

ProgressPrinter::ProgressPrinter(std::ostream& out, bool terminal, int columns)
    : out_(out), terminal_(terminal), columns_(columns) {}

bool ProgressPrinter::stdout_is_terminal() {
  // TERM=dumb cannot take \r and the clear sequence, so it gets plain lines too.
  if (!::isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return !(term && std::strcmp(term, "dumb") == 0);
}

int ProgressPrinter::terminal_columns() {
  winsize ws{};
  // A failed query or a zero width gives 0, which progress_line treats as unknown.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

void ProgressPrinter::operator()(const BuildProgress& step) {
  const auto now = Clock::now();
  if (terminal_)
    in_place(step, now);
  else
    plain(step, now);
}

void ProgressPrinter::plain(const BuildProgress& step, Clock::time_point now) {
  // Uses <=, so a step exactly one second after the last is still skipped.
  if (last_ && now - *last_ <= PLAIN_INTERVAL && step.kind != BuildProgress::Kind::Done) return;
  out_ << "  " << step.written << "/" << step.total << " コマ  " << text_of(step) << std::endl;
  last_ = now;
}

void ProgressPrinter::in_place(const BuildProgress& step, Clock::time_point now) {
  // The count at the first frame is kept so frames written before the clock started do not inflate
  // the rate.
  if (step.written > 0 && !first_frame_at_) {
    first_frame_at_ = now;
    first_frame_count_ = step.written;
  }
  const bool done = step.kind == BuildProgress::Kind::Done;
  if (last_ && now - *last_ < REDRAW_INTERVAL && !done) return;
  std::optional<double> remaining;
  if (first_frame_at_ && now - *first_frame_at_ >= SPEED_WARMUP) {
    const double secs = std::chrono::duration<double>(now - *first_frame_at_).count();
    const double rate = (step.written - first_frame_count_) / secs;
    // 90 frames in 3 s since the first gives 30 per second; 270 frames left gives 9 s. Without a
    // positive rate the line says 計算中.
    if (rate > 0) remaining = (step.total - step.written) / rate;
  }
  // Back to the line's start, the new text, the rest of the old line cleared.
  out_ << "\r" << detail::progress_line(step, remaining, columns_) << "\x1b[K";
  // Done closes the line itself, leaving end_line nothing to do.
  if (done) {
    out_ << "\n";
    line_open_ = false;
  } else {
    line_open_ = true;
  }
  out_.flush();
  last_ = now;
}

void ProgressPrinter::end_line() {
  // Only in_place opens a line; plain output never does.
  if (!line_open_) return;
  out_ << "\n";
  out_.flush();
  line_open_ = false;
}

}  // namespace video
