#pragma once
/// The bodies of the fuzz targets: each feeds one input to one reader of outside data and checks
/// what comes back. A reader may refuse an input with base::UserError (caught here); anything
/// else that escapes (another exception, a broken result reported as fuzz::Violation) is a fault.
/// The libFuzzer programs in fuzz/ and the regression test in tests/ share these functions.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fuzz {

/// A result that breaks the reader's contract.
class Violation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// Page-file-name rules: parse_page_name, page_from_name, the sound-file matching.
void page_name(const uint8_t* data, size_t size);
/// JPEG / PNG / WebP decoding with the size limits.
void image(const uint8_t* data, size_t size);
/// The dialogue script (YAML) reader.
void script(const uint8_t* data, size_t size);
/// The narration timeline reader, and the plans and frame counts made from what it read.
void narration(const uint8_t* data, size_t size);
/// The sound-length measure from a WAV header (no ffmpeg).
void wav(const uint8_t* data, size_t size);
/// The window's settings file reader, and the file written back from what it read.
void settings(const uint8_t* data, size_t size);

using Target = void (*)(const uint8_t*, size_t);
struct NamedTarget {
  const char* name;  ///< fuzz_<name>, fuzz/corpus/<name>, fuzz/regressions/<name>
  Target run;
};
inline constexpr NamedTarget TARGETS[] = {
    {"page_name", page_name}, {"image", image}, {"script", script},
    {"narration", narration}, {"wav", wav},     {"settings", settings},
};

}  // namespace fuzz
