#pragma once
// The message of an expected error, for comparing with the exact Japanese text.
#include <functional>
#include <string>

namespace testing_support {

// The message of the error of kind E that `f` throws, or "" when it returns. Errors of other
// kinds pass through.
template <class E>
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace testing_support
