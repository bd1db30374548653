#include "form/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "base/text.h"
#include "video/job_check.h"
#include "video/narration.h"
#include "video/plan.h"
#include "video/selection.h"

namespace form {

namespace fs = std::filesystem;

namespace {

std::string first_chars(const std::string& text, size_t n) {
  const std::u32string s = base::to_u32(text);
  return s.size() <= n ? text : base::to_utf8(s.substr(0, n));
}

bool is_dir(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(fs::u8path(path), ec);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fs::u8path(path), ec);
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

}  // namespace

const char* style_name(Style s) {
  switch (s) {
    case Style::Ok:
      return "Ok.TLabel";
    case Style::Warn:
      return "Warn.TLabel";
    case Style::Sub:
      break;
  }
  return "Sub.TLabel";
}

Scan scan(const Form& f) {
  Scan s;
  s.folder = base::strip(f.folder);
  s.pdf = base::strip(f.pdf);
  std::string folder_problem;
  if (!s.folder.empty()) {
    video::SourceRead read = video::read_folder(s.folder);
    folder_problem = video::source_problem(read);
    s.pages = std::move(read.pages);
    s.folder_notes = std::move(read.notes);
  }
  if (!s.pages.empty())
    s.found = {"P" + base::pad3(s.pages.front().number) + "〜P" +
                   base::pad3(s.pages.back().number) + "　" + std::to_string(s.pages.size()) +
                   "枚の画像が見つかりました",
               Style::Ok};
  else if (!folder_problem.empty())
    s.found = {"⚠ " + folder_problem, Style::Warn};
  else
    s.found = {FOLDER_HINT, Style::Sub};
  if (!folder_problem.empty()) s.folder_problem = folder_problem + ": " + s.folder;

  if (!s.pdf.empty()) {
    video::SourceRead read = video::read_pdf(s.pdf);
    s.pdf_pages = std::move(read.pages);
    if (read.state == video::SourceRead::State::Unreadable) s.pdf_problem = read.error;
  }
  if (!s.pdf_pages.empty())
    s.pdf_line = {"全 " + std::to_string(s.pdf_pages.size()) + " ページ", Style::Ok};
  else if (s.pdf_problem)
    s.pdf_line = {"⚠ " + first_chars(*s.pdf_problem, 70), Style::Warn};
  else if (!s.pdf.empty())
    s.pdf_line = {"⚠ " + std::string(video::PDF_MISSING), Style::Warn};
  else
    s.pdf_line = {PDF_HINT, Style::Sub};
  return s;
}

bool scan_stale(const Form& f, const std::optional<Scan>& last) {
  return !last || last->folder != base::strip(f.folder) || last->pdf != base::strip(f.pdf);
}

std::vector<video::NamedSource> sources(const Form& f, const Scan& s) {
  std::vector<video::NamedSource> out;
  if (f.use_dir && !s.pages.empty()) out.push_back({video::SOURCE_FOLDER, s.pages});
  if (f.use_pdf && !s.pdf_pages.empty()) out.push_back({video::SOURCE_PDF, s.pdf_pages});
  return out;
}

std::string pages_line(const std::vector<std::string>& labels) {
  if (labels.size() <= 10) return "使うページ: " + join(labels, ", ");
  return "使うページ: " + join({labels.begin(), labels.begin() + 8}, ", ") + " … " + labels.back();
}

std::string length_line(double total_sec) {
  return "約 " + fixed(total_sec, total_sec >= 10 ? 0 : 1) + " 秒";
}

namespace {

// The candidate line for a narration job, "" when there is nothing to show.
std::string candidate_line(const std::vector<video::NamedSource>& srcs, const video::Options& o) {
  const std::vector<int> c = video::voice_candidates(srcs, o);
  if (c.empty()) return "";
  return "🔊 選べるのは音声と画像の両方にあるページ（P" + base::pad3(c.front()) + "〜P" +
         base::pad3(c.back()) + "・" + std::to_string(c.size()) + "枚）";
}

// The scan's sources the form switches on, as the plan takes them. A source that cannot be used
// counts as one without pages here (its line under its field says why); its notes are kept.
std::vector<video::SourceRead> plan_sources(const Form& f, const Scan& s) {
  using State = video::SourceRead::State;
  std::vector<video::SourceRead> out;
  if (f.use_dir)
    out.push_back({video::SOURCE_FOLDER, s.folder, s.pages.empty() ? State::Empty : State::Pages,
                   s.pages, s.folder_notes, ""});
  if (f.use_pdf)
    out.push_back({video::SOURCE_PDF,
                   s.pdf,
                   s.pdf_pages.empty() ? State::Empty : State::Pages,
                   s.pdf_pages,
                   {},
                   ""});
  return out;
}

// video::plan, failing when it chose nothing.
video::JobPlan plan(const Form& f, const Scan& s, const video::Options& o, video::CheckDepth depth,
                    const video::EncoderLookup& find_encoder = {}) {
  video::JobPlan job = video::plan(plan_sources(f, s), o, depth, find_encoder);
  if (job.pages.empty())
    throw base::InputError(job.notes.empty() ? video::NO_PAGES_MESSAGE : join(job.notes, "\n"));
  return job;
}

}  // namespace

Summary summarize(const Form& f, const Scan& s) {
  Summary out;
  const std::vector<video::NamedSource> srcs = sources(f, s);
  if (srcs.empty()) {
    out.state = Summary::State::NoSource;
    out.len = "—";
    out.cand = "";
    out.info = "素材（画像フォルダかPDF）を選んでください";
    return out;
  }
  video::JobPlan job;
  try {
    out.options = collect(f);
    out.cand = "";
    if (!out.options.voice_json.empty()) out.cand = candidate_line(srcs, out.options);
    job = plan(f, s, out.options, video::CheckDepth::Plan);
    // A plan that leaves the pages no time is no valid form either.
    if (const video::JobProblem* error = job.check.first_error()) video::throw_problem(*error);
  } catch (const std::exception& e) {  // the user's message; nothing here may end the window
    out.state = Summary::State::Invalid;
    out.warn = std::string("⚠ ") + e.what();
    return out;
  }
  const video::JobCheck& check = job.check;
  out.state = Summary::State::Ready;
  out.options = std::move(job.options);
  out.chosen = std::move(job.pages);
  out.timing = *check.timing;
  out.frames = std::move(job.frames);
  const video::Timing& t = out.timing;
  out.len = length_line(check.video_sec());
  const int n = int(out.chosen.size());
  out.info = std::to_string(n) + "枚　・　" +
             (out.options.voice_json.empty() ? "1枚 " + fixed(t.spp, 2) + "秒"
                                             : "声に合わせる（平均 " + fixed(t.spp, 1) + "秒）");
  const video::JobProblem* glyphs = check.find(video::ProblemKind::GlyphsMissing);
  const std::string glyph = glyphs ? glyphs->text : "";
  out.glyph = glyph.empty() ? "" : "⚠ " + glyph;
  std::vector<std::string> warn;
  for (const video::JobProblem& p : check.problems)
    if (p.kind == video::ProblemKind::TimingWarning ||
        p.kind == video::ProblemKind::CardTextShrunk ||
        p.kind == video::ProblemKind::ProfileUnusable)
      warn.push_back("⚠ " + p.text);
  for (const std::string& w : job.notes) warn.push_back("⚠ " + w);
  if (!glyph.empty()) warn.push_back("⚠ " + glyph);
  out.warn = join(warn, "\n");
  for (const video::PageEntry& p : out.chosen) out.labels.push_back(video::page_label(p));
  out.pages_line = pages_line(out.labels);
  out.transitions = transitions(out.options, out.chosen, t.intro, t.outro);
  return out;
}

Selected selected(const Form& f, std::optional<Scan>& rescanned,
                  const video::EncoderLookup& find_encoder) {
  if (!f.use_dir && !f.use_pdf)
    throw base::InputError("素材（画像フォルダかPDF）をONにしてください");
  if (f.use_dir && !is_dir(base::strip(f.folder))) throw base::InputError(CHOOSE_FOLDER);
  if (f.use_pdf && !is_file(base::strip(f.pdf))) throw base::InputError("PDFを選んでください");
  const video::Options asked = collect(f);
  rescanned = scan(f);
  // A source that is switched on is used or the build does not start.
  if (f.use_dir && rescanned->folder_problem) throw base::InputError(*rescanned->folder_problem);
  if (f.use_pdf && rescanned->pdf_problem) throw base::InputError(*rescanned->pdf_problem);
  video::JobPlan job = plan(f, *rescanned, asked, video::CheckDepth::Files, find_encoder);
  return {std::move(job.options), std::move(job.pages), std::move(job.check)};
}

Line voice_info(const Form& f) {
  const std::string path = voice_path(f);
  if (path.empty()) return {"", Style::Sub};
  try {
    const auto tl = video::load_voice(path);
    if (tl->pages.empty()) throw base::InputError("音声の時間割にページがありません");
    const long secs = long(std::floor(std::max(0.0, tl->duration)));
    char s2[8];
    std::snprintf(s2, sizeof s2, "%02ld", secs % 60);
    return {"🎙 この音声に入っているページ：P" +
                base::pad3(tl->pages.front().page) + "〜P" + base::pad3(tl->pages.back().page) +
                "（" + std::to_string(tl->pages.size()) + "ページ・約" + std::to_string(secs / 60) +
                "分" + s2 + "秒）",
            Style::Ok};
  } catch (const std::exception& e) {
    return {"⚠ " + first_chars(e.what(), 80), Style::Warn};
  }
}

}  // namespace form
