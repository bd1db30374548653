// The first two tabs: "📁 素材" (sources and page choice) and "⏱ 長さ・動き" (length and motion).
#include "gui/app.h"
#include "video/mode_text.h"

namespace gui {

using tk::Obj;

namespace {
Obj gap(int a, int b) { return tk::list({a, b}); }
}  // namespace

void App::tab_source(const std::string& f) {
  const auto s = [this] { sync(); };
  sec(f, "素材");
  switch_row(f, var("use_dir"), "画像フォルダ（マンガのページ）", s);
  box_dir = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(box_dir, {"-fill", "x"});
  {
    const std::string r = row(box_dir, 4);
    pack(make("ttk::entry", r, {"-textvariable", var("folder")}),
         {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
    pack(make("ttk::button", r, {"-text", "参照…", "-command", cmd([this] { pick_folder(); })}),
         {"-side", "left"});
    lbl_found = make("ttk::label", box_dir,
                     {"-text", "P001.jpg のような画像が対象（P005a.jpg で扉絵の差し込みも可）",
                      "-style", "Sub.TLabel"});
    pack(lbl_found, {"-anchor", "w", "-padx", gap(4, 0)});
  }
  switch_row(f, var("use_pdf"), "PDF（小説など。1ページずつ画像にして使います）", s);
  box_pdf = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(box_pdf, {"-fill", "x"});
  {
    const std::string r = row(box_pdf, 4);
    pack(make("ttk::entry", r, {"-textvariable", var("pdf")}),
         {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
    pack(make("ttk::button", r, {"-text", "選ぶ…", "-command", cmd([this] { pick_pdf(); })}),
         {"-side", "left"});
    lbl_pdf = make("ttk::label", box_pdf,
                   {"-text", "小説などのPDFを選んでください", "-style", "Sub.TLabel"});
    pack(lbl_pdf, {"-anchor", "w", "-padx", gap(4, 0)});
  }
  hint(f, "両方ONなら、同じ枚数ずつ交互に使います。");

  sec(f, "使うページ");
  lbl_cand = make("ttk::label", f,
                  {"-text", "", "-style", "Ok.TLabel", "-wraplength", 640, "-justify", "left"});
  box_sel = row(f);
  cand_before = box_sel;
  seg(box_sel, "全部", var("sel"), video::mode_text(video::SelectMode::All), s, 8);
  seg(box_sel, "指定した枚数だけ", var("sel"), video::mode_text(video::SelectMode::Count), s, 0,
      {6, 0});
  e_count = spin(box_sel, var("count"), 1, 999, 1, 5);
  pack(e_count, {"-side", "left", "-padx", gap(12, 4)});
  pack(make("ttk::label", box_sel, {"-text", "枚"}), {"-side", "left"});

  box_count = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(box_count, {"-fill", "x"});
  {
    const std::string r = row(box_count, 4);
    rb_seq =
        seg(r, "指定ページから連続", var("start"), video::mode_text(video::StartMode::Seq), s, 16);
    pack(make("ttk::label", r, {"-text", "　開始 P"}), {"-side", "left"});
    e_start = spin(r, var("start_page"), 0, 999, 1, 5);
    pack(e_start, {"-side", "left", "-padx", gap(4, 0)});
    rb_rnd = seg(r, "ランダム", var("start"), video::mode_text(video::StartMode::Random), s, 10,
                 {16, 0});
  }
  rnd_box = make("ttk::frame", box_count, {"-style", "Panel.TFrame"});
  pack(rnd_box, {"-fill", "x", "-padx", gap(4, 0)});
  {
    const std::string r = row(rnd_box);
    const std::string knob = child(r);
    controls.add_toggle(std::make_unique<Toggle>(ip, knob, var("keep_first")));
    pack(knob, {"-side", "left"});
    pack(make("ttk::label", r, {"-text", "  先頭ページは必ず入れる"}), {"-side", "left"});
    pack(make("ttk::label", r, {"-text", "　乱数の種"}), {"-side", "left"});
    pack(make("ttk::entry", r, {"-textvariable", var("seed"), "-width", 6}),
         {"-side", "left", "-padx", 6});
    pack(make("ttk::label", r, {"-text", "同じ数字＝同じ選び方", "-style", "Sub.TLabel"}),
         {"-side", "left"});
  }
}

void App::tab_timing(const std::string& f) {
  const auto s = [this] { sync(); };
  const auto caption = [this](const std::string& r, const std::string& text) {
    pack(make("ttk::label", r, {"-text", text, "-width", 12}), {"-side", "left"});
  };
  sec(f, "長さ");
  {
    const std::string r = row(f);
    seg(r, "1枚あたり", var("len_mode"), LEN_PER, s, 10);
    e_sec = spin(r, var("sec"), 0.2, 30, 0.1, 6);
    pack(e_sec, {"-side", "left", "-padx", gap(12, 4)});
    pack(make("ttk::label", r, {"-text", "秒"}), {"-side", "left"});
  }
  {
    const std::string r = row(f);
    seg(r, "全体で", var("len_mode"), LEN_TOTAL, s, 10);
    e_total = spin(r, var("total"), 3, 600, 5, 6);
    pack(e_total, {"-side", "left", "-padx", gap(12, 4)});
    pack(make("ttk::label", r, {"-text", "秒に収める（1枚の秒数を自動で計算）"}),
         {"-side", "left"});
  }

  sec(f, "ページめくり");
  switch_row(f, var("flip"), "ページめくり効果（OFFならパッと切り替え）", s);
  flip_box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(flip_box, {"-fill", "x"});
  {
    std::string r = row(flip_box, 4);
    caption(r, "めくり方");
    pack(make("ttk::combobox", r,
              {"-textvariable", var("style"), "-state", "readonly", "-width", 24, "-values",
               tk::list_of(labels_of(STYLE_LABELS))}),
         {"-side", "left"});
    r = row(flip_box, 4);
    caption(r, "向き");
    pack(make("ttk::combobox", r,
              {"-textvariable", var("dir"), "-state", "readonly", "-width", 24, "-values",
               tk::list_of(labels_of(DIR_LABELS))}),
         {"-side", "left"});
    r = row(flip_box, 4);
    caption(r, "めくりの長さ");
    pack(spin(r, var("ratio"), 5, 95, 5, 5), {"-side", "left"});
    pack(make("ttk::label", r, {"-text", " %（1枚の秒数のうち）", "-style", "Sub.TLabel"}),
         {"-side", "left"});
    r = row(flip_box, 4);
    caption(r, "人らしさ");
    const std::string slider = child(r);
    controls.add_slider(std::make_unique<Slider>(ip, slider, var("human"), 0.0, 2.0, 170));
    pack(slider, {"-side", "left", "-padx", gap(0, 8)});
    pack(make("ttk::label", r, {"-text", "0 = 機械的", "-style", "Sub.TLabel"}), {"-side", "left"});
    r = row(flip_box, 4);
    caption(r, "はみ出し");
    pack(spin(r, var("overhang"), 0, 20, 1, 3), {"-side", "left"});
    pack(make("ttk::label", r, {"-text", "% 影", "-style", "Sub.TLabel"}), {"-side", "left"});
    pack(spin(r, var("shadow"), 0, 100, 5, 3), {"-side", "left"});
    pack(make("ttk::label", r, {"-text", "% 巻き", "-style", "Sub.TLabel"}), {"-side", "left"});
    pack(spin(r, var("curl_radius"), 3, 30, 1, 3), {"-side", "left"});
    pack(make("ttk::label", r, {"-text", "%", "-style", "Sub.TLabel"}), {"-side", "left"});
  }

  sec(f, "ゆるやかなズーム");
  {
    const std::string r = row(f);
    caption(r, "静止中の拡大");
    pack(spin(r, var("zoom"), 0, 10, 1, 5), {"-side", "left"});
    pack(make("ttk::label", r, {"-text", " %（0でズームなし）", "-style", "Sub.TLabel"}),
         {"-side", "left"});
  }
}

}  // namespace gui
