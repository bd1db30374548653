#pragma once
/// The diagnostic run of the application (`vemidrak --selftest`): checks the components a build
/// needs without opening a window, prints a report and writes it to the file named by
/// VEMIDRAK_SELFTEST_OUT when that is set.

namespace selftest {

/// Runs every check and returns the process exit status (0 when nothing failed).
int run();

}  // namespace selftest
