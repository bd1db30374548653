/*
 * Reads the page sources into SourceRead records and turns them, with the options, into a JobPlan.
 * read_folder and read_pdf catch the listing's exceptions and record them as a state.
 * source_problem turns that state into a short sentence for the source's field, and plan turns it
 * into a thrown error. plan works in a fixed order: it refuses unusable sources, gathers pages and
 * notes, adjusts the options, loads the narration and selects the pages. It then checks the job
 * and plans frames only when the check made a timing.
 */
#include "video/plan.h"

#include <algorithm>
#include <filesystem>

#include "video/narration.h"
#include "video/platform.h"
#include "video/selection.h"

namespace video {

namespace fs = std::filesystem;

SourceRead read_folder(const std::string& folder) {
  SourceRead s;
  s.name = SOURCE_FOLDER;
  s.path = folder;
  std::error_code ec;
  const fs::path path = fs::u8path(folder);
  // With the error_code overload, a failed existence test counts as Missing instead of throwing.
  if (!fs::exists(path, ec)) {
    s.state = SourceRead::State::Missing;
  } else if (!fs::is_directory(path, ec)) {
    s.state = SourceRead::State::NotFolder;
  } else {
    try {
      FolderPages listed = list_page_folder(folder);
      s.pages = std::move(listed.pages);
      s.notes = std::move(listed.notes);
      s.state = s.pages.empty() ? SourceRead::State::Empty : SourceRead::State::Pages;
    } catch (const std::exception&) {  // the listing's filesystem error: nothing is kept
      s.pages.clear();
      s.notes.clear();
      s.state = SourceRead::State::Unreadable;
    }
  }
  return s;
}

SourceRead read_pdf(const std::string& pdf) {
  SourceRead s;
  s.name = SOURCE_PDF;
  s.path = pdf;
  std::error_code ec;
  // Anything but a regular file, a folder included, counts as a missing PDF.
  if (!fs::is_regular_file(fs::u8path(pdf), ec)) {
    s.state = SourceRead::State::Missing;
    return s;
  }
  try {
    s.pages = list_pdf_pages(pdf);
    s.state = s.pages.empty() ? SourceRead::State::Empty : SourceRead::State::Pages;
  } catch (const std::exception& e) {
    s.pages.clear();
    // The reader's sentence is kept as it is; source_problem shows it and plan throws it.
    s.error = e.what();
    s.state = SourceRead::State::Unreadable;
  }
  return s;
}

std::string source_problem(const SourceRead& s) {
  using State = SourceRead::State;
  const bool folder = s.name == SOURCE_FOLDER;
  switch (s.state) {
    case State::Pages:
      return "";
    case State::Empty:
      // An empty PDF reports the same sentence as an absent one.
      return folder ? FOLDER_EMPTY : PDF_MISSING;
    case State::Missing:
    case State::NotFolder:
      return folder ? FOLDER_MISSING : PDF_MISSING;
    case State::Unreadable:
      return folder ? FOLDER_UNREADABLE : s.error;
  }
  return "";
}

namespace {

// A named source that cannot give pages stops the job; one that was read and has none does not.
void refuse_unusable(const SourceRead& s) {
  using State = SourceRead::State;
  const bool folder = s.name == SOURCE_FOLDER;
  switch (s.state) {
    case State::Pages:
    case State::Empty:
      return;
    case State::Missing:
      if (folder) throw base::InputError(std::string(FOLDER_MISSING) + ": " + s.path);
      throw base::ProcessingError(std::string(PDF_MISSING) + ": " + s.path);
    case State::NotFolder:
      throw base::InputError(no_pages_in_folder(s.path, "--pdf"));
    case State::Unreadable:
      if (folder) throw base::ProcessingError(std::string(FOLDER_UNREADABLE) + ": " + s.path);
      throw base::ProcessingError(s.error);
  }
}

}  // namespace

std::string covered_by_platform(const std::string& platform_name) {
  return platform_name +
         " の画面では上下と端の一部がボタンや説明で隠れ、ページやカードにかかります"
         "（避けるには「隠れない範囲に収める」、コマンドでは --safe-area）";
}

JobPlan plan(const std::vector<SourceRead>& sources, const Options& o, CheckDepth depth,
             const EncoderLookup& find_encoder) {
  JobPlan p;
  // 1. The sources: every named one usable, at least one with pages.
  for (const SourceRead& s : sources) refuse_unusable(s);
  std::vector<NamedSource> named;
  for (const SourceRead& s : sources) {
    p.notes.insert(p.notes.end(), s.notes.begin(), s.notes.end());
    if (!s.pages.empty()) named.push_back({s.name, s.pages});
  }
  if (named.empty()) {
    const auto folder = std::find_if(sources.begin(), sources.end(),
                                     [](const SourceRead& s) { return s.name == SOURCE_FOLDER; });
    // When a folder was named, its no-pages sentence is used; otherwise the generic message.
    throw base::ProcessingError(folder == sources.end()
                                    ? std::string(NO_PAGES_MESSAGE)
                                    : no_pages_in_folder(folder->path, "--pdf"));
  }

  // 2. The job as it is built.
  p.options = with_even_frame(o);
  // The frame is made even first so every later step sees it. A safe area without a platform is
  // dropped here, and its note is added after the selection's notes.
  const bool safe_area_set_aside = p.options.safe_area && p.options.platform == Platform::NotSet;
  if (safe_area_set_aside) p.options.safe_area = false;

  // 3. The pages. A timeline that cannot be read is a broken file, not a wrong choice.
  if (!p.options.voice_json.empty()) load_voice(p.options.voice_json);
  Selection sel;
  try {
    sel = select_pages_multi(named, p.options);
  } catch (const base::InputError& e) {
    throw ChoiceError(e.what());
  }
  p.pages = std::move(sel.pages);
  p.notes.insert(p.notes.end(), sel.notes.begin(), sel.notes.end());
  if (safe_area_set_aside) p.notes.push_back(SAFE_AREA_WITHOUT_PLATFORM);
  if (p.options.platform != Platform::NotSet && !p.options.safe_area && !p.options.phone_frame)
    p.notes.push_back(covered_by_platform(platform_areas(p.options.platform).name));

  // 4. The check, with the timing, and the frames.
  p.check = check_job(p.pages, p.options, depth, find_encoder);
  // Frames are planned only when the check made a timing and pages exist; otherwise they stay
  // default.
  if (p.check.timing && !p.pages.empty())
    p.frames = frame_plan(p.pages, p.options, *p.check.timing);
  return p;
}

}  // namespace video
