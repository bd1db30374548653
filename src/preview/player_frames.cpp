#include "preview/player_frames.h"

#include <algorithm>
#include <stdexcept>

#include "base/error.h"
#include "preview/preview.h"

namespace preview {

PlayerFrames::PlayerFrames(const video::Options& o, std::shared_ptr<const video::FramePlan> plan)
    : o_(o), plan_(std::move(plan)), assembler_(o, preview_size(o), {o.width, o.height}) {
  assembler_.set_item_source([this](const video::FramePlan&, size_t i) {
    std::lock_guard lock(mu_);
    auto it = store_.find(i);
    if (it == store_.end()) throw std::logic_error("item drawn before it was prepared");
    it->second.used = ++clock_;
    return it->second.page;
  });
  worker_ = std::thread([this] { run(); });
}

PlayerFrames::~PlayerFrames() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::vector<size_t> PlayerFrames::items_of(int index) const {
  const video::FramePlan::Place at = plan_->place(index);
  if (at.turning) return {at.item, at.item + 1};
  return {at.item};
}

bool PlayerFrames::ready(int index) {
  const std::vector<size_t> need = items_of(index);
  std::lock_guard lock(mu_);
  return std::all_of(need.begin(), need.end(), [&](size_t i) { return store_.count(i) != 0; });
}

void PlayerFrames::want(int index) {
  std::vector<size_t> need = items_of(index);
  for (size_t k = 1; k <= AHEAD && need.back() + 1 < plan_->items.size(); ++k)
    need.push_back(need.back() + 1);
  {
    std::lock_guard lock(mu_);
    wanted_.assign(need.begin(), need.end());
    for (size_t i : need)
      if (auto it = store_.find(i); it != store_.end()) it->second.used = ++clock_;
  }
  changed_.notify_all();
}

bool PlayerFrames::try_draw(int index, cv::Mat& out) {
  want(index);
  if (!ready(index)) return false;
  assembler_.draw(*plan_, index, out);
  return true;
}

void PlayerFrames::draw(int index, cv::Mat& out) {
  want(index);
  const std::vector<size_t> need = items_of(index);
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      for (size_t i : need)
        if (auto f = failed_.find(i); f != failed_.end()) throw base::ProcessingError(f->second);
      return std::all_of(need.begin(), need.end(), [&](size_t i) { return store_.count(i); });
    });
  }
  assembler_.draw(*plan_, index, out);
}

int PlayerFrames::prepared() {
  std::lock_guard lock(mu_);
  return prepared_;
}

size_t PlayerFrames::stored() {
  std::lock_guard lock(mu_);
  return store_.size();
}

void PlayerFrames::run() {
  const cv::Size at = assembler_.render_size();
  std::unique_lock lock(mu_);
  for (;;) {
    size_t item = 0;
    bool found = false;
    changed_.wait(lock, [&] {
      if (stop_) return true;
      for (size_t i : wanted_)
        if (!store_.count(i) && !failed_.count(i)) {
          item = i;
          found = true;
          return true;
        }
      return false;
    });
    if (stop_) return;
    if (!found) continue;
    lock.unlock();
    engine::Page page;
    std::string error;
    try {
      page = video::prepare_item(plan_->items[item], at.width, at.height, o_);
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    if (!error.empty()) {
      failed_[item] = error;
    } else {
      // Room first: the longest unused item that is not wanted now goes.
      while (store_.size() >= MAX_ITEMS) {
        auto drop = store_.end();
        for (auto it = store_.begin(); it != store_.end(); ++it) {
          if (std::find(wanted_.begin(), wanted_.end(), it->first) != wanted_.end()) continue;
          if (drop == store_.end() || it->second.used < drop->second.used) drop = it;
        }
        if (drop == store_.end()) break;
        store_.erase(drop);
      }
      store_[item] = {std::move(page), ++clock_};
      ++prepared_;
    }
    changed_.notify_all();
  }
}

}  // namespace preview
