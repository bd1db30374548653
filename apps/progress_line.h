#pragma once
/// The video command's progress display. On a terminal one line is redrawn in place: a bar,
/// percent, frames, the current item and the time left. Anywhere else (a pipe, a log file) the
/// plain lines "  {done}/{total} コマ  {message}" are printed at most once a second and for
/// "完了".
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "video/build.h"

namespace video {

class ProgressPrinter {
 public:
  using Clock = std::chrono::steady_clock;

  /// `columns`: the terminal's width (0 when unknown); used only with `terminal`.
  ProgressPrinter(std::ostream& out, bool terminal, int columns = 0);

  void operator()(const BuildProgress& step);

  /// Ends an in-place line that is still open, so a message printed next starts on a line of
  /// its own. Does nothing for plain lines.
  void end_line();

  /// Whether standard output is a terminal that can redraw a line, and its width.
  static bool stdout_is_terminal();
  static int terminal_columns();

 private:
  void plain(const BuildProgress& step, Clock::time_point now);
  void in_place(const BuildProgress& step, Clock::time_point now);

  std::ostream& out_;
  const bool terminal_;
  const int columns_;
  std::optional<Clock::time_point> last_;
  bool line_open_ = false;
  // The speed estimate starts at the first frame written.
  std::optional<Clock::time_point> first_frame_at_;
  int first_frame_count_ = 0;
};

namespace detail {
/// Columns a UTF-8 text takes on a terminal: 2 for East Asian wide characters, else 1.
int display_width(const std::string& utf8);
/// The text cut to at most `columns` columns.
std::string cut_to_width(const std::string& utf8, int columns);
/// "12秒", "3分05秒", "1時間02分".
std::string remaining_text(double seconds);
/// The in-place line: "[#######.............]  34%  123/360 コマ  P003（4/8）  残り約12秒".
/// `remaining` is none while the speed is not known yet.
std::string progress_line(const BuildProgress& step, std::optional<double> remaining, int columns);
}  // namespace detail

}  // namespace video
