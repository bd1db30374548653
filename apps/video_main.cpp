// The video command line.
#include <string>
#include <vector>

#include "base/allocator.h"
#include "apps/video_cli.h"

int main(int argc, char** argv) {
  base::keep_large_blocks_for_reuse();
  return video::cli_main(std::vector<std::string>(argv + 1, argv + argc));
}
