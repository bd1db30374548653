// vemidrak-typeset: sets a dialogue script into the magenta speech bubbles of manga pages.
#include "apps/bubble_tool.h"

int main(int argc, char** argv) { return typeset::run_typeset_command(argc, argv); }
