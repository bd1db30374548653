#pragma once
/// Planning a job: the one place where the page sources are read, the pages chosen, the job
/// checked and its frames planned. The command line, the window's summary and build start, and
/// the self-test all plan through here, so what any of them shows is what gets built.
#include <string>
#include <vector>

#include "base/error.h"
#include "video/frame_assembler.h"
#include "video/job_check.h"
#include "video/options.h"
#include "video/sources.h"

namespace video {

/// Why a named source gives no page, in short; a message naming the source adds ": <path>".
inline constexpr const char* FOLDER_MISSING = "画像フォルダが見つかりません";
inline constexpr const char* FOLDER_UNREADABLE = "画像フォルダを読めません";
inline constexpr const char* FOLDER_EMPTY = "画像フォルダに、P001.jpg のような画像がありません";
inline constexpr const char* PDF_MISSING = "PDFが見つかりません";

/// The note of a job that asks for the safe area without a platform: there is nothing to avoid,
/// so the whole frame is used.
/// The note of a platform chosen without the safe area: its interface covers part of the pages.
std::string covered_by_platform(const std::string& platform_name);

inline constexpr const char* SAFE_AREA_WITHOUT_PLATFORM =
    "投稿先が決まっていないため、隠れない範囲には収めません（画面全体を使います）";

/// One page source named by the user, as read at one moment.
struct SourceRead {
  enum class State {
    Pages,       ///< it has pages
    Empty,       ///< it was read and has no page
    Missing,     ///< nothing is at the path (a PDF: no file there)
    NotFolder,   ///< a folder's path names a file
    Unreadable,  ///< it is there but cannot be read
  };
  std::string name;  ///< SOURCE_FOLDER or SOURCE_PDF
  std::string path;  ///< as given
  State state = State::Empty;
  PageList pages;
  std::vector<std::string> notes;  ///< a folder's files left out, or sharing a page number
  std::string error;               ///< a PDF that cannot be read: the reader's sentence
};
/// The folder's page images (list_page_folder). Never fails: what is wrong is its state.
SourceRead read_folder(const std::string& folder);
/// The PDF's pages (list_pdf_pages). Never fails: what is wrong is its state.
SourceRead read_pdf(const std::string& pdf);
/// The short sentence under a source's field: FOLDER_MISSING (also for a file), FOLDER_UNREADABLE
/// or FOLDER_EMPTY for a folder, PDF_MISSING or the reader's sentence for a PDF; "" with pages.
std::string source_problem(const SourceRead& s);

/// The pages cannot be chosen as asked (a narration range the sources do not have): a mistake in
/// the settings, which the command line reports as a usage error.
class ChoiceError : public base::InputError {
 public:
  using base::InputError::InputError;
};

/// A planned job.
struct JobPlan {
  /// The job as it is built: the frame size made even, the safe area only with a platform.
  Options options;
  PageList pages;                  ///< the pages chosen, in the order they are shown
  std::vector<std::string> notes;  ///< for the user: the sources', the choice's, settings set aside
  JobCheck check;                  ///< the job checked at the depth asked; its timing, if made
  FramePlan frames;                ///< with a timing: what is on screen, frame by frame
};

/// Plans the job `o` over `sources` (the image folder and then the PDF, each only when the job
/// uses it). A source that has no page is passed over while another has pages. Throws:
/// - base::InputError for a folder that is not there or is a file, ProcessingError for one that
///   cannot be read (FOLDER_UNREADABLE), PDF_MISSING or the PDF reader's error for a PDF;
/// - base::ProcessingError when no source has a page (for an image folder no_pages_in_folder's
///   sentence, which names the PDF option as the command line does: `--pdf`);
/// - the base::InputError of load_voice when the narration timeline cannot be read;
/// - ChoiceError when the pages cannot be chosen.
/// What the check finds is in `check`, with the first error, if any: the caller decides how
/// each stops it. `depth` and `find_encoder` are check_job's.
JobPlan plan(const std::vector<SourceRead>& sources, const Options& o, CheckDepth depth,
             const EncoderLookup& find_encoder = {});

}  // namespace video
