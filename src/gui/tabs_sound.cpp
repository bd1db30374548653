// The "🔊 音" tab (music, page-turn sound, per-page sounds) and the "🎙 声連動" tab
// (narration).
#include "gui/app.h"

namespace gui {

using tk::Obj;

namespace {
Obj gap(int a, int b) { return tk::list({a, b}); }
}  // namespace

void App::tab_audio(const std::string& f) {
  sec(f, "BGM");
  picker(f, var("bgm"), [this] { pick_bgm(); });
  {
    const std::string r = row(f);
    pack(make("ttk::label", r, {"-text", "音量"}), {"-side", "left"});
    pack(spin(r, var("volume"), 0, 300, 5, 5), {"-side", "left", "-padx", gap(6, 2)});
    pack(make("ttk::label", r, {"-text", "%　　最後のフェードアウト"}), {"-side", "left"});
    pack(spin(r, var("fade"), 0, 30, 0.5, 5), {"-side", "left", "-padx", gap(6, 2)});
    pack(make("ttk::label", r, {"-text", "秒"}), {"-side", "left"});
  }
  sec(f, "めくり効果音（めくりの瞬間に鳴る。めくりOFFでは鳴らない）");
  sfx_box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(sfx_box, {"-fill", "x"});
  picker(sfx_box, var("sfx"), [this] { pick_sfx(); });
  {
    const std::string r = row(sfx_box);
    pack(make("ttk::label", r, {"-text", "音量"}), {"-side", "left"});
    pack(spin(r, var("sfx_volume"), 0, 300, 5, 5), {"-side", "left", "-padx", gap(6, 2)});
    pack(make("ttk::label", r, {"-text", "%"}), {"-side", "left"});
  }
  sec(f, "ページ別の音声（セリフ用）　※声に合わせているときは使えません");
  ps_frame = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(ps_frame, {"-fill", "x"});
  build_page_sounds(ps_frame);
}

void App::tab_voice(const std::string& f) {
  const auto s = [this] { sync(); };
  const auto c = [this] { changed(); };
  sec(f, "読み上げ音声（声の時間割 *_timeline.json を選ぶと、声に合わせてめくる）");
  picker(f, var("voice"), [this] { pick_voice(); });
  lbl_voice = make("ttk::label", f, {"-text", "", "-style", "Sub.TLabel"});
  pack(lbl_voice, {"-anchor", "w"});
  voice_box = row(f);
  pack(make("ttk::label", voice_box, {"-text", "音量"}), {"-side", "left"});
  pack(spin(voice_box, var("voice_volume"), 0, 300, 5, 5), {"-side", "left", "-padx", gap(6, 2)});
  pack(make("ttk::label", voice_box, {"-text", "%"}), {"-side", "left"});
  pack(make("ttk::label", voice_box,
            {"-text", "　使うページは「素材」タブで選びます", "-style", "Sub.TLabel"}),
       {"-side", "left"});
  door_box = switch_row(f, var("voice_doors"), "扉・表紙を入れる（P005a・P000 など）", s);
  pack(make("ttk::label", door_box, {"-text", "　無音で"}), {"-side", "left"});
  pack(spin(door_box, var("door_sec"), 0.3, 10, 0.1, 5), {"-side", "left", "-padx", gap(4, 2)});
  pack(make("ttk::label", door_box, {"-text", "秒"}), {"-side", "left"});
  switch_row(f, var("duck_on"), "声のあいだ、BGMと効果音を自動で下げる（声が聞き取りやすくなる）",
             c);
  {
    const std::string r = row(f, 4);
    pack(make("ttk::label", r, {"-text", "下げる強さ"}), {"-side", "left"});
    seg(r, "弱（約5dB）", var("duck_lv"), "weak", c, 10, {8, 0});
    seg(r, "標準（約7dB）", var("duck_lv"), "mid", c, 11, {4, 0});
    seg(r, "強（約9dB）", var("duck_lv"), "strong", c, 10, {4, 0});
  }
}

}  // namespace gui
