#pragma once
/// The transitions of a job as the preview's chooser lists them: each item of the video paired
/// with the next, by caption.
#include <optional>
#include <string>
#include <vector>

#include "video/frame_item.h"
#include "video/options.h"
#include "video/sources.h"

namespace form {

/// One entry of the transition chooser: "P003 → P004", or "P001（1枚のみ）" without B.
struct Transition {
  std::string caption;
  video::FrameItem a;
  std::optional<video::FrameItem> b;
};

/// The transitions of a job: title card ("タイトル"), the chosen pages, closing card ("ラスト")
/// when they take part (`intro`/`outro` of the timing), paired with their neighbours.
std::vector<Transition> transitions(const video::Options& o, const video::PageList& chosen,
                                    bool intro, bool outro);
/// The chooser's index after its entries are replaced: the old index (none counts as the
/// first) limited to the last entry; -1 for an empty list.
int keep_index(int old_index, int entries);

/// The chooser's index after its entries are replaced: the entry with the old caption when it
/// is still there, otherwise keep_index(old_index).
int keep_transition(const std::string& old_caption, int old_index,
                    const std::vector<std::string>& captions);

/// Delay of the summary's refresh after a change of the form.
inline constexpr int REFRESH_DELAY_MS = 220;

}  // namespace form
