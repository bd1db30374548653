/*
 * Serves preview frames from a store of prepared items shared, under mu_, by the caller's thread
 * and WORKERS worker threads. want records the needed items in order; each worker takes the first
 * one neither stored, failed nor busy, prepares it unlocked and stores it, evicting the least
 * recently used unwanted item. draw waits on changed_ for its items, then the assembler reads them
 * through the item source set in the constructor. Items are stored by key, so a store handed over
 * from earlier frames is reused.
 */
#include "preview/player_frames.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "preview/preview.h"

namespace preview {

PlayerFrames::PlayerFrames(const video::Options& o, std::shared_ptr<const video::FramePlan> plan,
                           Store kept)
    : o_(o), plan_(std::move(plan)), assembler_(o, preview_size(o), {o.width, o.height}) {
  const cv::Size at = assembler_.render_size();
  keys_.reserve(plan_->items.size());
  for (const video::FrameItem& item : plan_->items)
    keys_.push_back(item_key(item, at.width, at.height, o_));
  // What was read from a file saved again since is prepared again. At most MAX_ITEMS files are
  // looked at, on the caller's thread.
  for (auto it = kept.begin(); it != kept.end();)
    it = unchanged(it->second.stamp) ? std::next(it) : kept.erase(it);
  // The surviving kept items are then cut to MAX_ITEMS by dropping the least recently used.
  while (kept.size() > MAX_ITEMS)
    kept.erase(std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return a.second.used < b.second.used;
    }));
  // The clock resumes above the highest kept use, so uses from now on rank as more recent.
  for (const auto& [key, p] : kept) clock_ = std::max(clock_, p.used);
  store_ = std::move(kept);
  // Called by the assembler during draw on the caller's thread; draw and try_draw reach the
  // assembler only once every needed item is stored.
  assembler_.set_item_source([this](const video::FramePlan&, size_t i) {
    std::lock_guard lock(mu_);
    auto it = store_.find(keys_[i]);
    if (it == store_.end()) throw std::logic_error("item drawn before it was prepared");
    it->second.used = ++clock_;
    return it->second.page;
  });
  // Started last, once keys_ and store_ are set, since run reads both.
  for (int k = 0; k < WORKERS; ++k) workers_.emplace_back([this] { run(); });
}

PlayerFrames::~PlayerFrames() {
  finish();
  for (std::thread& t : workers_) t.join();
}

void PlayerFrames::finish() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
}

bool PlayerFrames::finished() {
  std::lock_guard lock(mu_);
  return ended_ == WORKERS;
}

std::vector<size_t> PlayerFrames::items_of(int index) const {
  const video::FramePlan::Place at = plan_->place(index);
  // A turning frame shows its item and the next: a turn out of item 3 needs {3, 4}.
  if (at.turning) return {at.item, at.item + 1};
  return {at.item};
}

bool PlayerFrames::ready(int index) {
  const std::vector<size_t> need = items_of(index);
  std::lock_guard lock(mu_);
  return std::all_of(need.begin(), need.end(), [&](size_t i) { return stored_locked(i); });
}

void PlayerFrames::want(int index) {
  std::vector<size_t> need = items_of(index);
  // Adds up to AHEAD following items without passing the plan's end: from item 3 of six, {3, 4,
  // 5}; from item 5, only {5}.
  for (size_t k = 1; k <= AHEAD && need.back() + 1 < plan_->items.size(); ++k)
    need.push_back(need.back() + 1);
  {
    std::lock_guard lock(mu_);
    wanted_.assign(need.begin(), need.end());
    // Stored items that are wanted again are marked used, so they rank as recent once they stop
    // being wanted.
    for (size_t i : need)
      if (auto it = store_.find(keys_[i]); it != store_.end()) it->second.used = ++clock_;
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
    // Failures are checked before readiness; the thrown error leaves the wait, and unique_lock
    // releases mu_.
    changed_.wait(lock, [&] {
      for (size_t i : need)
        if (auto f = failed_.find(i); f != failed_.end()) throw base::ProcessingError(f->second);
      return std::all_of(need.begin(), need.end(), [&](size_t i) { return stored_locked(i); });
    });
  }
  assembler_.draw(*plan_, index, out);
}

PlayerFrames::Store PlayerFrames::take_prepared() {
  assembler_.forget_items();  // so that the pages handed over have no other holder here
  std::lock_guard lock(mu_);
  // Clearing wanted_ gives idle workers nothing new; an item a worker is on still lands in this
  // object's store after the hand-over.
  wanted_.clear();
  return std::exchange(store_, {});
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
      // wanted_ is searched in order, so the frame on screen comes before those ahead; busy_ holds
      // keys, so no two workers prepare one key at once.
      for (size_t i : wanted_)
        if (!stored_locked(i) && !failed_.count(i) && !busy_.count(keys_[i])) {
          item = i;
          found = true;
          return true;
        }
      return false;
    });
    if (stop_) {
      ++ended_;
      return;
    }
    if (!found) continue;
    busy_.insert(keys_[item]);
    // Preparing runs unlocked, so draw, want and the other worker go on meanwhile.
    lock.unlock();
    // The file is looked at before it is read: a file saved again while it is read counts as
    // changed when the store is handed on.
    FileStamp stamp = file_stamp(plan_->items[item]);
    engine::Page page;
    std::string error;
    try {
      page = video::prepare_item(plan_->items[item], at.width, at.height, o_);
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    busy_.erase(keys_[item]);
    // A failed item stays in failed_ and is not tried again by this object.
    if (!error.empty())
      failed_[item] = error;
    else
      keep_locked(item, std::move(page), std::move(stamp));
    changed_.notify_all();
  }
}

void PlayerFrames::keep_locked(size_t item, engine::Page page, FileStamp stamp) {
  // Room first: the longest unused item that is not wanted now goes.
  auto wanted = [&](const ItemKey& key) {
    return std::any_of(wanted_.begin(), wanted_.end(), [&](size_t i) { return keys_[i] == key; });
  };
  // Wanted items are never evicted; when every stored item is wanted the loop stops and the store
  // grows past MAX_ITEMS.
  while (store_.size() >= MAX_ITEMS) {
    auto drop = store_.end();
    for (auto it = store_.begin(); it != store_.end(); ++it) {
      if (wanted(it->first)) continue;
      if (drop == store_.end() || it->second.used < drop->second.used) drop = it;
    }
    if (drop == store_.end()) break;
    store_.erase(drop);
  }
  store_[keys_[item]] = {std::move(page), std::move(stamp), ++clock_};
  ++prepared_;
}

}  // namespace preview
