#pragma once
/// Choosing the pages of a video from one or two named sources. Selection never fails outside
/// narration mode: shortfalls come back as notes (short Japanese sentences for the user).
#include <string>
#include <vector>

#include "video/options.h"
#include "video/sources.h"

namespace video {

struct Selection {
  PageList pages;
  std::vector<std::string> notes;
};

/// Pages of one source by select_mode / count / start_mode / start_page / keep_first / seed.
Selection select_pages(const PageList& pages, const PageChoice& o);
/// k pages picked evenly (first and last always included).
PageList spread(const PageList& pages, int k);
/// The choice both front ends make: up to two named sources, interleaved.
Selection select_pages_multi(const std::vector<NamedSource>& sources, const Options& o);

}  // namespace video
