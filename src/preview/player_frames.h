#pragma once
/// The player's pictures: any frame of the video at preview size, drawn by the frame assembler
/// from the build's own frame plan, with the items prepared at preview size on worker threads.
///
/// A prepared item is kept by its key (what it is and how it is prepared, preview/item_key.h),
/// so the frames of a new plan after a setting change take over the items the old frames
/// prepared and prepare again only those whose picture changed.
///
/// Threads: one object belongs to one thread (the window's), which calls every member; the
/// object runs its own workers, which prepare items into the shared store (guarded by mu_)
/// and is stopped and joined by the destructor. Display-free.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/page.h"
#include "preview/item_key.h"
#include "video/frame_assembler.h"
#include "video/options.h"

namespace preview {

class PlayerFrames {
 public:
  /// Prepared items kept at most: the two of a turn, the ones about to come while playing and
  /// a few behind. At a 540×960 preview an item is about 3 MB (background and body), so the
  /// store stays under 25 MB whatever the length of the video.
  static constexpr size_t MAX_ITEMS = 8;
  /// Items prepared ahead of the one on screen, for play.
  static constexpr size_t AHEAD = 2;
  /// Items prepared at once: after a jump into a turn its two pages come together.
  static constexpr int WORKERS = 2;

  /// A prepared item in the store.
  struct Prepared {
    engine::Page page;
    FileStamp stamp;              // its file as it was when read
    unsigned long long used = 0;  // last use, for dropping the longest unused
  };
  /// Prepared items by their key.
  using Store = std::map<ItemKey, Prepared>;

  /// Frames of `plan` (the build's plan of the job `o`, whose size is even) at preview size.
  /// `kept`: what the frames of an earlier plan prepared (take_prepared); an item of this plan
  /// with the key of a kept one is not prepared again unless its file has changed since.
  PlayerFrames(const video::Options& o, std::shared_ptr<const video::FramePlan> plan,
               Store kept = {});
  ~PlayerFrames();
  PlayerFrames(const PlayerFrames&) = delete;
  PlayerFrames& operator=(const PlayerFrames&) = delete;

  const video::FramePlan& plan() const { return *plan_; }
  /// The size of a frame: preview_size of the job.
  cv::Size size() const { return assembler_.size(); }

  /// Whether every item frame `index` needs is prepared.
  bool ready(int index);
  /// Asks the workers for the items of frame `index` and those after it (the request replaces
  /// any earlier one). Returns at once.
  void want(int index);
  /// Draws frame `index` when its items are prepared (true); otherwise asks for them and
  /// leaves `out` as it was (false). Never prepares an item on the calling thread.
  bool try_draw(int index, cv::Mat& out);
  /// Draws frame `index`, waiting for the workers to prepare what it needs. Throws what
  /// preparing an item threw (an unreadable page).
  void draw(int index, cv::Mat& out);

  /// Hands the prepared items over (to the frames of a new plan) and drops every request; the
  /// workers end the items they are on, which stay here. The store is left empty.
  Store take_prepared();

  /// Asks the workers to end after the items they are on and returns at once; the destructor
  /// still joins them, without waiting once finished() says so. Nothing is prepared after it.
  void finish();
  /// Whether every worker has ended.
  bool finished();

  /// Items this object's workers prepared so far, and items in the store now (for tests and
  /// benchmarks).
  int prepared();
  size_t stored();

 private:
  std::vector<size_t> items_of(int index) const;
  bool stored_locked(size_t item) const { return store_.count(keys_[item]) != 0; }
  void run();
  void keep_locked(size_t item, engine::Page page, FileStamp stamp);

  const video::Options o_;
  const std::shared_ptr<const video::FramePlan> plan_;
  video::FrameAssembler assembler_;  // the caller's thread only
  std::vector<ItemKey> keys_;        // of each item of the plan; not changed after construction

  std::mutex mu_;
  std::condition_variable changed_;
  Store store_;                           // GUARDED_BY(mu_)
  std::map<size_t, std::string> failed_;  // GUARDED_BY(mu_): item → the error's message
  std::deque<size_t> wanted_;             // GUARDED_BY(mu_): in order of need
  unsigned long long clock_ = 0;          // GUARDED_BY(mu_)
  int prepared_ = 0;                      // GUARDED_BY(mu_)
  bool stop_ = false;                     // GUARDED_BY(mu_)
  std::set<ItemKey> busy_;                // GUARDED_BY(mu_): items being prepared now
  int ended_ = 0;                         // GUARDED_BY(mu_): workers that have returned
  std::vector<std::thread> workers_;
};

}  // namespace preview
