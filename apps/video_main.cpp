// The video command line.
#include <string>
#include <vector>

#include "video/cli.h"

int main(int argc, char** argv) {
  return video::cli_main(std::vector<std::string>(argv + 1, argv + argc));
}
