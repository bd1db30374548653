// The live preview in the right panel: renders the chosen transition at the slider's position
// (the preview library draws it), fits it into the area and hands it to a Tk photo as opaque RGB.
#include <algorithm>

#include "gui/app.h"
// After the window's headers: X11's macros (Bool, None, ...) would clash with their names.
#include <tk.h>

namespace gui {

void App::show_text(const std::string& text) {
  ip.call({lbl_prev, "configure", "-image", "", "-text", text});
}

void App::schedule_preview() {
  ip.cancel(prev_after_id);
  prev_after_id = ip.after(preview::PREVIEW_DELAY_MS, [this] {
    prev_after_id = 0;
    render_preview();
  });
}

void App::render_preview() {
  ip.cancel(prev_after_id);
  prev_after_id = 0;
  if (photo.empty()) photo = ip.call({"image", "create", "photo"});
  Tk_PhotoHandle ph = Tk_FindPhoto(ip.raw(), photo.c_str());
  if (!ph) {
    show_text("この環境ではプレビューを表示できません");
    return;
  }
  if (trans.empty() || !opts) return;
  const int index = form::keep_index(std::stoi(ip.call({cmb_trans, "current"})), int(trans.size()));
  cv::Mat img;
  try {
    double t = 0.45;
    try {
      t = std::clamp(std::stod(ip.get(t_var)), 0.0, 1.0);
    } catch (const std::exception&) {
    }
    img = preview::render_preview(trans[size_t(index)], t, *opts, cache);
  } catch (const std::exception& e) {
    show_text(std::string("プレビューを作れません\n") + e.what());
    return;
  }
  const int aw = std::stoi(ip.call({"winfo", "width", holder}));
  const int ah = std::stoi(ip.call({"winfo", "height", holder}));
  img = preview::fit_preview(img, aw, ah);
  if (!img.isContinuous()) img = img.clone();
  // Opaque RGB: a partly transparent pixel would send Tk down its slow blending path.
  Tk_PhotoImageBlock block{img.data, img.cols, img.rows, int(img.step), 3, {0, 1, 2, -1}};
  if (Tk_PhotoSetSize(ip.raw(), ph, img.cols, img.rows) != TCL_OK ||
      Tk_PhotoPutBlock(ip.raw(), ph, &block, 0, 0, img.cols, img.rows, TK_PHOTO_COMPOSITE_SET) !=
          TCL_OK) {
    show_text("プレビューを作れません\n" + ip.call({"set", "errorInfo"}));
    return;
  }
  ip.call({lbl_prev, "configure", "-image", photo, "-text", ""});
}

void App::on_scrub() {
  if (!playing) render_preview();
}

void App::play() {
  if (playing || trans.empty()) return;
  playing = true;
  if (stop_cmd.empty()) stop_cmd = cmd([this] { stop_play(); });
  ip.call({btn_play, "configure", "-text", "■ 停止", "-command", stop_cmd});
  ip.set(t_var, 0.0);
  play_step();
}

void App::play_step() {
  play_after_id = 0;
  if (!playing) return;
  double t = 0;
  try {
    t = std::stod(ip.get(t_var));
  } catch (const std::exception&) {
  }
  const preview::PlayStep step = preview::play_step(t);
  ip.set(t_var, step.position);
  render_preview();
  if (step.done)
    stop_play();
  else
    play_after_id = ip.after(preview::PLAY_INTERVAL_MS, [this] { play_step(); });
}

void App::stop_play() {
  playing = false;
  if (play_cmd.empty()) play_cmd = cmd([this] { play(); });
  ip.call({btn_play, "configure", "-text", "▶ 再生", "-command", play_cmd});
}

}  // namespace gui
