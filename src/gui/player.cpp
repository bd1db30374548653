// The player in the right panel: a timeline strip drawn on a canvas, the play row and the
// picture. Frames come from the preview library's PlayerFrames, which prepares pages on its
// own thread; this part only asks for a frame when it is ready, so the Tk thread never waits.
#include "gui/player.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/files.h"
#include "preview/preview.h"
#include "video/build.h"

// After the window's headers: X11's macros (Bool, None, ...) would clash with their names.
#include <tk.h>
#undef Status  // Xlib's, which would hide Name::Status

namespace gui {

namespace {
constexpr int STRIP_H = 40;
constexpr int TICK_MS = 8;  // play: how often the clock is read; a frame at 60 fps is 16 ms
}  // namespace

Player::Player(Kit& kit) : kit_(kit), ip_(kit.ip) {}

Player::~Player() { close(); }

void Player::build(const std::string& parent) {
  Kit& k = kit_;
  strip_ = k.make("canvas", parent,
                  {"-height", STRIP_H, "-width", PREVIEW_W, "-background", FIELD,
                   "-highlightthickness", 1, "-highlightbackground", LINE, "-highlightcolor",
                   ACCENT, "-borderwidth", 0, "-takefocus", 1, "-cursor", "hand2"});
  k.pack(strip_, {"-fill", "x", "-pady", gap(6, 4)});
  const std::string row = k.make("ttk::frame", parent, {"-style", "Panel.TFrame"});
  k.pack(row, {"-fill", "x", "-pady", gap(0, 6)});
  // A click on 「▶」 hands the keyboard to the player: Space then plays and stops.
  play_button_ = k.make("ttk::button", row, {"-text", "▶", "-width", 3, "-command", k.cmd([this] {
                                               ip_.call({"focus", strip_});
                                               toggle_play();
                                             })});
  k.pack(play_button_, {"-side", "left"});
  time_ = k.make("ttk::label", row, {"-text", preview::Timeline().time_label(0)});
  k.pack(time_, {"-side", "left", "-padx", gap(10, 0)});
  item_ = k.make("ttk::label", row, {"-text", "", "-style", "Sub.TLabel"});
  k.pack(item_, {"-side", "right"});

  // The platform's covered areas, the same switch as the turn preview's, and the keys.
  const std::string covered = k.make("ttk::frame", parent, {"-style", "Panel.TFrame"});
  k.pack(covered, {"-side", "bottom", "-fill", "x", "-pady", gap(6, 0)});
  k.switch_row(covered, vars::SHOW_COVERED, "SNSの表示で隠れる部分");
  hint_ = k.make("ttk::label", parent,
                 {"-text", "再生バーを選んでいるとき: Space で再生・停止、← → で1コマ移動",
                  "-style", "Sub.TLabel", "-wraplength", PREVIEW_W, "-justify", "left"});
  k.pack(hint_, {"-side", "bottom", "-fill", "x", "-pady", gap(4, 0)});

  holder_ = k.make("frame", parent,
                   {"-background", FIELD, "-width", PREVIEW_W, "-height", PREVIEW_H,
                    "-highlightthickness", 0, "-borderwidth", 0});
  k.pack(holder_, {"-fill", "both", "-expand", 1});
  ip_.call({"pack", "propagate", holder_, 0});
  picture_ =
      k.make("ttk::label", holder_,
             {"-text", "フォルダを選ぶと、ここで動画全体を再生できます", "-style", "Prev.TLabel",
              "-anchor", "center", "-justify", "center", "-wraplength", PREVIEW_W - 20});
  k.pack(picture_, {"-fill", "both", "-expand", 1});

  // The name under the pointer: a borderless window beside it, a line's colour for its edge.
  tip_ = k.make("toplevel", k.root, {"-background", LINE, "-borderwidth", 0});
  ip_.call({"wm", "overrideredirect", tip_, 1});
  ip_.call({"wm", "withdraw", tip_});
  tip_label_ = k.make("label", tip_,
                      {"-background", RAISED, "-foreground", TEXT, "-font", k.fonts.small, "-padx",
                       6, "-pady", 2, "-borderwidth", 0});
  k.pack(tip_label_, {"-padx", 1, "-pady", 1});

  auto at_x = [this](const tk::Args& a) {
    if (a.size() < 2 || !frames_) return;
    ip_.call({"focus", strip_});
    seek(timeline_.frame_at_x(std::stod(a[0]), strip_width()));
    show_tip(std::stod(a[0]), std::stod(a[1]));
  };
  ip_.call({"bind", strip_, "<ButtonPress-1>", ip_.callback(at_x) + " %x %y"});
  ip_.call({"bind", strip_, "<B1-Motion>", ip_.callback(at_x) + " %x %y"});
  ip_.call({"bind", strip_, "<Motion>", ip_.callback([this](const tk::Args& a) {
              if (a.size() >= 2) show_tip(std::stod(a[0]), std::stod(a[1]));
            }) + " %x %y"});
  ip_.call({"bind", strip_, "<Leave>", k.cmd([this] { hide_tip(); })});
  ip_.call({"bind", strip_, "<Configure>", k.cmd([this] { draw_strip(); })});
  const std::pair<const char*, preview::TimelineKey> keys[] = {
      {"<Left>", preview::TimelineKey::Left},    {"<Right>", preview::TimelineKey::Right},
      {"<Prior>", preview::TimelineKey::PageUp}, {"<Next>", preview::TimelineKey::PageDown},
      {"<Home>", preview::TimelineKey::Home},    {"<End>", preview::TimelineKey::End}};
  for (const auto& [event, which] : keys)
    ip_.call({"bind", strip_, event, k.cmd([this, which = which] { key(which); })});
  ip_.call({"bind", strip_, "<space>", k.cmd([this] { toggle_play(); })});
  ip_.call({"bind", holder_, "<Configure>", k.cmd([this] {
              shown_ = -1;
              show_frame();
            })});
  // The preview's switch 「SNSの表示で隠れる部分」 shows the platform's covered areas here too.
  ip_.call({"trace", "add", "variable", vars::SHOW_COVERED, "write",
            ip_.callback([this](const tk::Args&) {
              shown_ = -1;
              show_frame();
            })});
}

int Player::strip_width() {
  return std::max(1, std::stoi(ip_.call({"winfo", "width", strip_})) - 2);
}

void Player::show(const form::Summary& s) {
  const video::Options& o = s.options;  // the job as built: its frame size is even
  auto plan = std::make_shared<video::FramePlan>(s.frames);
  bool was_playing = playing_;
  stop();
  // Where the position is: its item and how far into it, to be found again in the new plan.
  std::optional<std::pair<video::FrameItem, int>> at;
  if (plan_ && !plan_->items.empty()) {
    const size_t item = timeline_.item_at(position_);
    at = {plan_->items[item], position_ - timeline_.start_of(item)};
  }
  // The pages prepared for the old plan go on to the new one wherever their picture is the
  // same (a change of timing or of the turns prepares nothing again).
  preview::PlayerFrames::Store kept;
  if (frames_) kept = frames_->take_prepared();
  retire_frames();
  options_ = o;
  plan_ = plan;
  timeline_ = preview::Timeline(*plan_, o.fps);
  frames_ = std::make_unique<preview::PlayerFrames>(o, plan_, std::move(kept));
  make_track(s);
  if (at) {
    // The same item at the same distance into it (at most to its end), so a change of the
    // length or of the turns never moves the picture to another page; when the item is gone,
    // the start, stopped.
    const auto& items = plan_->items;
    const auto found = std::find(items.begin(), items.end(), at->first);
    if (found != items.end()) {
      const size_t item = size_t(found - items.begin());
      const int start = timeline_.start_of(item);
      const int end =
          item + 1 < items.size() ? timeline_.start_of(item + 1) : timeline_.total_frames();
      position_ = std::min(start + at->second, std::max(start, end - 1));
    } else {
      position_ = 0;
      was_playing = false;
    }
  }
  position_ = std::clamp(position_, 0, timeline_.total_frames() - 1);
  shown_ = -1;
  stale_ = false;
  draw_strip();
  show_frame();
  if (was_playing) toggle_play();
}

void Player::make_track(const form::Summary& s) {
  abandon_tracks();  // a track still being made for an earlier plan is of no use any more
  const int generation = ++generation_;
  TrackJob job;
  job.thread = std::thread([slot = slot_, generation, pages = s.chosen, o = options_,
                            children = job.children, done = job.done] {
    {
      const base::ChildGroup::Scope in(children);
      std::shared_ptr<const preview::SoundTrack> track;
      try {
        base::TempFile wav(".wav");
        if (video::render_sound_track(pages, o, wav.path().string()))
          track = preview::read_sound_track(wav.path().string());
        else
          track = std::make_shared<preview::SoundTrack>();
      } catch (const std::exception&) {
        track = std::make_shared<preview::SoundTrack>();  // played silently
      }
      std::lock_guard lock(slot->mu);
      if (!children->stopped() && generation > slot->generation) {
        slot->ready = std::move(track);
        slot->generation = generation;
      }
    }
    *done = true;
  });
  track_jobs_.push_back(std::move(job));
}

void Player::abandon_tracks() {
  for (TrackJob& j : track_jobs_) j.children->stop();
  std::erase_if(track_jobs_, [](TrackJob& j) {
    if (!*j.done) return false;
    j.thread.join();  // past its last step: its end is a moment away
    return true;
  });
}

void Player::retire_frames() {
  if (frames_) {
    frames_->finish();
    retired_.push_back(std::move(frames_));
  }
  std::erase_if(retired_, [](const auto& f) { return f->finished(); });
}

int64_t Player::steady_sample() const {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - play_start_).count();
  return timeline_.first_sample(play_from_) + std::llround(elapsed * video::SAMPLE_RATE);
}

void Player::rebase(int frame) {
  play_from_ = frame;
  play_start_ = std::chrono::steady_clock::now();
}

bool Player::open_sound() {
  if (!sound_) {
    sound_ = std::make_unique<preview::SoundOut>();
    if (!sound_->ok() && !sound_noted_) {
      sound_noted_ = true;
      ip_.try_call({kit_.names[Name::Status], "configure", "-text",
                    "音を出せないので、音なしで再生します（" + sound_->error() + "）"});
    }
  }
  return sound_->ok();
}

int64_t Player::play_sample() {
  std::shared_ptr<const preview::SoundTrack> fresh;
  {
    std::lock_guard lock(slot_->mu);
    fresh = std::move(slot_->ready);
    slot_->ready.reset();
  }
  if (fresh) {
    // A new track (a setting changed while playing): the old one stops where it is, and the
    // new one, or the steady clock, goes on from there.
    if (sound_playing_) {
      sound_->stop();
      sound_playing_ = false;
      rebase(timeline_.frame_at_sample(sound_->position()));
    }
    track_ = std::move(fresh);
  }
  const int64_t steady = steady_sample();
  if (!track_ || track_->samples.empty() || !open_sound()) return steady;
  if (!sound_playing_) {
    // The sound starts with the frame on the picture, at its first sample.
    sound_->play(track_, timeline_.first_sample(timeline_.frame_at_sample(steady)));
    sound_playing_ = true;
  }
  return sound_->position();
}

bool Player::sound_ready() const {
  std::lock_guard lock(slot_->mu);
  return slot_->generation == generation_;
}

int64_t Player::sound_position() const { return sound_ && sound_->ok() ? sound_->position() : -1; }

int Player::sound_buffer_frames() const { return sound_ ? sound_->buffer_frames() : 0; }

void Player::log_shown() {
  const bool sound = sound_playing_ && sound_ && sound_->ok();
  play_log_.push_back(
      {shown_, sound ? sound_->position() : steady_sample(), sound, chosen_sample_});
  while (play_log_.size() > PLAY_LOG_MAX) play_log_.pop_front();
}

void Player::clear() {
  stop();
  stale_ = false;
  hide_tip();
  retire_frames();
  abandon_tracks();
  plan_.reset();
  timeline_ = preview::Timeline();
  position_ = 0;
  shown_ = -1;
  draw_strip();
  ip_.call({picture_, "configure", "-image", "", "-text",
            "フォルダを選ぶと、ここで動画全体を再生できます"});
}

void Player::mark_stale() {
  if (stale_) return;
  stale_ = true;
  stop();
  shown_ = -1;
  show_frame();
}

void Player::close() {
  stop();
  if (!tip_.empty()) ip_.try_call({"wm", "withdraw", tip_});
  sound_.reset();
  // Every thread of the player ends here, none outlives the window: the frames' workers after
  // the page each is preparing, the track threads once their ffmpeg is killed.
  abandon_tracks();
  retire_frames();
  retired_.clear();
  for (TrackJob& j : track_jobs_) j.thread.join();
  track_jobs_.clear();
}

void Player::draw_strip() {
  ip_.call({strip_, "delete", "all"});
  const int w = strip_width();
  ip_.call({strip_, "create", "rectangle", 1, 1, 1, STRIP_H, "-fill", RAISED, "-width", 0, "-tags",
            "played"});
  for (const preview::TimelineMark& m : timeline_.marks(w)) {
    const double x = m.x + 1;
    ip_.call({strip_, "create", "line", x, m.labelled ? 1 : STRIP_H - 12, x, STRIP_H, "-fill",
              m.card ? ACCENT : SUB, "-tags", "mark"});
    if (m.labelled) {
      // A label too near the right end is written to the left of its mark.
      const bool right_end = x > w - 40;
      ip_.call({strip_, "create", "text", right_end ? x - 3 : x + 3, 3, "-text",
                timeline_.name(m.item), "-anchor", right_end ? "ne" : "nw", "-fill",
                m.card ? ACCENT_HI : TEXT, "-font", kit_.fonts.small, "-tags", "label"});
    }
  }
  ip_.call({strip_, "create", "line", 1, 0, 1, STRIP_H, "-fill", ACCENT, "-width", 2, "-tags",
            "cursor"});
  move_cursor();
  if (hover_) show_tip(hover_->first, hover_->second);  // a new plan under the pointer
}

void Player::show_tip(double x, double y) {
  if (!frames_) {
    hide_tip();
    return;
  }
  hover_ = {x, y};
  const size_t item = timeline_.item_at(timeline_.frame_at_x(x, strip_width()));
  const bool card = plan_->items[item].kind != video::FrameItem::Kind::Page;
  ip_.call({tip_label_, "configure", "-text", timeline_.name(item), "-foreground",
            card ? ACCENT_HI : TEXT});
  // To the right of the pointer and above the strip, so that it never comes under the pointer
  // nor over the time below the strip; near the right or the top edge of the screen, to the
  // left of the pointer or below the strip.
  auto winfo = [this](const char* what, const std::string& w) {
    return std::stoi(ip_.call({"winfo", what, w}));
  };
  const int px = winfo("rootx", strip_) + int(x), py = winfo("rooty", strip_) + int(y);
  const int w = winfo("reqwidth", tip_label_) + 2 * kit_.px(1);
  const int h = winfo("reqheight", tip_label_) + 2 * kit_.px(1);
  const int strip_top = winfo("rooty", strip_);
  int tx = px + kit_.px(12), ty = strip_top - kit_.px(4) - h;
  if (tx + w > winfo("screenwidth", strip_)) tx = px - kit_.px(4) - w;
  if (ty < 0) ty = std::max(py + kit_.px(18), strip_top + winfo("height", strip_) + kit_.px(4));
  ip_.call({"wm", "geometry", tip_,
            "+" + std::to_string(std::max(0, tx)) + "+" + std::to_string(std::max(0, ty))});
  if (ip_.call({"wm", "state", tip_}) != "normal") ip_.call({"wm", "deiconify", tip_});
  ip_.call({"raise", tip_});
}

void Player::hide_tip() {
  hover_.reset();
  if (!tip_.empty() && ip_.call({"wm", "state", tip_}) != "withdrawn")
    ip_.call({"wm", "withdraw", tip_});
}

void Player::move_cursor() {
  const int w = strip_width();
  const double x = timeline_.x_of(position_, w) + 1;
  ip_.call({strip_, "coords", "cursor", x, 0, x, STRIP_H + 2});
  ip_.call({strip_, "coords", "played", 1, 1, x, STRIP_H + 2});
  kit_.set_label(time_, timeline_.time_label(position_));
  if (plan_) kit_.set_label(item_, timeline_.name(timeline_.item_at(position_)));
}

void Player::seek(int frame) {
  const bool was_playing = playing_;
  stop();
  if (!frames_) return;
  position_ = std::clamp(frame, 0, timeline_.total_frames() - 1);
  move_cursor();
  show_frame();
  // Playing goes on from the new place (the sound too, from its first sample there).
  if (was_playing && position_ < timeline_.total_frames() - 1) toggle_play();
}

void Player::key(preview::TimelineKey k) {
  if (frames_) seek(timeline_.step(position_, k));
}

/// Puts frame position_ on the picture when its pages are prepared; otherwise looks again a
/// moment later (not while playing: the play clock moves on and asks for its own frame).
void Player::show_frame() {
  if (!frames_ || shown_ == position_) return;
  bool drawn = false;
  try {
    drawn = frames_->try_draw(position_, frame_);
  } catch (const std::exception& e) {
    ip_.call({picture_, "configure", "-image", "", "-text",
              std::string("プレビューを作れません\n") + e.what()});
    return;
  }
  if (!drawn) {
    if (!playing_ && !ip_.pending(timer_))
      timer_ = ip_.after(TICK_MS, [this] {
        timer_ = 0;
        show_frame();
      });
    return;
  }
  if (photo_.empty()) photo_ = ip_.call({"image", "create", "photo"});
  Tk_PhotoHandle ph = Tk_FindPhoto(ip_.raw(), photo_.c_str());
  if (!ph) return;
  const int aw = std::stoi(ip_.call({"winfo", "width", holder_}));
  const int ah = std::stoi(ip_.call({"winfo", "height", holder_}));
  cv::Mat img = preview::fit_preview(frame_, aw, ah);
  if (ip_.exists(vars::SHOW_COVERED) && ip_.get(vars::SHOW_COVERED) == "1")
    preview::draw_covered_areas(img, options_.platform);
  if (stale_) img = img * 0.35;  // dimmed: out of date, as the turn preview
  if (!img.isContinuous()) img = img.clone();
  Tk_PhotoImageBlock block{img.data, img.cols, img.rows, int(img.step), 3, {0, 1, 2, -1}};
  if (Tk_PhotoSetSize(ip_.raw(), ph, img.cols, img.rows) != TCL_OK ||
      Tk_PhotoPutBlock(ip_.raw(), ph, &block, 0, 0, img.cols, img.rows, TK_PHOTO_COMPOSITE_SET) !=
          TCL_OK)
    return;
  ip_.call({picture_, "configure", "-image", photo_, "-text", ""});
  shown_ = position_;
  if (playing_) log_shown();
}

void Player::toggle_play() {
  if (playing_) {
    stop();
    return;
  }
  if (!frames_ || stale_) return;
  if (position_ >= timeline_.total_frames() - 1) position_ = 0;
  playing_ = true;
  rebase(position_);
  play_log_.clear();
  ip_.call({play_button_, "configure", "-text", "■"});
  tick();
}

/// One look at the clock while playing: the frame the clock has reached is shown when it is
/// ready; a frame that is not is dropped, and the clock is never slowed.
void Player::tick() {
  timer_ = 0;
  if (!playing_) return;
  chosen_sample_ = play_sample();
  const int at = timeline_.frame_at_sample(chosen_sample_);
  if (at >= timeline_.total_frames()) {
    position_ = timeline_.total_frames() - 1;
    move_cursor();
    show_frame();
    stop();
    return;
  }
  if (at != position_) {
    position_ = at;
    move_cursor();
  }
  show_frame();
  timer_ = ip_.after(TICK_MS, [this] { tick(); });
}

void Player::stop() {
  ip_.cancel(timer_);
  timer_ = 0;
  if (!playing_) return;
  playing_ = false;
  if (sound_) sound_->stop();
  sound_playing_ = false;
  ip_.call({play_button_, "configure", "-text", "▶"});
}

}  // namespace gui
