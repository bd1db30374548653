// The "🎬 カード" tab (title and closing cards) and the "🅰 文字" tab (how text cards look).
#include "gui/app.h"

namespace gui {

using tk::Obj;

namespace {
Obj gap(int a, int b) { return tk::list({a, b}); }
}  // namespace

void App::card_block(const std::string& f, const std::string& title, const std::string& switch_text,
                     const std::string& card) {
  const auto s = [this] { sync(); };
  sec(f, title);
  switch_row(f, var(card + "_on"), switch_text, s);
  const std::string box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(box, {"-fill", "x"});
  (card == "intro" ? intro_box : outro_box) = box;

  const std::string r = row(box, 4);
  const std::string kind = var(card + "_kind");
  seg(r, "文字", kind, "text", s, 8);
  seg(r, "画像", kind, "image", s, 8, {6, 0});
  seg(r, "動画", kind, "video", s, 8, {6, 0});
  pack(make("ttk::label", r, {"-text", "　表示"}), {"-side", "left"});
  pack(spin(r, var(card + "_sec"), 0.5, 10, 0.5, 5), {"-side", "left", "-padx", 6});
  pack(make("ttk::label", r, {"-text", "秒"}), {"-side", "left"});

  // The swap area: the enabling rules show exactly one of the two boxes.
  const std::string swap = make("ttk::frame", box, {"-style", "Panel.TFrame"});
  pack(swap, {"-fill", "x"});
  const std::string text_box = make("ttk::frame", swap, {"-style", "Panel.TFrame"});
  const std::string qr = make("ttk::frame", text_box, {"-style", "Panel.TFrame"});
  pack(qr, {"-side", "bottom", "-fill", "x", "-pady", gap(0, 2)});
  pack(make("ttk::label", qr, {"-text", "QRコード"}), {"-side", "left", "-padx", gap(4, 6)});
  const std::string url = make("ttk::entry", qr, {"-textvariable", var(card + "_url")});
  pack(url, {"-side", "left", "-fill", "x", "-expand", 1});
  pack(make("ttk::label", qr, {"-text", "URL（空なら置かない）", "-style", "Sub.TLabel"}),
       {"-side", "left", "-padx", gap(6, 0)});
  const std::string text = make_text(ip, child(text_box), 2, fonts.base);
  const std::string sb = make("ttk::scrollbar", text_box,
                              {"-orient", "vertical", "-command", tk::list({text, "yview"})});
  ip.call({text, "configure", "-yscrollcommand", tk::list({sb, "set"})});
  pack(sb, {"-side", "right", "-fill", "y", "-pady", 3});
  pack(text, {"-side", "left", "-fill", "both", "-expand", 1, "-pady", 3});
  const std::string on_key = cmd([this] { changed(); });
  ip.call({"bind", text, "<KeyRelease>", on_key});
  ip.call({"bind", url, "<KeyRelease>", on_key});

  const std::string file_box = make("ttk::frame", swap, {"-style", "Panel.TFrame"});
  picker(file_box, var(card + "_image"), [this, card] { pick_card_image(card); });
  pack(make("ttk::label", file_box,
            {"-text",
             "動画のときは、できあがった動画の前（冒頭）／後ろ（ラスト）につなぎます。"
             "大きさ・コマ数はこちらの指定に合わせます（プレビューには出ません）",
             "-style", "Sub.TLabel", "-wraplength", 560, "-justify", "left"}),
       {"-anchor", "w", "-padx", gap(4, 0)});

  card_text_box[card] = text_box;
  card_file_box[card] = file_box;
  (card == "intro" ? t_intro : t_outro) = text;
}

void App::tab_cards(const std::string& f) {
  card_block(f, "冒頭カード（タイトル）", "動画の最初にタイトルを出す", "intro");
  card_block(f, "ラストカード", "動画の最後に「続きは…」などを出す", "outro");
  hint(f, "文字の見た目は「🅰 文字」タブで設定します。画像の余白は、出力タブの「余白」で埋めます。");
}

void App::tab_font(const std::string& f) {
  const auto s = [this] { sync(); };
  font_box = make("ttk::frame", f, {"-style", "Panel.TFrame"});
  pack(font_box, {"-fill", "x"});
  sec(font_box, "フォント");
  {
    const std::string r = row(font_box);
    cmb_font = make("ttk::combobox", r,
                    {"-textvariable", var("card_font"), "-state", "readonly", "-width", 40,
                     "-values", tk::list({FONT_DEFAULT})});
    pack(cmb_font, {"-side", "left"});
  }
  lbl_fonts = make("ttk::label", font_box,
                   {"-text", "日本語フォントを探しています…", "-style", "Sub.TLabel"});
  pack(lbl_fonts, {"-anchor", "w"});
  lbl_glyph = make("ttk::label", font_box,
                   {"-text", "", "-style", "Warn.TLabel", "-wraplength", 430, "-justify", "left"});
  pack(lbl_glyph, {"-anchor", "w", "-pady", gap(4, 0)});

  sec(font_box, "向き");
  {
    const std::string r = row(font_box);
    seg(r, "横書き", var("card_dir"), "h", s, 10);
    rb_vert = seg(r, "縦書き", var("card_dir"), "v", s, 10, {6, 0});
    if (!can_v) {
      lbl_vert_warn =
          make("ttk::label", r,
               {"-text", "　縦書きの部品（FreeType）が見つかりません", "-style", "Warn.TLabel"});
      pack(lbl_vert_warn, {"-side", "left"});
    }
  }
  sec(font_box, "大きさ");
  {
    const std::string r = row(font_box);
    seg(r, "自動", var("card_size_mode"), "auto", s, 10);
    seg(r, "指定", var("card_size_mode"), "manual", s, 10, {6, 0});
    e_csize = spin(r, var("card_size"), 2, 30, 1, 5);
    pack(e_csize, {"-side", "left", "-padx", gap(12, 4)});
    pack(make("ttk::label", r, {"-text", "%（画面の高さに対して）", "-style", "Sub.TLabel"}),
         {"-side", "left"});
  }
  hint(font_box, "自動＝画面に収まる最大の大きさ。改行はカードの文字欄で Enter。");
  sec(font_box, "背景色");
  {
    const std::string r = row(font_box);
    pack(make("ttk::combobox", r,
              {"-textvariable", var("card_style"), "-state", "readonly", "-width", 8, "-values",
               tk::list_of(labels_of(CARD_LABELS))}),
         {"-side", "left"});
  }
  hint(f, "この設定は、文字のカードだけに使います。");
}

}  // namespace gui
