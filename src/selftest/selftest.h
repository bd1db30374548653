#pragma once
/// The diagnostic run of the application (`vemidrak --selftest`): checks the components a build
/// needs without opening a window, prints a report and writes it to the file named by
/// VEMIDRAK_SELFTEST_OUT when that is set.
///
/// Ten checks run one after another on the calling thread, each with made-up material written
/// into a fresh folder "vemidrak_selftest_…" in the temporary folder (left in place for a look
/// afterwards). A check ends "OK", "WARN" (only when no ffmpeg can be found) or "NG"; a failing
/// check never stops the run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace selftest {

/// Runs every check and returns the process exit status: 1 when a check failed, else 0.
int run();

namespace detail {

enum class Status { Ok, Warn, Ng };

/// One check's outcome, in the order the checks ran.
struct Result {
  Status status = Status::Ok;
  std::string name;
  std::string detail;
  bool operator==(const Result&) const = default;
};

/// Raised by a check that should end with "WARN" (its message is the detail) instead of "NG".
class Warn : public std::runtime_error {
 public:
  explicit Warn(const std::string& message) : std::runtime_error(message) {}
};

/// What a run takes from outside. The encoder search is replaceable so a test can run the
/// self-test where no encoder can be found; run() uses video::find_ffmpeg.
struct Environment {
  std::function<std::optional<std::string>()> find_ffmpeg;
};

/// "[OK  ] name", "[WARN] name — detail", "[NG  ] name — detail".
std::string result_line(const Result& r);
/// "SELFTEST: PASS（10/10 OK）", "SELFTEST: FAIL（8/10 OK、警告 1、失敗 1）".
std::string summary_line(const std::vector<Result>& results);
/// 1 when any result is "NG", else 0.
int exit_status(const std::vector<Result>& results);
/// The class name of an error without its namespaces ("ProcessingError", "filesystem_error").
std::string error_kind(const std::exception& e);

/// The character set of the console (the locale's; UTF-8 under the plain C locale, where
/// terminals and pipes of today pass UTF-8 through).
std::string console_codeset();
/// The UTF-8 line as it can be printed on a console of the given character set: converted to
/// that set, each character it cannot represent (and each invalid byte) written as "?".
std::string console_text(std::string_view line, const std::string& codeset);
/// The result file's contents: the lines joined with "\n", ending with "\n".
std::string log_text(const std::vector<std::string>& lines);

/// The output log and the result list of one run.
class Report {
 public:
  /// Lines are printed to `out` in the console's character set `codeset`.
  Report(std::FILE* out, std::string codeset);
  /// Appends the line to the log and prints it at once (flushed).
  void say(const std::string& line);
  /// Runs one check: its returned text becomes the "OK" detail; Warn gives "WARN" with its
  /// message; any other error gives "NG" with "<kind>: <message>".
  void check(const std::string& name, const std::function<std::string()>& body);
  /// Prints one line per result and the summary; returns the exit status.
  int finish();
  const std::vector<Result>& results() const { return results_; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  std::FILE* out_;
  std::string codeset_;
  std::vector<Result> results_;
  std::vector<std::string> log_;
};

/// The whole run with the given environment, printing to `out`. Returns the exit status and
/// writes the result file when VEMIDRAK_SELFTEST_OUT names one.
int run_with(const Environment& env, std::FILE* out = stdout);

/// "自己診断: " with the three fields (packaged or not, the compiler, the resource folder).
std::string header_line();

}  // namespace detail
}  // namespace selftest
