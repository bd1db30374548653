#pragma once
/// The preview part of the window: the transition chooser, the picture of the chosen page turn
/// at the slider's position, and the play button that runs the turn once. The form library
/// draws the picture (preview/preview.h); this part keeps its cache and timers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "form/summary.h"
#include "gui/kit.h"
#include "preview/preview.h"

namespace gui {

class Preview {
 public:
  explicit Preview(Kit& kit);
  ~Preview();
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  /// The chooser, then the play row and the picture area below it.
  void build(const std::string& panel);
  /// A summary that is ready: its transitions go into the chooser (which keeps its position in
  /// the list) and the picture is drawn again.
  void show(const form::Summary& s);
  /// No source: an empty chooser and the hint in place of the picture.
  void clear();
  /// The form is invalid: the picture stays, dimmed, until the next show().
  void mark_stale();
  /// Cancels the pending redraw and the play.
  void cancel_timers();

 private:
  void render_preview();
  void schedule_preview();
  void show_text(const std::string& text);
  void on_scrub();
  void play();
  void play_step();
  void stop_play();

  Kit& kit_;
  tk::Interp& ip_;
  std::string chooser_, play_button_, slider_, holder_, picture_;
  std::vector<form::Transition> transitions_;
  std::optional<video::Options> options_;
  preview::PreviewCache cache_;
  std::string photo_;  ///< the Tk photo image on show ("" before the first picture)
  bool playing_ = false;
  bool stale_ = false;  ///< the picture belongs to a form that is no longer valid
  std::string play_cmd_, stop_cmd_;
  uint64_t render_timer_ = 0, play_timer_ = 0;
};

}  // namespace gui
