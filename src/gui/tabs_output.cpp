// The "⚙ 出力" tab: frame size, frame rate, background, phone frame, output path, advanced.
#include "gui/app.h"

namespace gui {

using tk::Obj;

namespace {
Obj gap(int a, int b) { return tk::list({a, b}); }
}  // namespace

void App::tab_output(const std::string& f) {
  const auto s = [this] { sync(); };
  const auto caption = [this](const std::string& r, const std::string& text) {
    pack(make("ttk::label", r, {"-text", text, "-width", 8}), {"-side", "left"});
  };
  const auto choice = [this](const std::string& r, const std::string& key,
                             const std::vector<std::string>& labels, int width) {
    const std::string c = make("ttk::combobox", r,
                               {"-textvariable", var(key), "-state", "readonly", "-width", width,
                                "-values", tk::list_of(labels)});
    pack(c, {"-side", "left"});
    return c;
  };
  sec(f, "動画");
  std::string r = row(f);
  caption(r, "サイズ");
  choice(r, "size", labels_of(SIZE_PRESETS), 24);
  r = row(f);
  caption(r, "fps");
  pack(spin(r, var("fps"), 10, 60, 5, 5), {"-side", "left"});
  r = row(f);
  caption(r, "余白");
  choice(r, "bg", labels_of(BG_LABELS), 10);
  pack(make("ttk::label", r,
            {"-text", "ぼかし = ページを拡大してぼかした背景", "-style", "Sub.TLabel"}),
       {"-side", "left", "-padx", 8});

  sec(f, "スマホの枠");
  switch_row(f, var("phone_on"), "スマホの枠の中に、動画を描く（動画全体の大きさは同じ）", s);
  phone_box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(phone_box, {"-fill", "x"});
  r = row(phone_box, 4);
  caption(r, "枠の外");
  choice(r, "phone_out", labels_of(PHONE_OUT_LABELS), 6);
  pack(make("ttk::label", r,
            {"-text", "枠は細く、画面は小さくなりすぎません", "-style", "Sub.TLabel"}),
       {"-side", "left", "-padx", 8});

  sec(f, "保存先");
  r = row(f);
  pack(make("ttk::entry", r, {"-textvariable", var("out")}),
       {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
  pack(make("ttk::button", r, {"-text", "選ぶ…", "-command", cmd([this] { pick_out(); })}),
       {"-side", "left"});
  hint(f,
       "空欄なら、素材と同じ場所（PDFだけの場合はPDFのある場所）に vemidrak_日時.mp4 "
       "で保存します。");

  sec(f, "上級者向け");
  switch_row(f, var("adv_on"), "上級者向けのタブを表示", s);
  hint(f, "ふだんは、OFFのままで構いません。");
}

}  // namespace gui
