#pragma once
/// The summary of the window: the page sources as read now, the pages a job would use, its
/// length and warnings, and the transitions the preview can show. The build from the window
/// takes its options and pages from selected(), which runs the same code, so what the summary
/// shows is what gets built.
#include <optional>
#include <string>
#include <vector>

#include "form/form.h"
#include "form/transitions.h"
#include "video/frame_assembler.h"
#include "video/job_check.h"
#include "video/options.h"
#include "video/sources.h"
#include "video/timing.h"

namespace form {

/// The label style of a line: "Ok.TLabel", "Sub.TLabel" or "Warn.TLabel".
enum class Style { Ok, Sub, Warn };
struct Line {
  std::string text;
  Style style = Style::Sub;
  bool operator==(const Line&) const = default;
};
const char* style_name(Style s);

/// The first texts of the lines, before anything is chosen: under the folder field, under the
/// PDF field, and the summary's (also what a build without its folder is told).
inline constexpr const char* FOLDER_HINT =
    "P001.jpg のような画像が対象（P005a.jpg で扉絵の差し込みも可）";
inline constexpr const char* PDF_HINT = "小説などのPDFを選んでください";
inline constexpr const char* CHOOSE_FOLDER = "画像フォルダを選んでください";

/// The folder and the PDF as read at one moment, with their result lines.
struct Scan {
  std::string folder;  ///< the trimmed folder text at the scan
  std::string pdf;     ///< the trimmed PDF text at the scan
  video::PageList pages;
  std::vector<std::string> folder_notes;  ///< files named like pages but skipped, shared numbers
  video::PageList pdf_pages;
  Line found;     ///< the folder's result line
  Line pdf_line;  ///< the PDF's result line
  /// Why a source that is named cannot be used (missing, unreadable, no pages; the sentence
  /// names it), or nothing. A build with that source switched on is refused with it.
  std::optional<std::string> folder_problem, pdf_problem;
};
/// Reads the folder and the PDF. Never fails: an unreadable folder counts as empty, a PDF that
/// cannot be read keeps its message for the PDF line.
Scan scan(const Form& f);
/// True when there is no scan yet or the trimmed folder or PDF text has changed since.
bool scan_stale(const Form& f, const std::optional<Scan>& last);
/// The sources of a job: the image folder ("画像フォルダ") and then the PDF ("PDF"), each only
/// when its switch is on and it has pages.
std::vector<video::NamedSource> sources(const Form& f, const Scan& s);

/// Everything the summary panel shows after one refresh.
struct Summary {
  enum class State {
    NoSource,  ///< no usable source: the panel shows its hint and the preview its text
    Invalid,   ///< a validation error: only `warn` (and maybe `cand`) change
    Ready,
  };
  State state = State::NoSource;
  /// The narration candidate line: set to a text ("" hides the line), or unchanged.
  std::optional<std::string> cand;
  std::string len;         ///< "約 62 秒"
  std::string info;        ///< "12枚　・　1枚 1.00秒"
  std::string warn;        ///< one "⚠ " line per warning
  std::string glyph;       ///< the font tab's line: "⚠ " + glyph warning, or ""
  std::string pages_line;  ///< "使うページ: P001, P002"
  // Ready only: what the preview and the per-page editor work from.
  video::Options options;
  video::PageList chosen;
  std::vector<std::string> labels;
  video::Timing timing;
  video::FramePlan frames;  ///< the plan the build draws (video::plan)
  std::vector<Transition> transitions;
};
/// Recomputes the summary of the form over the pages of `s`.
Summary summarize(const Form& f, const Scan& s);

/// The options and pages of a build, and its check at depth Files (`find_encoder` is
/// check_job's). Checks the sources first, reads the folder and the PDF again (the new scan is
/// written to `rescanned`), then plans the job as the summary does (video::plan); throws
/// base::InputError with the user's message. What the check finds is for the caller to ask.
struct Selected {
  video::Options options;  ///< the job as it is built
  video::PageList pages;
  video::JobCheck check;
};
Selected selected(const Form& f, std::optional<Scan>& rescanned,
                  const video::EncoderLookup& find_encoder = {});

/// The narration tab's line about the chosen timeline.
Line voice_info(const Form& f);

/// "使うページ: " and the labels; with more than 10, the first 8, " … " and the last.
std::string pages_line(const std::vector<std::string>& labels);
/// "約 62 秒" / "約 7.5 秒".
std::string length_line(double total_sec);

}  // namespace form
