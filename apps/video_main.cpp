// The video command line (placeholder until the build driver lands): lists the chosen pages
// and the frame plan.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "base/error.h"
#include "video/selection.h"
#include "video/timing.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "使い方: vemidrak-video FOLDER\n";
    return 2;
  }
  try {
    video::Options o;
    std::vector<video::NamedSource> sources{{video::SOURCE_FOLDER, video::list_pages(argv[1])}};
    auto sel = video::select_pages_multi(sources, o);
    for (const auto& n : sel.notes) std::cout << "※ " << n << "\n";
    for (const auto& p : sel.pages) std::cout << video::page_label(p) << "\n";
    auto t = video::timing(static_cast<int>(sel.pages.size()), o, &sel.pages);
    std::printf("%zu 枚 / %.1f 秒 / %d フレーム\n", sel.pages.size(), t.total_sec, t.total_frames);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
