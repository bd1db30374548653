#include "form/transitions.h"

#include <algorithm>

namespace form {

std::vector<Transition> transitions(const video::Options& o, const video::PageList& chosen,
                                    bool intro, bool outro) {
  std::vector<std::pair<std::string, video::FrameItem>> items;
  if (intro) items.emplace_back("タイトル", video::card_item(o.intro));
  for (const video::PageEntry& p : chosen) {
    video::FrameItem it;
    it.page = p.src;
    items.emplace_back(video::page_label(p), it);
  }
  if (outro) items.emplace_back("ラスト", video::card_item(o.outro));
  std::vector<Transition> out;
  if (items.size() == 1) out.push_back({items[0].first + "（1枚のみ）", items[0].second, {}});
  for (size_t i = 0; i + 1 < items.size(); ++i)
    out.push_back(
        {items[i].first + " → " + items[i + 1].first, items[i].second, items[i + 1].second});
  return out;
}

int keep_index(int old_index, int entries) {
  if (entries <= 0) return -1;
  return std::min(std::max(old_index, 0), entries - 1);
}

int keep_transition(const std::string& old_caption, int old_index,
                    const std::vector<std::string>& captions) {
  for (size_t i = 0; i < captions.size(); ++i)
    if (!old_caption.empty() && captions[i] == old_caption) return int(i);
  return keep_index(old_index, int(captions.size()));
}

}  // namespace form
