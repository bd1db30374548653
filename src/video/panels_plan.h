#pragma once
/// What the plan tells about the panels camera: the panels of each page in one line, the panels
/// files used and the notes (entries not used, panels shown together). The command line prints
/// these lines; the window's summary can show the same.
#include <string>
#include <vector>

#include "video/sources.h"
#include "video/timing.h"

namespace video {

struct PanelsPlanText {
  std::string line;  ///< "枠: P001 5, P002 6→3, P003 全体（枠が1つ）"; empty in page mode
  std::vector<std::string> files;  ///< "枠のファイル …を使います" per file read
  std::vector<std::string> notes;  ///< entries not used; pages whose panels were joined
};

/// The text of the panels camera of `t` over `pages` (the chosen pages, in order).
PanelsPlanText panels_plan_text(const Timing& t, const PageList& pages);

}  // namespace video
