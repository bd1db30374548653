// The window's layout: header, footer, body with the notebook and the right panel; the
// scrollable tab panel and the control kit every tab is built from.
#include "gui/app.h"
#include "gui/scrolling.h"

namespace gui {

using tk::Obj;

std::string App::child(const std::string& parent) {
  return (parent == "." ? std::string() : parent) + ".w" + std::to_string(++next_id_);
}

std::string App::make(const char* type, const std::string& parent,
                      std::initializer_list<Obj> options) {
  const std::string path = child(parent);
  std::vector<Obj> w = {type, path};
  w.insert(w.end(), options);
  ip.call(w);
  return path;
}

void App::pack(const std::string& path, std::initializer_list<Obj> options) {
  std::vector<Obj> w = {"pack", path};
  w.insert(w.end(), options);
  ip.call(w);
}

std::string App::cmd(std::function<void()> fn) {
  return ip.callback([fn = std::move(fn)](const tk::Args&) { fn(); });
}

namespace {
Obj gap(int a, int b) { return tk::list({a, b}); }
}  // namespace

void App::build() {
  create_variables();

  // Header.
  const std::string head = make("ttk::frame", root, {"-style", "Bg.TFrame"});
  pack(head, {"-side", "top", "-fill", "x", "-padx", 24, "-pady", gap(16, 6)});
  pack(make("ttk::label", head, {"-text", "ヴェルトラ", "-style", "Head.TLabel"}),
       {"-side", "left"});
  pack(make("ttk::label", head,
            {"-text", "　マンガのページを、SNS向けの縦型動画に", "-style", "HeadSub.TLabel"}),
       {"-side", "left", "-pady", gap(8, 0)});

  // Footer, placed before the body so that it stays when the window gets small.
  const std::string foot = make("ttk::frame", root, {"-style", "Bg.TFrame"});
  pack(foot, {"-side", "bottom", "-fill", "x", "-padx", 24, "-pady", gap(6, 16)});

  // Body: right panel, then the notebook in the rest.
  const std::string body = make("ttk::frame", root, {"-style", "Bg.TFrame"});
  pack(body, {"-side", "top", "-fill", "both", "-expand", 1, "-padx", 24, "-pady", 6});
  const std::string right = make("ttk::frame", body, {"-style", "Panel.TFrame", "-padding", 16});
  pack(right, {"-side", "right", "-fill", "y", "-padx", gap(16, 0)});
  const std::string left = make("ttk::frame", body, {"-style", "Bg.TFrame"});
  pack(left, {"-side", "left", "-fill", "both", "-expand", 1});
  nb = make("ttk::notebook", left, {});
  pack(nb, {"-fill", "both", "-expand", 1});

  tab_source(tab(nb, "📁 素材"));
  tab_timing(tab(nb, "⏱ 長さ・動き"));
  tab_cards(tab(nb, "🎬 カード"));
  tab_font(tab(nb, "🅰 文字"));
  tab_audio(tab(nb, "🔊 音"));
  const std::string voice = tab(nb, "🎙 声連動");
  voice_tab_id = ip.call_list({nb, "tabs"}).back();
  tab_voice(voice);
  tab_output(tab(nb, "⚙ 出力"));

  build_right(right);
  build_foot(foot);
}

std::string App::tab(const std::string& notebook, const std::string& title) {
  const std::string page = make("ttk::frame", notebook, {"-style", "Panel.TFrame"});
  ip.call({notebook, "add", page, "-text", title});
  const std::string canvas = child(page);
  const std::string scroller = child(page);
  ip.call({"canvas", canvas, "-background", PANEL, "-highlightthickness", 0, "-borderwidth", 0});
  ip.call(
      {"ttk::scrollbar", scroller, "-orient", "vertical", "-command", tk::list({canvas, "yview"})});
  ip.call({canvas, "configure", "-yscrollcommand", tk::list({scroller, "set"})});
  pack(scroller, {"-side", "right", "-fill", "y"});
  pack(canvas, {"-side", "left", "-fill", "both", "-expand", 1});

  const std::string inner = make(
      "ttk::frame", canvas, {"-style", "Panel.TFrame", "-padding", tk::list({22, 10, 22, 18})});
  const std::string item =
      ip.call({canvas, "create", "window", 0, 0, "-anchor", "nw", "-window", inner});
  ip.call({"bind", inner, "<Configure>", cmd([this, canvas] {
             ip.call({canvas, "configure", "-scrollregion", ip.call({canvas, "bbox", "all"})});
           })});
  ip.call({"bind", canvas, "<Configure>", ip.callback([this, canvas, item](const tk::Args& a) {
             if (!a.empty()) ip.call({canvas, "itemconfigure", item, "-width", a[0]});
           }) + " %w"});
  scrolling::attach_canvas_scroll(ip, canvas, inner);
  tab_frames.push_back(inner);
  tab_canvases.push_back(canvas);
  return inner;
}

std::string App::sec(const std::string& parent, const std::string& text) {
  const std::string l = make("ttk::label", parent, {"-text", text, "-style", "Section.TLabel"});
  pack(l, {"-anchor", "w", "-pady", gap(11, 4)});
  return l;
}

std::string App::row(const std::string& parent, int indent) {
  const std::string r = make("ttk::frame", parent, {"-style", "Panel.TFrame"});
  pack(r, {"-fill", "x", "-pady", 3, "-padx", gap(indent, 0)});
  return r;
}

std::string App::hint(const std::string& parent, const std::string& text, int indent) {
  const std::string l =
      make("ttk::label", parent,
           {"-text", text, "-style", "Sub.TLabel", "-wraplength", 430, "-justify", "left"});
  pack(l, {"-anchor", "w", "-padx", gap(indent, 0), "-pady", gap(0, 2)});
  return l;
}

std::string App::spin(const std::string& parent, const std::string& variable, double low,
                      double high, double step, int width) {
  return make("ttk::spinbox", parent,
              {"-textvariable", variable, "-from", low, "-to", high, "-increment", step, "-width",
               width, "-wrap", 0});
}

std::string App::seg(const std::string& parent, const std::string& text,
                     const std::string& variable, const std::string& value,
                     std::function<void()> command, int width, std::pair<int, int> gaps) {
  const std::string b =
      make("ttk::radiobutton", parent,
           {"-text", text, "-variable", variable, "-value", value, "-style", "Seg.Toolbutton"});
  if (width > 0) ip.call({b, "configure", "-width", width});
  if (command) ip.call({b, "configure", "-command", cmd(std::move(command))});
  pack(b, {"-side", "left", "-padx", gap(gaps.first, gaps.second)});
  return b;
}

std::string App::switch_row(const std::string& parent, const std::string& variable,
                            const std::string& text, std::function<void()> command) {
  const std::string r = row(parent);
  const std::string knob = child(r);
  controls.add_toggle(std::make_unique<Toggle>(ip, knob, variable, command));
  pack(knob, {"-side", "left"});
  const std::string label = make("ttk::label", r, {"-text", "  " + text});
  pack(label, {"-side", "left"});
  // The text flips the switch too, even while the row is disabled.
  ip.call({"bind", label, "<Button-1>", cmd([this, variable, command] {
             ip.set(variable, parse_bool(ip.get(variable)).value_or(false) ? 0 : 1);
             if (command) command();
           })});
  return r;
}

std::string App::picker(const std::string& parent, const std::string& variable,
                        std::function<void()> browse) {
  const std::string r = row(parent);
  const std::string entry = make("ttk::entry", r, {"-textvariable", variable});
  pack(entry, {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
  pack(make("ttk::button", r, {"-text", "選ぶ…", "-command", cmd(std::move(browse))}),
       {"-side", "left"});
  pack(make("ttk::button", r,
            {"-text", "外す", "-command", cmd([this, variable] { ip.set(variable, ""); })}),
       {"-side", "left", "-padx", gap(6, 0)});
  return r;
}

void App::build_right(const std::string& panel) {
  lbl_len = make("ttk::label", panel, {"-text", "—", "-style", "Big.TLabel"});
  pack(lbl_len, {"-anchor", "w"});
  lbl_info = make(
      "ttk::label", panel,
      {"-text", "画像フォルダを選んでください", "-style", "Sub.TLabel", "-wraplength", PREVIEW_W});
  pack(lbl_info, {"-anchor", "w"});
  lbl_warn =
      make("ttk::label", panel,
           {"-text", "", "-style", "Warn.TLabel", "-wraplength", PREVIEW_W, "-justify", "left"});
  pack(lbl_warn, {"-anchor", "w", "-pady", gap(4, 0)});
  lbl_pages =
      make("ttk::label", panel,
           {"-text", "", "-style", "Sub.TLabel", "-wraplength", PREVIEW_W, "-justify", "left"});
  pack(lbl_pages, {"-anchor", "w", "-pady", gap(2, 6)});
  // A one-pixel line in the palette: the themed separator draws a light bevel.
  pack(make("frame", panel, {"-height", 1, "-background", LINE, "-borderwidth", 0}),
       {"-fill", "x", "-pady", 4});
  cmb_trans = make("ttk::combobox", panel,
                   {"-textvariable", trans_var, "-state", "readonly", "-width", 30});
  pack(cmb_trans, {"-anchor", "w", "-pady", 6});
  ip.call({"bind", cmb_trans, "<<ComboboxSelected>>", cmd([this] { render_preview(); })});

  // The play row goes in before the preview area, which takes the height that is left.
  const std::string bottom = make("ttk::frame", panel, {"-style", "Panel.TFrame"});
  pack(bottom, {"-side", "bottom", "-fill", "x", "-pady", gap(10, 0)});
  btn_play = make("ttk::button", bottom,
                  {"-text", "▶ 再生", "-width", 8, "-command", cmd([this] { play(); })});
  pack(btn_play, {"-side", "left"});
  sc_t = child(bottom);
  controls.add_slider(
      std::make_unique<Slider>(ip, sc_t, t_var, 0.0, 1.0, 120, [this] { on_scrub(); }));
  pack(sc_t, {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(10, 0)});

  holder = make("frame", panel,
                {"-background", FIELD, "-width", PREVIEW_W, "-height", PREVIEW_H,
                 "-highlightthickness", 0, "-borderwidth", 0});
  pack(holder, {"-fill", "both", "-expand", 1});
  ip.call({"pack", "propagate", holder, 0});
  lbl_prev = make("ttk::label", holder,
                  {"-text", "フォルダを選ぶと、ここにプレビューが出ます", "-style", "Prev.TLabel",
                   "-anchor", "center", "-justify", "center", "-wraplength", PREVIEW_W - 20});
  pack(lbl_prev, {"-fill", "both", "-expand", 1});
  ip.call({"bind", holder, "<Configure>", cmd([this] { schedule_preview(); })});
}

void App::build_foot(const std::string& frame) {
  bar = make("ttk::progressbar", frame, {"-mode", "determinate", "-orient", "horizontal"});
  pack(bar, {"-fill", "x", "-pady", gap(0, 8)});
  const std::string r = make("ttk::frame", frame, {"-style", "Bg.TFrame"});
  pack(r, {"-fill", "x"});
  btn_run = make(
      "ttk::button", r,
      {"-text", "🎬 動画を作る", "-style", "Accent.TButton", "-command", cmd([this] { start(); })});
  pack(btn_run, {"-side", "right"});
  btn_stop = make("ttk::button", r, {"-text", "■ 中止", "-command", cmd([this] { stop(); })});
  ip.call({btn_stop, "state", "disabled"});
  pack(btn_stop, {"-side", "right", "-padx", 8});
  btn_open =
      make("ttk::button", r, {"-text", "📂 保存先を開く", "-command", cmd([this] { reveal(); })});
  ip.call({btn_open, "state", "disabled"});
  pack(btn_open, {"-side", "right"});
  lbl_status = make("ttk::label", r, {"-text", "待機中", "-style", "Foot.TLabel"});
  pack(lbl_status, {"-side", "left", "-fill", "x", "-expand", 1});
}

}  // namespace gui
