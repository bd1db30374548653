// vemidrak-typeset: sets a dialogue script into the magenta speech bubbles of manga pages.
#include "apps/bubble_tool.h"
#include "base/subprocess.h"

int main(int argc, char** argv) {
  base::ignore_sigpipe();  // a dead child is an error to report, not the end of the program
  return typeset::run_typeset_command(argc, argv);
}
