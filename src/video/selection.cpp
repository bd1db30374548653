#include "video/selection.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/numeric.h"
#include "base/rng.h"
#include "base/text.h"
#include "video/narration.h"

namespace video {

using base::pad3;

Selection select_pages(const PageList& pages, const PageChoice& o) {
  if (pages.empty()) return {{}, {"P001.jpg のような画像が見つかりません"}};
  const int total = static_cast<int>(pages.size());
  const bool count_mode = o.select_mode == SelectMode::Count;
  if (!count_mode || o.count >= total) {
    Selection s{pages, {}};
    if (count_mode && o.count > total)
      s.notes.push_back("指定 " + std::to_string(o.count) + " 枚に対し画像は " +
                        std::to_string(total) + " 枚のため、全部を使います");
    return s;
  }
  const int n = std::max(1, o.count);

  if (o.start_mode == StartMode::Random) {
    base::Rng rng(o.seed);
    PageList out;
    if (o.keep_first) {
      out.push_back(pages[0]);
      for (size_t i : rng.sample_indices(pages.size() - 1, static_cast<size_t>(n - 1)))
        out.push_back(pages[i + 1]);
    } else {
      for (size_t i : rng.sample_indices(pages.size(), static_cast<size_t>(n)))
        out.push_back(pages[i]);
    }
    sort_pages(out);
    return {out, {}};
  }

  // Consecutive pages from the start page (title pages count as pages here).
  PageList from;
  for (const auto& p : pages)
    if (p.number >= o.start_page) from.push_back(p);
  if (from.empty()) return {{}, {"P" + pad3(o.start_page) + " 以降の画像がありません"}};
  Selection s;
  const int first = from.front().number;
  if (first != o.start_page)
    s.notes.push_back("P" + pad3(o.start_page) + " が無いため、P" + pad3(first) + " から始めます");
  if (static_cast<int>(from.size()) > n) from.resize(static_cast<size_t>(n));
  if (static_cast<int>(from.size()) < n)
    s.notes.push_back("P" + pad3(first) + " 以降は " + std::to_string(from.size()) +
                      " 枚しかありません");
  s.pages = std::move(from);
  return s;
}

PageList spread(const PageList& pages, int k) {
  const int n = static_cast<int>(pages.size());
  if (k >= n) return pages;
  if (k <= 1) return n == 0 ? PageList{} : PageList{pages.front()};
  PageList out;
  for (int i = 0; i < k; ++i) {
    const double pos = static_cast<double>(i) * (n - 1) / (k - 1);
    out.push_back(pages[static_cast<size_t>(base::iround(pos))]);
  }
  return out;
}

namespace {

// Labels of the per-page sounds that name no page of any source: a typing slip ("P01", "p001")
// or a page since removed; their sounds would never play.
std::optional<std::string> unmatched_page_sounds(const std::vector<NamedSource>& sources,
                                                 const Options& o) {
  if (o.page_sfx.empty() || !o.voice_json.empty()) return std::nullopt;
  std::set<std::string> labels;
  for (const auto& s : sources)
    for (const auto& p : s.pages) labels.insert(page_label(p));
  std::string names;
  for (const auto& [label, sound] : o.page_sfx)
    if (!sound.sfx.empty() && !labels.count(label)) names += (names.empty() ? "" : ", ") + label;
  if (names.empty()) return std::nullopt;
  return "ページ別の音声に、どのページにも当たらない名前があります（鳴りません）: " + names;
}

Selection select_pages_multi_unchecked(const std::vector<NamedSource>& sources, const Options& o);

}  // namespace

Selection select_pages_multi(const std::vector<NamedSource>& sources, const Options& o) {
  Selection s = select_pages_multi_unchecked(sources, o);
  if (!s.pages.empty())
    if (auto note = unmatched_page_sounds(sources, o)) s.notes.push_back(std::move(*note));
  return s;
}

namespace {

Selection select_pages_multi_unchecked(const std::vector<NamedSource>& sources, const Options& o) {
  std::vector<const NamedSource*> used;
  for (const auto& s : sources)
    if (!s.pages.empty()) used.push_back(&s);
  if (used.empty()) return {{}, {"使える素材（画像フォルダかPDF）がありません"}};

  if (!o.voice_json.empty()) {
    // With a narration timeline the narration decides the pages.
    std::vector<NamedSource> rest;
    for (const NamedSource* s : used) rest.push_back(*s);
    return select_voice_pages(rest, o);
  }

  if (used.size() == 1) return select_pages(used[0]->pages, o);

  const NamedSource& A = *used[0];
  const NamedSource& B = *used[1];
  PageList a, b;
  std::vector<std::string> notes;
  if (o.select_mode == SelectMode::All) {
    const int k = static_cast<int>(std::min(A.pages.size(), B.pages.size()));
    a = spread(A.pages, k);
    b = spread(B.pages, k);
    if (A.pages.size() != B.pages.size())
      notes.push_back("少ない方（" + std::to_string(k) + "枚）に合わせて選びます");
  } else {
    const int share_a = static_cast<int>(base::floor_div(o.count + 1, 2));
    const int share_b = static_cast<int>(base::floor_div(o.count, 2));
    Selection sa = select_pages(
        A.pages, with_changes<PageChoice>(o, [&](PageChoice& c) { c.count = share_a; }));
    a = std::move(sa.pages);
    for (const auto& n : sa.notes) notes.push_back(A.name + ": " + n);
    if (share_b >= 1) {
      Selection sb = select_pages(B.pages, with_changes<PageChoice>(o, [&](PageChoice& c) {
                                    c.count = share_b;
                                    if (c.seed) *c.seed += 1;
                                  }));
      b = std::move(sb.pages);
      for (const auto& n : sb.notes) notes.push_back(B.name + ": " + n);
    }
  }
  Selection out{{}, std::move(notes)};
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size()) out.pages.push_back(a[i]);
    if (i < b.size()) out.pages.push_back(b[i]);
  }
  return out;
}

}  // namespace

}  // namespace video
