#pragma once
/// Changing the environment in tests. setenv and unsetenv are unsafe while another thread reads
/// the environment; tests change it only around what they start themselves (a window, a sound
/// device, a child program), never while their own workers look it up.
#include <cstdlib>

namespace testing_support {

inline void set_env(const char* name, const char* value) {
  ::setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe): see above
}

inline void unset_env(const char* name) {
  ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe): see above
}

}  // namespace testing_support
