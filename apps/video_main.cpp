// The video command line.
#include <string>
#include <vector>

#include "apps/video_cli.h"
#include "base/allocator.h"
#include "base/subprocess.h"

int main(int argc, char** argv) {
  base::keep_large_blocks_for_reuse();
  // A write to an encoder that has died is an error to report, not the end of the program.
  base::ignore_sigpipe();
  return video::cli_main(std::vector<std::string>(argv + 1, argv + argc));
}
