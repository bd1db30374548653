// The live preview in the right panel: renders the chosen transition at the slider's position
// (the preview library draws it), fits it into the area and hands it to a Tk photo as opaque RGB.
#include "gui/preview.h"

#include <algorithm>

// After the window's headers: X11's macros (Bool, None, ...) would clash with their names.
#include <tk.h>

namespace gui {

Preview::Preview(Kit& kit) : kit_(kit), ip_(kit.ip) {
  ip_.set(vars::TRANSITION, "");
  ip_.set(vars::POSITION, 0.45);
  ip_.set(vars::SHOW_COVERED, "0");
}

Preview::~Preview() { cancel_timers(); }

void Preview::cancel_timers() {
  for (uint64_t* id : {&render_timer_, &play_timer_}) {
    ip_.cancel(*id);
    *id = 0;
  }
}

void Preview::build(const std::string& panel) {
  Kit& k = kit_;
  chooser_ = k.make("ttk::combobox", panel,
                    {"-textvariable", vars::TRANSITION, "-state", "readonly", "-width", 30});
  k.pack(chooser_, {"-anchor", "w", "-pady", 6});
  ip_.call({"bind", chooser_, "<<ComboboxSelected>>", k.cmd([this] { render_preview(); })});

  // The play row goes in before the preview area, which takes the height that is left.
  const std::string bottom = k.make("ttk::frame", panel, {"-style", "Panel.TFrame"});
  k.pack(bottom, {"-side", "bottom", "-fill", "x", "-pady", gap(10, 0)});
  play_button_ = k.make("ttk::button", bottom,
                        {"-text", "▶ 再生", "-width", 8, "-command", k.cmd([this] { play(); })});
  k.pack(play_button_, {"-side", "left"});
  slider_ = k.child(bottom);
  k.controls.add_slider(std::make_unique<Slider>(ip_, slider_, vars::POSITION, 0.0, 1.0, 120,
                                                 [this] { on_scrub(); }));
  k.pack(slider_, {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(10, 0)});
  const std::string covered = k.make("ttk::frame", panel, {"-style", "Panel.TFrame"});
  k.pack(covered, {"-side", "bottom", "-fill", "x", "-pady", gap(6, 0)});
  k.switch_row(covered, vars::SHOW_COVERED, "SNSの表示で隠れる部分");
  // The player has the same switch: either one draws the picture again.
  ip_.call({"trace", "add", "variable", vars::SHOW_COVERED, "write",
            ip_.callback([this](const tk::Args&) { render_preview(); })});

  holder_ = k.make("frame", panel,
                   {"-background", FIELD, "-width", PREVIEW_W, "-height", PREVIEW_H,
                    "-highlightthickness", 0, "-borderwidth", 0});
  k.pack(holder_, {"-fill", "both", "-expand", 1});
  ip_.call({"pack", "propagate", holder_, 0});
  picture_ = k.make("ttk::label", holder_,
                    {"-text", "フォルダを選ぶと、ここにプレビューが出ます", "-style", "Prev.TLabel",
                     "-anchor", "center", "-justify", "center", "-wraplength", PREVIEW_W - 20});
  k.pack(picture_, {"-fill", "both", "-expand", 1});
  ip_.call({"bind", holder_, "<Configure>", k.cmd([this] { schedule_preview(); })});

  k.names.add(Name::TransitionChooser, chooser_);
  k.names.add(form::Widget::PlayButton, play_button_);
  k.names.add(form::Widget::PositionSlider, slider_);
  k.names.add(Name::PreviewArea, holder_);
  k.names.add(Name::Preview, picture_);
}

void Preview::clear() {
  transitions_.clear();
  ip_.call({chooser_, "configure", "-values", tk::list({})});
  ip_.set(vars::TRANSITION, "");
  show_text("フォルダを選ぶと、ここにプレビューが出ます");
}

void Preview::show(const form::Summary& s) {
  // The chooser keeps the pair it shows when that pair is still in the list (a card switched
  // on adds an entry in front), otherwise its position.
  const int old = std::stoi(ip_.call({chooser_, "current"}));
  const std::string old_caption = ip_.get(vars::TRANSITION);
  transitions_ = s.transitions;
  std::vector<std::string> captions;
  for (const form::Transition& t : transitions_) captions.push_back(t.caption);
  ip_.call({chooser_, "configure", "-values", tk::list_of(captions)});
  const int now = form::keep_transition(old_caption, old, captions);
  if (now >= 0) ip_.call({chooser_, "current", now});
  options_ = s.options;
  stale_ = false;
  render_preview();
}

void Preview::mark_stale() {
  if (stale_) return;
  stale_ = true;
  stop_play();
  render_preview();
}

void Preview::show_text(const std::string& text) {
  ip_.call({picture_, "configure", "-image", ""});
  kit_.set_label(picture_, text);
}

void Preview::schedule_preview() {
  ip_.cancel(render_timer_);
  render_timer_ = ip_.after(preview::PREVIEW_DELAY_MS, [this] {
    render_timer_ = 0;
    render_preview();
  });
}

void Preview::render_preview() {
  ip_.cancel(render_timer_);
  render_timer_ = 0;
  if (photo_.empty()) photo_ = ip_.call({"image", "create", "photo"});
  Tk_PhotoHandle ph = Tk_FindPhoto(ip_.raw(), photo_.c_str());
  if (!ph) {
    show_text("この環境ではプレビューを表示できません");
    return;
  }
  if (transitions_.empty() || !options_) return;
  const int index =
      form::keep_index(std::stoi(ip_.call({chooser_, "current"})), int(transitions_.size()));
  cv::Mat img;
  try {
    double t = 0.45;
    try {
      t = std::clamp(std::stod(ip_.get(vars::POSITION)), 0.0, 1.0);
    } catch (const std::exception&) {
    }
    img = preview::render_preview(transitions_[size_t(index)], t, *options_, cache_);
  } catch (const std::exception& e) {
    show_text(std::string("プレビューを作れません\n") + e.what());
    return;
  }
  const int aw = std::stoi(ip_.call({"winfo", "width", holder_}));
  const int ah = std::stoi(ip_.call({"winfo", "height", holder_}));
  img = preview::fit_preview(img, aw, ah);
  if (ip_.get(vars::SHOW_COVERED) == "1") {
    preview::draw_covered_areas(img, options_->platform);
  }
  if (stale_) img = img * 0.35;  // dimmed: out of date
  if (!img.isContinuous()) img = img.clone();
  // Opaque RGB: a partly transparent pixel would send Tk down its slow blending path.
  Tk_PhotoImageBlock block{img.data, img.cols, img.rows, int(img.step), 3, {0, 1, 2, -1}};
  if (Tk_PhotoSetSize(ip_.raw(), ph, img.cols, img.rows) != TCL_OK ||
      Tk_PhotoPutBlock(ip_.raw(), ph, &block, 0, 0, img.cols, img.rows, TK_PHOTO_COMPOSITE_SET) !=
          TCL_OK) {
    show_text("プレビューを作れません\n" + ip_.call({"set", "errorInfo"}));
    return;
  }
  ip_.call({picture_, "configure", "-image", photo_, "-text", ""});
}

void Preview::on_scrub() {
  if (!playing_) render_preview();
}

void Preview::play() {
  if (playing_ || transitions_.empty()) return;
  playing_ = true;
  if (stop_cmd_.empty()) stop_cmd_ = kit_.cmd([this] { stop_play(); });
  ip_.call({play_button_, "configure", "-text", "■ 停止", "-command", stop_cmd_});
  ip_.set(vars::POSITION, 0.0);
  play_step();
}

void Preview::play_step() {
  play_timer_ = 0;
  if (!playing_) return;
  double t = 0;
  try {
    t = std::stod(ip_.get(vars::POSITION));
  } catch (const std::exception&) {
  }
  const preview::PlayStep step = preview::play_step(t);
  ip_.set(vars::POSITION, step.position);
  render_preview();
  if (step.done)
    stop_play();
  else
    play_timer_ = ip_.after(preview::PLAY_INTERVAL_MS, [this] { play_step(); });
}

void Preview::stop_play() {
  playing_ = false;
  if (play_cmd_.empty()) play_cmd_ = kit_.cmd([this] { play(); });
  ip_.call({play_button_, "configure", "-text", "▶ 再生", "-command", play_cmd_});
}

}  // namespace gui
