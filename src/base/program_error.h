#pragma once
/// A processing error of a helper program (ffmpeg): the Japanese sentence for the user, and
/// apart from it what the program itself said. The program's words are never part of what();
/// front ends show them only where the user asks for them (a log file, a verbose switch).
#include <exception>
#include <string>
#include <utility>

#include "base/error.h"

namespace base {

class ProgramError : public ProcessingError {
 public:
  ProgramError(const std::string& message, std::string output)
      : ProcessingError(message), output_(std::move(output)) {}
  /// The program's own error output, as UTF-8; may be empty.
  const std::string& output() const noexcept { return output_; }

 private:
  std::string output_;
};

/// The program's words carried by `e` (a ProgramError), else empty.
inline std::string program_output(const std::exception& e) {
  const auto* p = dynamic_cast<const ProgramError*>(&e);
  return p ? p->output() : std::string();
}

}  // namespace base
