#pragma once
/// Skipping a test for want of something outside the program (a tool, root, the processor's
/// instructions). On a developer's machine the test is skipped with its reason; in CI
/// (VEMIDRAK_REQUIRE_ALL set, as .ci/run does), where set-up installs every tool, a skip for a
/// missing tool is a failure, so that a test cannot pass quietly by not running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {

/// True when every tool the tests use must be present (CI).
inline bool all_required() {
  const char* v = std::getenv("VEMIDRAK_REQUIRE_ALL");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

}  // namespace testing_support

/// Skips the current test with the reason, or fails it when every tool is required. A
/// statement, as GTEST_SKIP is; it returns from the test body.
#define SKIP_FOR_MISSING(reason)                                                     \
  do {                                                                               \
    if (testing_support::all_required()) {                                           \
      GTEST_FAIL() << (reason) << " (required in CI: scripts/setup.sh installs it)"; \
    } else {                                                                         \
      GTEST_SKIP() << (reason);                                                      \
    }                                                                                \
  } while (false)
