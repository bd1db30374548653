#include "preview/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace preview {

Timeline::Timeline(const video::FramePlan& plan, int fps)
    : total_(std::max(1, plan.total_frames)), fps_(std::max(1, fps)) {
  for (size_t i = 0; i < plan.items.size(); ++i) {
    starts_.push_back(plan.first_frame[i]);
    names_.push_back(plan.names[i]);
    cards_.push_back(plan.items[i].kind != video::FrameItem::Kind::Page);
  }
}

size_t Timeline::item_at(int frame) const {
  if (starts_.empty()) return 0;
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), frame);
  return after == starts_.begin() ? 0 : size_t(after - starts_.begin()) - 1;
}

// In integers: at 24 fps a frame is 1837.5 samples, and k / fps · rate in floating point lands
// a hair either side of a whole sample.
int64_t Timeline::first_sample(int frame) const {
  return (int64_t(std::max(0, frame)) * video::SAMPLE_RATE + fps_ - 1) / fps_;
}

int Timeline::frame_at_sample(int64_t sample) const {
  return int(std::max<int64_t>(0, sample) * fps_ / video::SAMPLE_RATE);
}

std::string tenths_text(long long tenths) {
  const long long s = tenths / 10, d = tenths % 10;
  char buf[40];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%lld", s / 3600, s / 60 % 60, s % 60, d);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", s / 60, s % 60, d);
  return buf;
}

std::string Timeline::time_label(int frame) const {
  // Whole tenths of frame·10/fps, in integers: 0.3 s must not print as 0:00.2.
  const long long at = 10LL * std::clamp(frame, 0, total_) / fps_;
  const long long length = 10LL * total_ / fps_;
  return tenths_text(at) + " / " + tenths_text(length);
}

double Timeline::x_of(int frame, int width) const {
  return double(frame) * std::max(1, width) / total_;
}

int Timeline::frame_at_x(double x, int width) const {
  const int k = int(std::floor(x * total_ / std::max(1, width)));
  return std::clamp(k, 0, total_ - 1);
}

std::vector<TimelineMark> Timeline::marks(int width, double min_gap, double label_px) const {
  std::vector<TimelineMark> out;
  out.reserve(starts_.size());  // last_label points into it
  if (starts_.empty()) return out;
  // Pages are counted from the first page, so "every 10th" is P001, P011 … not shifted by a
  // title card.
  size_t first_page = 0, pages = 0;
  for (size_t i = 0; i < cards_.size(); ++i)
    if (!cards_[i]) {
      if (pages++ == 0) first_page = i;
    }
  // The pages' average spacing: the strip less the cards, shared among the pages.
  int page_frames = 0;
  for (size_t i = 0; i < starts_.size(); ++i)
    if (!cards_[i]) page_frames += (i + 1 < starts_.size() ? starts_[i + 1] : total_) - starts_[i];
  const double avg = double(std::max(1, width)) * page_frames / total_ /
                     static_cast<double>(std::max<size_t>(1, pages));
  // The 1-2-5 step between kept pages that the average spacing allows, with a tenth to spare
  // for pages held a little shorter than the average.
  auto stride_for = [&](double gap) {
    for (long long decade = 1;; decade *= 10)
      for (long long m : {1, 2, 5})
        if (avg * double(m * decade) >= gap * 1.1 || m * decade > (long long)starts_.size())
          return m * decade;
  };
  const long long mark_stride = stride_for(min_gap), label_stride = stride_for(label_px);
  double last_x = -1e9;
  TimelineMark* last_label = nullptr;
  for (size_t i = 0; i < starts_.size(); ++i) {
    TimelineMark m{i, starts_[i], x_of(starts_[i], width), cards_[i], false};
    const long long n = (long long)i - (long long)first_page;
    if (!cards_[i] && (n % mark_stride != 0 || m.x - last_x < min_gap)) continue;
    if (cards_[i] || n % label_stride == 0) {
      // A card's name wins over a page's label too close before it.
      if (last_label && m.x - last_label->x < label_px && cards_[i] && !last_label->card) {
        last_label->labelled = false;
        last_label = nullptr;
        for (auto it = out.rbegin(); it != out.rend(); ++it)
          if (it->labelled) {
            last_label = &*it;
            break;
          }
      }
      m.labelled = !last_label || m.x - last_label->x >= label_px;
    }
    last_x = m.x;
    out.push_back(m);
    if (m.labelled) last_label = &out.back();
  }
  return out;
}

int Timeline::step(int frame, TimelineKey key) const {
  frame = std::clamp(frame, 0, total_ - 1);
  switch (key) {
    case TimelineKey::Left:
      return std::max(0, frame - 1);
    case TimelineKey::Right:
      return std::min(total_ - 1, frame + 1);
    case TimelineKey::Home:
      return 0;
    case TimelineKey::End:
      return total_ - 1;
    case TimelineKey::PageDown: {
      const auto next = std::upper_bound(starts_.begin(), starts_.end(), frame);
      return next == starts_.end() ? total_ - 1 : std::min(*next, total_ - 1);
    }
    case TimelineKey::PageUp: {
      if (starts_.empty()) return 0;
      const size_t i = item_at(frame);
      if (frame > starts_[i]) return starts_[i];
      return i == 0 ? 0 : starts_[i - 1];
    }
  }
  return frame;
}

}  // namespace preview
