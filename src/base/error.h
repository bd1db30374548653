#pragma once
/// The three kinds of failure the system reports. Each carries one UTF-8 sentence in
/// Japanese meant for the user; front ends show what() unchanged.
#include <stdexcept>
#include <string>

namespace base {

enum class ErrorKind { Input, Processing, Cancelled };

class UserError : public std::runtime_error {
 public:
  UserError(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

/// A bad setting, selection or input file.
class InputError : public UserError {
 public:
  explicit InputError(const std::string& message) : UserError(ErrorKind::Input, message) {}
};

/// Something failed while doing the work.
class ProcessingError : public UserError {
 public:
  explicit ProcessingError(const std::string& message)
      : UserError(ErrorKind::Processing, message) {}
};

inline constexpr const char* CANCELLED_MESSAGE = "中止しました";

/// The user stopped the work.
class Cancelled : public UserError {
 public:
  Cancelled() : UserError(ErrorKind::Cancelled, CANCELLED_MESSAGE) {}
};

}  // namespace base
