/*
 * Runs the self-test and formats its report. run_with makes a working folder, takes the checks
 * from checks() and passes each body to Report::check, which records a Result and lets no
 * exception escape. Report::finish then prints one line per result and the summary through say.
 * say keeps each UTF-8 line in the log and writes a copy converted for the console to the output
 * stream. After the run, the log, not the converted console text, is written to the file
 * VEMIDRAK_SELFTEST_OUT names, and a failed write sets the exit status to 1.
 */
#include "selftest/selftest.h"

#include <cxxabi.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/files.h"
#include "base/resources.h"
#include "base/settings_place.h"
#include "base/text.h"
#include "selftest/checks.h"
#include "video/encoder.h"

namespace selftest {

namespace fs = std::filesystem;

namespace detail {

namespace {

// Each label is four characters wide, so the names line up after "[OK  ] ", "[WARN] " and "[NG  ]
// "; the return after the switch gives any other value the NG label.
const char* status_text(Status s) {
  switch (s) {
    case Status::Ok:
      return "OK  ";
    case Status::Warn:
      return "WARN";
    case Status::Ng:
      return "NG  ";
  }
  return "NG  ";
}

// Drops every non-alphanumeric character and upper-cases the rest, so "UTF-8", "utf8" and "utf-8"
// all reduce to "UTF8" and console_text takes its direct path for each.
bool is_utf8_name(const std::string& codeset) {
  std::string n;
  for (char c : codeset)
    if (std::isalnum(static_cast<unsigned char>(c))) n += char(std::toupper(c));
  return n == "UTF8";
}

// clang is tested first because clang also defines __GNUC__ and would otherwise be reported as
// GCC.
std::string compiler() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("GCC ") + __VERSION__;
#else
  return "C++";
#endif
}

// A fresh "vemidrak_selftest_XXXXXX" in the temporary folder. When none can be made the name
// still stands, and the checks that write into it fail with their own messages.
fs::path make_work_dir() {
  // mkdtemp replaces the six X's in place, so the string's own buffer becomes the created folder's
  // name.
  std::string pattern = (base::temp_dir() / "vemidrak_selftest_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return base::temp_dir() / "vemidrak_selftest_(作成失敗)";
  return pattern;
}

}  // namespace

// An OK with an empty detail prints just the bracketed label and the name, with no dash.
std::string result_line(const Result& r) {
  std::string line = std::string("[") + status_text(r.status) + "] " + r.name;
  if (!r.detail.empty()) line += " — " + r.detail;
  return line;
}

std::string summary_line(const std::vector<Result>& results) {
  auto count = [&](Status s) {
    return std::count_if(results.begin(), results.end(),
                         [s](const Result& r) { return r.status == s; });
  };
  // Warnings count neither as OK nor as failures: three OK and one WARN give "PASS（3/4 OK、警告 1）",
  // and each of the two extra parts appears only when its count is nonzero.
  const auto ok = count(Status::Ok), warn = count(Status::Warn), ng = count(Status::Ng);
  std::string line = std::string("SELFTEST: ") + (ng ? "FAIL" : "PASS") + "（" +
                     std::to_string(ok) + "/" + std::to_string(results.size()) + " OK";
  if (warn) line += "、警告 " + std::to_string(warn);
  if (ng) line += "、失敗 " + std::to_string(ng);
  return line + "）";
}

int exit_status(const std::vector<Result>& results) {
  return std::any_of(results.begin(), results.end(),
                     [](const Result& r) { return r.status == Status::Ng; })
             ? 1
             : 0;
}

// typeid on the reference yields the dynamic type, so a base::ProcessingError caught as
// std::exception is still named ProcessingError; if demangling fails, the mangled name is used as
// it is.
std::string error_kind(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // The unqualified class name: "base::ProcessingError" → "ProcessingError".
  int depth = 0;
  size_t start = 0;
  // Only a "::" at template depth zero moves the start: for "ns::Outer<a::b>" the start becomes 4
  // after "ns::" and the "::" inside the brackets is skipped, giving "Outer<a::b>".
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
  }
  return name.substr(start);
}

std::string console_codeset() {
  // An empty locale name takes the character type from the environment, as setlocale does, without
  // changing the process's global locale; if no locale can be made, UTF-8 is assumed.
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "UTF-8";
  // The codeset is copied into a std::string before freelocale, because the returned text belongs
  // to the locale object.
  std::string codeset = ::nl_langinfo_l(CODESET, loc);
  ::freelocale(loc);
  // The plain C locale says ASCII, yet the terminals and pipes it runs under pass UTF-8.
  if (codeset.empty() || codeset == "ANSI_X3.4-1968") return "UTF-8";
  return codeset;
}

// A codeset iconv cannot open falls back to ASCII, with each non-ASCII character becoming "?".
// Otherwise each character is converted on its own, so one character the set lacks costs one "?"
// and does not end the line.
std::string console_text(std::string_view line, const std::string& codeset) {
  const std::u32string chars = base::to_u32(line);  // invalid bytes become U+FFFD
  std::string out;
  if (is_utf8_name(codeset)) {
    for (char32_t c : chars) out += c == U'\uFFFD' ? std::string("?") : base::to_utf8(c);
    return out;
  }
  iconv_t cd = ::iconv_open(codeset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char32_t c : chars) out += c < 0x80 ? char(c) : '?';
    return out;
  }
  for (char32_t c : chars) {
    std::string in = base::to_utf8(c);
    // If a character and its shift flush needed more than these sixteen bytes, iconv would fail
    // and the character would print as "?".
    char buf[16];
    char* src = in.data();
    char* dst = buf;
    size_t in_left = in.size(), out_left = sizeof buf;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // fresh shift state per character
    // U+FFFD is refused up front because it marks an invalid input byte. The second call, with
    // null input, writes any shift sequence that returns a stateful codeset to its initial state
    // after the character.
    const bool ok = c != U'\uFFFD' &&
                    ::iconv(cd, &src, &in_left, &dst, &out_left) != static_cast<size_t>(-1) &&
                    ::iconv(cd, nullptr, nullptr, &dst, &out_left) != static_cast<size_t>(-1);
    if (ok)
      out.append(buf, dst);
    else
      out += '?';
  }
  ::iconv_close(cd);
  return out;
}

std::string log_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

Report::Report(std::FILE* out, std::string codeset) : out_(out), codeset_(std::move(codeset)) {}

// Only the printed copy is converted, so the result file written from the log is the same whatever
// the console's codeset; the flush puts the header and working-folder lines on screen before the
// checks start.
void Report::say(const std::string& line) {
  log_.push_back(line);
  const std::string shown = console_text(line, codeset_) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), out_);
  std::fflush(out_);
}

// Warn is caught before std::exception because it derives from std::runtime_error; in the other
// order every warning would be reported as NG.
void Report::check(const std::string& name, const std::function<std::string()>& body) {
  Result r{Status::Ok, name, ""};
  try {
    r.detail = body();
  } catch (const Warn& w) {
    r.status = Status::Warn;
    r.detail = w.what();
  } catch (const std::exception& e) {
    r.status = Status::Ng;
    r.detail = error_kind(e) + ": " + e.what();
  } catch (...) {
    r.status = Status::Ng;
    r.detail = "不明なエラー";
  }
  results_.push_back(std::move(r));
}

// Results are printed only here, so all result lines follow the header and working-folder lines,
// in the order the checks ran.
int Report::finish() {
  for (const Result& r : results_) say(result_line(r));
  say(summary_line(results_));
  return exit_status(results_);
}

// A packaged build shows its resource folder, or "(なし)" when none is found; a run from source
// shows "(ソース実行)" and a settings file beside the executable.
std::string header_line() {
  const bool packaged = base::is_packaged();
  std::string place = "(ソース実行)";
  if (packaged) {
    auto dir = base::resource_dir();
    place = dir ? dir->string() : "(なし)";
  }
  // The window's settings file (the window's own rule; nothing is created or moved here).
  const fs::path settings =
      packaged ? base::user_settings_file() : base::executable_dir() / "vemi_drak_gui.json";
  return std::string("自己診断: 配布版=") + (packaged ? "はい" : "いいえ") +
         "  実行系=" + compiler() + "（C++20）" + "  素材の置き場=" + place +
         "  設定ファイル=" + settings.string();
}

int run_with(const Environment& env, std::FILE* out) {
  Report report(out, console_codeset());
  report.say(header_line());
  const fs::path work = make_work_dir();
  report.say("作業フォルダ: " + work.string());
  for (const Check& c : checks(work, env)) report.check(c.name, c.body);
  int status = report.finish();

  // An unset or empty variable means no result file is written.
  const char* result_file = std::getenv("VEMIDRAK_SELFTEST_OUT");
  if (result_file && *result_file) {
    try {
      base::write_file_atomic(result_file, log_text(report.log()));
    } catch (const std::exception& e) {
      // Whoever asked for the file reads the result only from it: no file is no pass.
      const std::string msg = console_text(e.what(), console_codeset()) + "\n";
      // The message is converted like a report line, since it goes to the same console.
      std::fputs(msg.c_str(), stderr);
      status = 1;
    }
  }
  return status;
}

}  // namespace detail

// The lambda calls video::find_ffmpeg each time it is invoked, so every check that asks for the
// encoder searches again.
int run() {
  return detail::run_with({[] { return video::find_ffmpeg(); }});
}

}  // namespace selftest
