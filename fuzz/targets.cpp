/*
 * Fuzz targets that hand arbitrary bytes to the program's readers (page names, images, bubble
 * scripts, narration timelines, WAV lengths, settings) and check properties of what comes back.
 * Each target either checks invariants of the result through check, which throws Violation, or
 * catches base::UserError and requires a non-empty, valid UTF-8 message. Readers that take only a
 * path get the bytes through input_file. Several targets pass what was read on to later stages
 * (timing, audio matching, writing settings back) and check the results agree.
 */
#include "fuzz/targets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/image_io.h"
#include "base/text.h"
#include "form/settings.h"
#include "typeset/bubble_script.h"
#include "video/narration.h"
#include "video/options.h"
#include "video/page_sfx.h"
#include "video/sources.h"
#include "video/timing.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// A failed property ends the current input by throwing Violation with the description.
void check(bool ok, const std::string& what) {
  if (!ok) throw Violation(what);
}

// The readers that only take a path read the input from a fresh file with a unique name (so no
// cache keyed by path can answer for an earlier input), deleted afterwards.
base::TempFile input_file(const uint8_t* data, size_t size, std::string_view suffix) {
  // One directory for the whole process; each TempFile inside it is deleted when the returned
  // object goes.
  static base::TempDir dir("vemidrak_fuzz_");
  base::TempFile file(suffix, dir.path());
  std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  // The stream is checked after close, so a failed write or flush stops the input instead of
  // fuzzing a truncated file.
  check(static_cast<bool>(out), "could not write the input file");
  return file;
}

// Messages go to the window and the terminal as they are: they must be valid UTF-8 even when they
// quote the input.
void check_message(const base::UserError& e) {
  const std::string_view m = e.what();
  check(!m.empty(), "an error without a message");
  // Equality means no byte needed replacing; the failure text quotes the replaced form so the
  // report stays valid UTF-8.
  check(base::utf8_replace_invalid(m) == m,
        "an error message that is not valid UTF-8: " + base::utf8_replace_invalid(m));
}

// An empty string returns true, so a page name without insert letters passes.
bool ascii_letters(const std::string& s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Splits on '\n' keeping empty pieces: "a\nb" gives "a","b", "a\n" gives "a","", and "" gives one
// empty line, because the loop runs while pos <= size.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

void check_lines(const std::optional<std::vector<typeset::ScriptLine>>& lines, bool dialogue) {
  // Nothing loaded passes; dialogue may keep line breaks inside a line, page texts may not.
  if (!lines) return;
  for (const auto& l : *lines) {
    check(!l.text.empty(), "script: an empty text was kept");
    check(dialogue || l.text.find('\n') == std::string::npos, "script: a line break was kept");
  }
}

void check_timing(const video::Timing& t) {
  check(t.frames.size() == t.plan.size(), "timing: frames and plan differ in length");
  // Summed in 64 bits so many large frame counts cannot overflow before the comparison with
  // total_frames.
  int64_t sum = 0;
  for (size_t i = 0; i < t.plan.size(); ++i) {
    check(t.plan[i].hold >= 0 && t.plan[i].turn >= 0, "timing: negative frame count");
    check(t.frames[i] == t.plan[i].hold + t.plan[i].turn, "timing: frames != hold + turn");
    sum += t.frames[i];
  }
  check(sum == t.total_frames, "timing: total_frames is not the sum of the frames");
  check(std::isfinite(t.total_sec) && std::isfinite(t.spp), "timing: seconds not finite");
}

}  // namespace

void page_name(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : lines_of(name)) {
    if (auto p = video::parse_page_name(line)) {
      check(p->number >= 0 && p->number <= 1'000'000'000, "page name: number out of range");
      check(ascii_letters(p->letters), "page name: insert letters not A-Z");
      // The canonical spelling of what was read reads back the same.
      auto again = video::parse_page_name("P" + std::to_string(p->number) + p->letters + ".png");
      check(again && again->number == p->number && again->letters == p->letters,
            "page name: canonical spelling reads differently");
    }
    if (auto n = typeset::page_from_name(fs::path(line)))
      check(*n >= 0 && *n <= 999, "page_from_name: more than three digits");
    const std::vector<std::string> key = video::detail::natural_key(line);
    // The key must be non-empty with an odd count of runs.
    check(!key.empty() && key.size() % 2 == 1, "natural_key: runs do not alternate");
  }

  // Sound files matched to the labels of the lines that are page images.
  const std::vector<std::string> files = lines_of(name);
  std::vector<std::string> labels;
  for (const auto& f : files)
    if (auto p = video::parse_page_name(f)) labels.push_back(video::page_label(p->number, f));
  const video::AudioMatch m = video::match_audio_files(files, labels);
  for (const auto& [label, file] : m.files) {
    check(std::find(labels.begin(), labels.end(), label) != labels.end(),
          "audio match: a label that was not asked for");
    check(std::find(files.begin(), files.end(), file) != files.end(),
          "audio match: a file that was not given");
  }
}

void image(const uint8_t* data, size_t size) {
  // The last bit of the size picks the alpha path, so one corpus exercises both decodings.
  const bool keep_alpha = size % 2 == 1;
  cv::Mat img;
  try {
    img = base::decode_image(data, size, "fuzz.img", keep_alpha);
  } catch (const base::UserError& e) {
    check_message(e);
    return;
  }
  check(!img.empty() && img.depth() == CV_8U, "image: empty or not 8-bit");
  check(img.channels() == (keep_alpha ? 4 : 3), "image: wrong channel count");
  // The product is taken in 64 bits so cols times rows cannot overflow int.
  check(img.cols <= base::MAX_IMAGE_SIDE && img.rows <= base::MAX_IMAGE_SIDE &&
            static_cast<int64_t>(img.cols) * img.rows <= base::MAX_IMAGE_PIXELS,
        "image: larger than the limits");
}

void script(const uint8_t* data, size_t size) {
  const base::TempFile file = input_file(data, size, ".yaml");
  // One file is read twice, as page texts for page 1 and as dialogue for page 2, each in its own
  // try so an error in the first does not skip the second.
  try {
    check_lines(typeset::load_page_texts(file.path(), 1), false);
  } catch (const base::UserError& e) {
    check_message(e);
  }
  try {
    check_lines(typeset::load_page_dialogue(file.path(), 2), true);
  } catch (const base::UserError& e) {
    check_message(e);
  }
}

void narration(const uint8_t* data, size_t size) {
  const base::TempFile file = input_file(data, size, "_timeline.json");
  std::shared_ptr<const video::VoiceTimeline> rec;
  try {
    rec = video::load_voice(file.path().string());
  } catch (const base::UserError& e) {
    check_message(e);
    return;
  }
  check(!rec->pages.empty(), "timeline: no pages");
  for (size_t i = 0; i < rec->pages.size(); ++i) {
    const video::VoicePage& p = rec->pages[i];
    check(p.start <= p.flip_start && p.flip_start <= p.end, "timeline: moments out of order");
    if (i > 0) {
      check(rec->pages[i - 1].page < p.page, "timeline: pages not ascending");
      // Exact equality: consecutive pages must meet with no gap or overlap.
      check(rec->pages[i - 1].end == p.start,
            "timeline: a page does not start where the last ended");
    }
  }

  // What the rest of a build makes of it: the plans and the frame counts, for the whole range
  // and for an image folder holding the narrated pages, a cover and a title page.
  try {
    // The result is dropped; only its errors are checked.
    video::voice_range(*rec);
  } catch (const base::UserError& e) {
    check_message(e);
  }
  video::Options o;
  o.voice_json = file.path().string();
  o.voice_title_pages = true;
  try {
    // The loaded timeline is passed directly, with the other two plan inputs empty.
    check_timing(video::timing(static_cast<int>(rec->pages.size()), o, {rec, {}, {}}));
  } catch (const base::UserError& e) {
    check_message(e);
  }
  video::PageList folder;
  char buf[64];
  // At most 64 pages, and numbers outside 0 to 1,000,000 are skipped, so each name fits buf.
  for (size_t i = 0; i < rec->pages.size() && i < 64; ++i) {
    const int n = rec->pages[i].page;
    if (n < 0 || n > 1'000'000) continue;
    std::snprintf(buf, sizeof buf, "P%03d.jpg", n);
    folder.push_back({n, std::string(buf)});
    // The first narrated page also gets an insert "a" with the same number and, when its number is
    // above 0, a P000 numbered 0.
    if (i == 0) {
      std::snprintf(buf, sizeof buf, "P%03da.jpg", n);
      folder.push_back({n, std::string(buf)});
      if (n > 0) folder.push_back({0, std::string("P000.jpg")});
    }
  }
  video::sort_pages(folder);
  try {
    const std::vector<video::NamedSource> sources = {{video::SOURCE_FOLDER, folder}};
    const video::Selection sel = video::select_voice_pages(sources, o);
    check_timing(video::timing(static_cast<int>(sel.pages.size()), o,
                               video::read_plan_inputs(o, &sel.pages), &sel.pages));
  } catch (const base::UserError& e) {
    check_message(e);
  }
}

void wav(const uint8_t* data, size_t size) {
  const base::TempFile file = input_file(data, size, ".wav");
  const double sec = video::detail::audible_sec(std::nullopt, file.path().string());
  check(std::isfinite(sec) && sec >= 0.0, "wav: length not a finite non-negative number");
  // The length decides how many frames a full-play page is held.
  check(sec <= video::PANEL_SFX_FULL_SEC, "wav: length above PANEL_SFX_FULL_SEC");
}

void settings(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const form::LoadedSettings s = form::parse_settings(bytes);
  form::SavedSettings saved;
  for (const auto& [key, value] : s.values) {
    const form::Field* field = form::find_field(key);
    // check throws on null, so field is dereferenced below only when the key was found.
    check(field != nullptr, "settings: a value for an unknown key " + key);
    check(base::utf8_replace_invalid(value) == value, "settings: a value that is not UTF-8");
    const auto allowed = form::allowed_values(key);
    // An empty allowed list means any value is accepted for that key.
    check(allowed.empty() || std::find(allowed.begin(), allowed.end(), value) != allowed.end(),
          "settings: a disallowed choice for " + key);
    if (field->kind == form::FieldKind::Flag)
      check(value == "0" || value == "1", "settings: a boolean that is not 0 or 1");
    saved.values[key] = value;
  }
  if (s.page_sfx) saved.page_sfx = *s.page_sfx;
  // Missing card texts become empty strings, matching what the written file reads back.
  saved.intro_text = s.intro_text.value_or("");
  saved.outro_text = s.outro_text.value_or("");

  // What the window writes from it reads back the same.
  const std::string written = form::settings_json(saved);
  const form::LoadedSettings again = form::parse_settings(written);
  std::map<std::string, std::string> want, got;
  for (const form::Field& f : form::fields())
    if (std::string_view(f.key) != "out") want[f.key] = got[f.key] = form::default_text(f);
  for (const auto& [k, v] : saved.values)
    if (k != "out") want[k] = v;
  for (const auto& [k, v] : again.values) got[k] = v;
  check(want == got, "settings: the written file reads back differently");
  // The reread file must carry per-page sounds even when the saved list is empty, and with the
  // same count.
  check(again.page_sfx && again.page_sfx->size() == saved.page_sfx.size(),
        "settings: per-page sounds lost in the written file");
  check(again.intro_text == saved.intro_text && again.outro_text == saved.outro_text,
        "settings: card texts changed in the written file");
}

}  // namespace fuzz
