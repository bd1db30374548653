/*
 * Builds the panels summary from the timing's camera entries. It pairs each chosen page with the
 * entry at the same position, one item later after an intro card. Pages shown whole report why;
 * pages whose panels were joined into fewer shots get an arrow and a note. The timing's own notes
 * go ahead of those page notes.
 */
#include "video/panels_plan.h"

namespace video {

PanelsPlanText panels_plan_text(const Timing& t, const PageList& pages) {
  PanelsPlanText text;
  if (t.camera.empty()) return text;
  const size_t first = t.intro ? 1 : 0;
  std::string line;
  // The loop stops at whichever runs out first, the pages or the camera entries after the intro.
  for (size_t k = 0; k < pages.size() && first + k < t.camera.size(); ++k) {
    const PageCamera& cam = t.camera[first + k];
    const std::string label = page_label(pages[k]);
    line += line.empty() ? "" : ", ";
    if (!cam.active()) {
      line += label + " 全体（" + cam.whole_why + "）";
      continue;
    }
    const int shots = static_cast<int>(cam.shots.size());
    line += label + " " + std::to_string(cam.panels);
    // Six panels in three shots give "P002 6→3".
    if (shots != cam.panels) {
      line += "→" + std::to_string(shots);
      text.notes.push_back(label + " は1枠あたり約0.5秒に満たないので、となり合う枠をまとめて " +
                           std::to_string(cam.panels) + " 枠を " + std::to_string(shots) +
                           " 回に分けて見せます");
    }
  }
  text.line = "枠: " + line;
  for (const std::string& f : t.panels_files) text.files.push_back("枠のファイルを使います: " + f);
  text.notes.insert(text.notes.begin(), t.panels_notes.begin(), t.panels_notes.end());
  return text;
}

}  // namespace video
