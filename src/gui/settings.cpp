// The settings part: the option tabs, the card texts and fonts, the settings file.
#include "gui/settings.h"

#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/resources.h"
#include "base/settings_place.h"
#include "form/settings.h"
#include "form/summary.h"

namespace gui {

namespace fs = std::filesystem;
using form::Widget;

namespace {

// Under the card's file: what a video there becomes.
inline constexpr const char* CARD_FILE_HINT =
    "動画のときは、できあがった動画の前（冒頭）／後ろ（ラスト）につなぎます。"
    "大きさ・コマ数はこちらの指定に合わせます（プレビューには出ません）";

/// The labels of a table, in order.
template <typename Table>
tk::Obj labels_of(const Table& table) {
  // Gathers each row's label in table order into one Tcl list, ready for a combobox's -values.
  std::vector<std::string> out;
  for (const auto& row : table) out.emplace_back(row.label);
  return tk::list_of(out);
}

}  // namespace

// Without packaging, the file sits beside the executable; packaged runs take whatever path
// base::prepare_settings_file returns.
fs::path settings_path() {
  if (!base::is_packaged()) return base::executable_dir() / "vemi_drak_gui.json";
  return base::prepare_settings_file();
}

Settings::Settings(Kit& kit, Hooks hooks, fs::path file, bool can_vertical)
    : kit_(kit),
      ip_(kit.ip),
      hooks_(std::move(hooks)),
      file_(std::move(file)),
      can_vertical_(can_vertical) {
  // Every field's variable gets its default text before any tab is built, so widgets bound to
  // these variables, and a later load(), start from the defaults.
  for (const form::Field& f : form::fields()) ip_.set(vars::form(f.key), form::default_text(f));
  // Until set_fonts runs, the default name is the only font and maps to an empty reference.
  fonts_[form::FONT_DEFAULT] = {};
}

// ---- the "⏱ 長さ・動き" tab ----

void Settings::build_timing_tab(const std::string& f) {
  Kit& k = kit_;
  // s runs hooks_.sync after a segment or switch changes. caption gives each label a fixed width
  // of 12 so the fields after it line up from row to row.
  const auto s = [this] { hooks_.sync(); };
  const auto caption = [&k](const std::string& r, const std::string& text) {
    k.pack(k.make("ttk::label", r, {"-text", text, "-width", 12}), {"-side", "left"});
  };
  k.sec(f, "長さ");
  {
    const std::string r = k.row(f);
    // Both rows set the same len_mode variable, one to LEN_PER and the other to LEN_TOTAL, so the
    // two segment buttons choose between the two length modes.
    k.seg(r, "1枚あたり", vars::form("len_mode"), form::LEN_PER, s, 10);
    const std::string seconds = k.spin(r, vars::form("sec"), 0.2, 30, 0.1, 6);
    k.pack(seconds, {"-side", "left", "-padx", gap(12, 4)});
    k.pack(k.make("ttk::label", r, {"-text", "秒"}), {"-side", "left"});
    // The rows and spinboxes are registered by name so they can be found again after building.
    k.names.add(Widget::SecondsRow, r);
    k.names.add(Widget::SecondsSpin, seconds);
  }
  {
    const std::string r = k.row(f);
    k.seg(r, "全体で", vars::form("len_mode"), form::LEN_TOTAL, s, 10);
    const std::string total = k.spin(r, vars::form("total"), 3, 600, 5, 6);
    k.pack(total, {"-side", "left", "-padx", gap(12, 4)});
    k.pack(k.make("ttk::label", r, {"-text", "秒に収める（1枚の秒数を自動で計算）"}),
           {"-side", "left"});
    k.names.add(Widget::TotalRow, r);
    k.names.add(Widget::TotalSpin, total);
  }

  k.sec(f, "ページめくり");
  k.switch_row(f, vars::form("flip"), "ページめくり効果（OFFならパッと切り替え）", s);
  // The flip options sit in their own frame, apart from the switch row above it.
  const std::string flip_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(flip_box, {"-fill", "x"});
  k.names.add(Widget::FlipBox, flip_box);
  {
    std::string r = k.row(flip_box, 4);
    caption(r, "めくり方");
    k.pack(k.make("ttk::combobox", r,
                  {"-textvariable", vars::form("style"), "-state", "readonly", "-width", 24,
                   "-values", labels_of(form::STYLE_LABELS)}),
           {"-side", "left"});
    r = k.row(flip_box, 4);
    caption(r, "向き");
    k.pack(k.make("ttk::combobox", r,
                  {"-textvariable", vars::form("dir"), "-state", "readonly", "-width", 24,
                   "-values", labels_of(form::DIR_LABELS)}),
           {"-side", "left"});
    r = k.row(flip_box, 4);
    caption(r, "めくりの長さ");
    k.pack(k.spin(r, vars::form("ratio"), 5, 95, 5, 5), {"-side", "left"});
    k.pack(k.make("ttk::label", r, {"-text", " %（1枚の秒数のうち）", "-style", "Sub.TLabel"}),
           {"-side", "left"});
    r = k.row(flip_box, 4);
    caption(r, "人らしさ");
    const std::string slider = k.child(r);
    // The slider takes its bounds from the "human" field's definition, so its range follows that
    // definition, and k.controls owns it through the unique_ptr.
    const form::NumberField& human = form::number_field("human");
    k.controls.add_slider(
        std::make_unique<Slider>(ip_, slider, vars::form("human"), human.lo, human.hi, 170));
    k.pack(slider, {"-side", "left", "-padx", gap(0, 8)});
    k.pack(k.make("ttk::label", r, {"-text", "0 = 機械的", "-style", "Sub.TLabel"}),
           {"-side", "left"});
    r = k.row(flip_box, 4);
    caption(r, "はみ出し");
    // Each unit stays by its number, and a gap sets it off from the next field's name.
    const auto unit_then = [&](const char* next_name) {
      k.pack(k.make("ttk::label", r, {"-text", "%", "-style", "Sub.TLabel"}),
             {"-side", "left", "-padx", gap(3, 0)});
      k.pack(k.make("ttk::label", r, {"-text", next_name, "-style", "Sub.TLabel"}),
             {"-side", "left", "-padx", gap(14, 4)});
    };
    // Overhang, shadow and curl radius share one row; the last % is packed by hand because no
    // field name follows it.
    k.pack(k.spin(r, vars::form("overhang"), 0, 20, 1, 3), {"-side", "left"});
    unit_then("影");
    k.pack(k.spin(r, vars::form("shadow"), 0, 100, 5, 3), {"-side", "left"});
    unit_then("巻き");
    k.pack(k.spin(r, vars::form("curl_radius"), 3, 30, 1, 3), {"-side", "left"});
    k.pack(k.make("ttk::label", r, {"-text", "%", "-style", "Sub.TLabel"}),
           {"-side", "left", "-padx", gap(3, 0)});
  }

  k.sec(f, "ゆるやかなズーム");
  {
    const std::string r = k.row(f);
    caption(r, "静止中の拡大");
    k.pack(k.spin(r, vars::form("zoom"), 0, 10, 1, 5), {"-side", "left"});
    k.pack(k.make("ttk::label", r, {"-text", " %（0でズームなし）", "-style", "Sub.TLabel"}),
           {"-side", "left"});
  }
}

// ---- the "🎬 カード" tab ----

void Settings::card_block(const std::string& f, const std::string& title,
                          const std::string& switch_text, const std::string& card) {
  Kit& k = kit_;
  // Any card name other than "intro" is registered under the outro names. Variable names come from
  // the prefix, so card "outro" uses "outro_on", "outro_kind", "outro_sec", "outro_url" and
  // "outro_image".
  const bool intro = card == "intro";
  const auto s = [this] { hooks_.sync(); };
  k.sec(f, title);
  k.switch_row(f, vars::form(card + "_on"), switch_text, s);
  const std::string box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(box, {"-fill", "x"});
  k.names.add(intro ? Widget::IntroBox : Widget::OutroBox, box);

  const std::string r = k.row(box, 4);
  const std::string kind = vars::form(card + "_kind");
  // The three segments share the card's _kind variable, which pick_card_file reads when a file is
  // chosen.
  k.seg(r, "文字", kind, "text", s, 8);
  k.seg(r, "画像", kind, "image", s, 8, {6, 0});
  k.seg(r, "動画", kind, "video", s, 8, {6, 0});
  k.pack(k.make("ttk::label", r, {"-text", "　表示"}), {"-side", "left"});
  k.pack(k.spin(r, vars::form(card + "_sec"), 0.5, 10, 0.5, 5), {"-side", "left", "-padx", 6});
  k.pack(k.make("ttk::label", r, {"-text", "秒"}), {"-side", "left"});

  // The swap area: the enabling rules show exactly one of the two boxes.
  const std::string swap = k.make("ttk::frame", box, {"-style", "Panel.TFrame"});
  k.pack(swap, {"-fill", "x"});
  const std::string text_box = k.make("ttk::frame", swap, {"-style", "Panel.TFrame"});
  const std::string qr = k.make("ttk::frame", text_box, {"-style", "Panel.TFrame"});
  // Because it is packed at the bottom before the text, the QR row keeps its strip while the text
  // expands into the rest.
  k.pack(qr, {"-side", "bottom", "-fill", "x", "-pady", gap(0, 2)});
  k.pack(k.make("ttk::label", qr, {"-text", "QRコード"}), {"-side", "left", "-padx", gap(4, 6)});
  const std::string url = k.make("ttk::entry", qr, {"-textvariable", vars::form(card + "_url")});
  k.pack(url, {"-side", "left", "-fill", "x", "-expand", 1});
  k.pack(k.make("ttk::label", qr, {"-text", "URL（空なら置かない）", "-style", "Sub.TLabel"}),
         {"-side", "left", "-padx", gap(6, 0)});
  // The text's content is tied to no form field; card_text and set_card_text move it in and out.
  const std::string text = make_text(ip_, k.child(text_box), 3, k.fonts.base);
  // The scrollbar moves the text through -command, and the text moves the scrollbar through the
  // -yscrollcommand set on the next line.
  const std::string sb = k.make("ttk::scrollbar", text_box,
                                {"-orient", "vertical", "-command", tk::list({text, "yview"})});
  ip_.call({text, "configure", "-yscrollcommand", tk::list({sb, "set"})});
  k.pack(sb, {"-side", "right", "-fill", "y", "-pady", 3});
  k.pack(text, {"-side", "left", "-fill", "both", "-expand", 1, "-pady", 3});
  // The text widget has no variable that could report edits, so key releases call hooks_.changed
  // directly; the URL entry gets the same binding.
  const std::string on_key = k.cmd([this] { hooks_.changed(); });
  // Bound on the widget path without "+", so each call replaces any earlier KeyRelease binding on
  // that widget, while class bindings for typing still run.
  ip_.call({"bind", text, "<KeyRelease>", on_key});
  ip_.call({"bind", url, "<KeyRelease>", on_key});

  const std::string file_box = k.make("ttk::frame", swap, {"-style", "Panel.TFrame"});
  // The picker's command calls pick_card_file, which checks the card's kind at click time rather
  // than when the tab is built.
  const std::string browse =
      k.picker(file_box, vars::form(card + "_image"), [this, card] { pick_card_file(card); });
  k.pack(k.make("ttk::label", file_box,
                {"-text", CARD_FILE_HINT, "-style", "Sub.TLabel", "-wraplength", 560, "-justify",
                 "left"}),
         {"-anchor", "w", "-padx", gap(4, 0)});

  // The two boxes, the text and the browse button are registered, and the text's path is also kept
  // in intro_text_ or outro_text_ for read, save and load.
  k.names.add(intro ? Widget::IntroTextBox : Widget::OutroTextBox, text_box);
  k.names.add(intro ? Widget::IntroFileBox : Widget::OutroFileBox, file_box);
  k.names.add(intro ? Name::IntroText : Name::OutroText, text);
  k.names.add(intro ? Name::IntroFileBrowse : Name::OutroFileBrowse, browse);
  (intro ? intro_text_ : outro_text_) = text;
}

void Settings::build_cards_tab(const std::string& f) {
  // The intro block is built first, so it sits above the outro block.
  card_block(f, "冒頭カード（タイトル）", "動画の最初にタイトルを出す", "intro");
  card_block(f, "ラストカード", "動画の最後に「続きは…」などを出す", "outro");
  kit_.hint(
      f, "文字の見た目は「🅰 文字」タブで設定します。画像の余白は、出力タブの「余白」で埋めます。");
}

// ---- the "🅰 文字" tab ----

void Settings::build_font_tab(const std::string& f) {
  Kit& k = kit_;
  const auto s = [this] { hooks_.sync(); };
  const std::string font_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(font_box, {"-fill", "x"});
  k.names.add(Widget::FontBox, font_box);
  k.sec(font_box, "フォント");
  {
    const std::string r = k.row(font_box);
    // The chooser starts with only the default font; set_fonts later replaces its values.
    font_chooser_ = k.make("ttk::combobox", r,
                           {"-textvariable", vars::form("card_font"), "-state", "readonly",
                            "-width", 40, "-values", tk::list({form::FONT_DEFAULT})});
    k.pack(font_chooser_, {"-side", "left"});
  }
  // Shows a searching message until set_fonts writes the count.
  font_count_ = k.make("ttk::label", font_box,
                       {"-text", "日本語フォントを探しています…", "-style", "Sub.TLabel"});
  k.pack(font_count_, {"-anchor", "w"});
  // Stays empty until show_glyph_warning gives it text.
  glyph_warning_ =
      k.make("ttk::label", font_box,
             {"-text", "", "-style", "Warn.TLabel", "-wraplength", 430, "-justify", "left"});
  k.pack(glyph_warning_, {"-anchor", "w", "-pady", gap(4, 0)});
  k.names.add(Name::FontChooser, font_chooser_);
  k.names.add(Name::FontCount, font_count_);
  k.names.add(Name::GlyphWarning, glyph_warning_);

  k.sec(font_box, "向き");
  {
    const std::string r = k.row(font_box);
    k.seg(r, "横書き", vars::form("card_dir"), "h", s, 10);
    // seg returns the button's path, which is what gets registered.
    k.names.add(Widget::VerticalButton,
                k.seg(r, "縦書き", vars::form("card_dir"), "v", s, 10, {6, 0}));
    // Without vertical support, the vertical button is still built and registered; only a warning
    // label is added next to it.
    if (!can_vertical_) {
      const std::string warning =
          k.make("ttk::label", r,
                 {"-text", "　縦書きの部品（FreeType）が見つかりません", "-style", "Warn.TLabel"});
      k.pack(warning, {"-side", "left"});
      k.names.add(Name::VerticalWarning, warning);
    }
  }
  k.sec(font_box, "大きさ");
  {
    const std::string r = k.row(font_box);
    k.seg(r, "自動", vars::form("card_size_mode"), "auto", s, 10);
    k.seg(r, "指定", vars::form("card_size_mode"), "manual", s, 10, {6, 0});
    const std::string size = k.spin(r, vars::form("card_size"), 2, 30, 1, 5);
    k.pack(size, {"-side", "left", "-padx", gap(12, 4)});
    k.names.add(Widget::CardSizeSpin, size);
    k.pack(k.make("ttk::label", r, {"-text", "%（画面の高さに対して）", "-style", "Sub.TLabel"}),
           {"-side", "left"});
  }
  k.hint(font_box, "自動＝画面に収まる最大の大きさ。改行はカードの文字欄で Enter。");
  k.sec(font_box, "背景色");
  {
    const std::string r = k.row(font_box);
    k.pack(k.make("ttk::combobox", r,
                  {"-textvariable", vars::form("card_style"), "-state", "readonly", "-width", 8,
                   "-values", labels_of(form::CARD_LABELS)}),
           {"-side", "left"});
  }
  // This hint goes on the tab frame, outside font_box, so it is not part of the FontBox group.
  k.hint(f, "この設定は、文字のカードだけに使います。");
}

// ---- the "🔊 音" tab ----

void Settings::pick_sound(const std::string& key, const char* title) {
  // The file filter lists the audio patterns first, then all files.
  ask_path(ip_, vars::form(key),
           {"tk_getOpenFile", "-parent", kit_.root, "-title", title, "-filetypes",
            file_types({{"音声", AUDIO_PATTERNS}, {"すべて", {"*.*"}}})});
}

// Returns the still-empty page-sound frame for the caller to fill.
std::string Settings::build_sound_tab(const std::string& f) {
  Kit& k = kit_;
  k.sec(f, "BGM");
  k.names.add(Name::BgmBrowse,
              k.picker(f, vars::form("bgm"), [this] { pick_sound("bgm", "BGMを選ぶ"); }));
  {
    const std::string r = k.row(f);
    k.pack(k.make("ttk::label", r, {"-text", "音量"}), {"-side", "left"});
    k.pack(k.spin(r, vars::form("volume"), 0, 300, 5, 5), {"-side", "left", "-padx", gap(6, 2)});
    k.pack(k.make("ttk::label", r, {"-text", "%　　最後のフェードアウト"}), {"-side", "left"});
    k.pack(k.spin(r, vars::form("fade"), 0, 30, 0.5, 5), {"-side", "left", "-padx", gap(6, 2)});
    k.pack(k.make("ttk::label", r, {"-text", "秒"}), {"-side", "left"});
  }
  k.sec(f, "めくり効果音（めくりの瞬間に鳴る。めくりOFFでは鳴らない）");
  const std::string sfx_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(sfx_box, {"-fill", "x"});
  k.names.add(Widget::SfxBox, sfx_box);
  k.names.add(Name::SfxBrowse, k.picker(sfx_box, vars::form("sfx"),
                                        [this] { pick_sound("sfx", "めくり効果音を選ぶ"); }));
  {
    const std::string r = k.row(sfx_box);
    k.pack(k.make("ttk::label", r, {"-text", "音量"}), {"-side", "left"});
    k.pack(k.spin(r, vars::form("sfx_volume"), 0, 300, 5, 5),
           {"-side", "left", "-padx", gap(6, 2)});
    k.pack(k.make("ttk::label", r, {"-text", "%"}), {"-side", "left"});
  }
  k.sec(f, "ページ別の音声（セリフ用）　※声に合わせているときは使えません");
  const std::string page_sounds = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(page_sounds, {"-fill", "x"});
  return page_sounds;
}

// ---- the "🎙 声連動" tab ----

void Settings::build_voice_tab(const std::string& f) {
  Kit& k = kit_;
  // The door switch calls sync, while the ducking switch and strength buttons call only changed.
  const auto s = [this] { hooks_.sync(); };
  const auto c = [this] { hooks_.changed(); };
  k.sec(f, "読み上げ音声（声の時間割 *_timeline.json を選ぶと、声に合わせてめくる）");
  k.names.add(Name::VoiceBrowse, k.picker(f, vars::form("voice"), [this] {
    ask_path(ip_, vars::form("voice"),
             {"tk_getOpenFile", "-parent", kit_.root, "-title",
              "読み上げ音声の時間割（*_timeline.json）を選ぶ", "-filetypes",
              file_types({{"時間割", {"*_timeline.json", "*.json"}}, {"すべて", {"*.*"}}})});
  }));
  narration_line_ = k.make("ttk::label", f, {"-text", "", "-style", "Sub.TLabel"});
  k.pack(narration_line_, {"-anchor", "w"});
  k.names.add(Name::NarrationLine, narration_line_);
  const std::string volume_row = k.row(f);
  k.names.add(Widget::VoiceVolumeRow, volume_row);
  k.pack(k.make("ttk::label", volume_row, {"-text", "音量"}), {"-side", "left"});
  k.pack(k.spin(volume_row, vars::form("voice_volume"), 0, 300, 5, 5),
         {"-side", "left", "-padx", gap(6, 2)});
  k.pack(k.make("ttk::label", volume_row, {"-text", "%"}), {"-side", "left"});
  k.pack(k.make("ttk::label", volume_row,
                {"-text", "　使うページは「素材」タブで選びます", "-style", "Sub.TLabel"}),
         {"-side", "left"});
  // switch_row returns its row, so the door_sec spinbox goes on the same line as the switch.
  const std::string door_row =
      k.switch_row(f, vars::form("voice_doors"), "扉・表紙を入れる（P005a・P000 など）", s);
  k.names.add(Widget::DoorRow, door_row);
  k.pack(k.make("ttk::label", door_row, {"-text", "　無音で"}), {"-side", "left"});
  k.pack(k.spin(door_row, vars::form("door_sec"), 0.3, 10, 0.1, 5),
         {"-side", "left", "-padx", gap(4, 2)});
  k.pack(k.make("ttk::label", door_row, {"-text", "秒"}), {"-side", "left"});
  k.switch_row(f, vars::form("duck_on"),
               "声のあいだ、BGMと効果音を自動で下げる（声が聞き取りやすくなる）", c);
  {
    const std::string r = k.row(f, 4);
    k.pack(k.make("ttk::label", r, {"-text", "下げる強さ"}), {"-side", "left"});
    k.seg(r, "弱（約5dB）", vars::form("duck_lv"), "weak", c, 10, {8, 0});
    k.seg(r, "標準（約7dB）", vars::form("duck_lv"), "mid", c, 11, {4, 0});
    k.seg(r, "強（約9dB）", vars::form("duck_lv"), "strong", c, 10, {4, 0});
  }
}

// ---- the "⚙ 出力" tab ----

void Settings::build_output_tab(const std::string& f) {
  Kit& k = kit_;
  const auto s = [this] { hooks_.sync(); };
  const auto caption = [&k](const std::string& r, const std::string& text) {
    k.pack(k.make("ttk::label", r, {"-text", text, "-width", 8}), {"-side", "left"});
  };
  // Builds a read-only combobox on the field's variable and returns its path.
  const auto choice = [&k](const std::string& r, const std::string& key, const tk::Obj& labels,
                           int width) {
    const std::string c = k.make("ttk::combobox", r,
                                 {"-textvariable", vars::form(key), "-state", "readonly", "-width",
                                  width, "-values", labels});
    k.pack(c, {"-side", "left"});
    return c;
  };
  k.sec(f, "動画");
  // r is reassigned for each new row, and each caption and choice goes into the row just made.
  std::string r = k.row(f);
  caption(r, "サイズ");
  choice(r, "size", labels_of(form::SIZE_PRESETS), 24);
  r = k.row(f);
  caption(r, "fps");
  k.pack(k.spin(r, vars::form("fps"), 10, 60, 5, 5), {"-side", "left"});
  r = k.row(f);
  caption(r, "余白");
  choice(r, "bg", labels_of(form::BG_LABELS), 10);
  k.pack(k.make("ttk::label", r,
                {"-text", "ぼかし = ページを拡大してぼかした背景", "-style", "Sub.TLabel"}),
         {"-side", "left", "-padx", 8});

  k.sec(f, "スマホの枠");
  k.switch_row(f, vars::form("phone_on"), "スマホの枠の中に、動画を描く（動画全体の大きさは同じ）",
               s);
  const std::string phone_box = k.make("ttk::frame", f, {"-style", "Panel.TFrame"});
  k.pack(phone_box, {"-fill", "x"});
  k.names.add(Widget::PhoneBox, phone_box);
  r = k.row(phone_box, 4);
  caption(r, "枠の外");
  choice(r, "phone_out", labels_of(form::PHONE_OUT_LABELS), 6);
  k.pack(k.make("ttk::label", r,
                {"-text", "枠は細く、画面は小さくなりすぎません", "-style", "Sub.TLabel"}),
         {"-side", "left", "-padx", 8});

  k.sec(f, "投稿先");
  r = k.row(f);
  caption(r, "投稿先");
  choice(r, "platform", labels_of(form::PLATFORM_LABELS), 18);
  k.switch_row(f, vars::form("safe_area"), "隠れない範囲に収める", s);
  k.switch_row(f, vars::form("loudness_on"), "音量をそろえる（SNS向け −14 LUFS）", s);
  k.switch_row(f, vars::form("cover_on"), "表紙の画像も保存する", s);

  k.sec(f, "保存先");
  r = k.row(f);
  k.pack(k.make("ttk::entry", r, {"-textvariable", vars::form("out")}),
         {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
  // The save dialog adds .mp4 when no extension is typed.
  const std::string browse =
      k.make("ttk::button", r, {"-text", "選ぶ…", "-command", k.cmd([this] {
                                  ask_path(ip_, vars::form("out"),
                                           {"tk_getSaveFile", "-parent", kit_.root, "-title",
                                            "保存先", "-defaultextension", ".mp4", "-filetypes",
                                            file_types({{"MP4", {"*.mp4"}}})});
                                })});
  k.pack(browse, {"-side", "left"});
  k.names.add(Name::OutBrowse, browse);
  k.hint(f,
         "空欄なら、素材と同じ場所（PDFだけの場合はPDFのある場所）に vemidrak_日時.mp4 "
         "で保存します。");

  k.sec(f, "上級者向け");
  k.switch_row(f, vars::form("adv_on"), "上級者向けのタブを表示", s);
  k.hint(f, "ふだんは、OFFのままで構いません。");
}

void Settings::pick_card_file(const std::string& card) {
  // Any kind other than "video" gets the image filter.
  const bool video = ip_.get(vars::form(card + "_kind")) == "video";
  ask_path(ip_, vars::form(card + "_image"),
           {"tk_getOpenFile", "-parent", kit_.root, "-title",
            video ? "カードに使う動画を選ぶ" : "カードに使う画像を選ぶ", "-filetypes",
            video ? file_types({{"動画", {"*.mp4", "*.mov", "*.m4v", "*.webm", "*.mkv"}},
                                {"すべて", {"*.*"}}})
                  : file_types({{"画像", {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp"}},
                                {"すべて", {"*.*"}}})});
}

// ---- values ----

std::string Settings::card_text(const std::string& text_widget) const {
  // Tk's "end" includes a newline it always keeps, so one trailing newline is dropped: typed "A\n"
  // comes back from get as "A\n\n" and returns as "A\n".
  std::string s = ip_.call({text_widget, "get", "1.0", "end"});
  if (!s.empty() && s.back() == '\n') s.pop_back();  // the newline Tk keeps at the end
  return s;
}

void Settings::set_card_text(const std::string& text_widget, const std::string& text) {
  // The state is read first and restored last; in between the widget is set to normal, because a
  // disabled text widget ignores delete and insert.
  const std::string state = ip_.call({text_widget, "cget", "-state"});
  ip_.call({text_widget, "configure", "-state", "normal"});
  ip_.call({text_widget, "delete", "1.0", "end"});
  ip_.call({text_widget, "insert", "1.0", text});
  ip_.call({text_widget, "configure", "-state", state});
}

void Settings::read(form::Form& f) const {
  // Each field is written through its pointer-to-member by kind. Text is copied as is, a flag that
  // parse_bool can't read becomes false, and a number that stod rejects leaves the form's current
  // value. stod accepts a leading number, so "12abc" gives 12.
  for (const form::Field& field : form::fields()) {
    const std::string value = ip_.get(vars::form(field.key));
    switch (field.kind) {
      case form::FieldKind::Text:
        f.*(field.text) = value;
        break;
      case form::FieldKind::Flag:
        f.*(field.flag) = form::parse_bool(value).value_or(false);
        break;
      case form::FieldKind::Number:
        try {
          f.*(field.number) = std::stod(value);
        } catch (const std::exception&) {
        }
        break;
    }
  }
  // The card texts come from the text widgets, not from variables.
  f.intro_text = card_text(intro_text_);
  f.outro_text = card_text(outro_text_);
  // The form gets the current font map, default entry included.
  f.font_map = fonts_;
  f.can_vertical = can_vertical_;
}

void Settings::show_narration_line(const form::Form& f) {
  // voice_info gives both the text and a style whose name sets the label's look.
  const form::Line line = form::voice_info(f);
  kit_.set_label(narration_line_, line.text, form::style_name(line.style));
}

void Settings::show_glyph_warning(const std::string& text) { kit_.set_label(glyph_warning_, text); }

void Settings::set_fonts(const std::vector<typeset::FontEntry>& found) {
  // The standard font is already FONT_DEFAULT: neither the design's own file nor the face the
  // standard font stands for is listed again.
  const fs::path standard = fs::path(typeset::standard_font_path()).filename();
  // A new call replaces the previous list entirely, re-adding the default first.
  fonts_.clear();
  fonts_[form::FONT_DEFAULT] = {};
  std::vector<std::string> names = {form::FONT_DEFAULT};  // in the chooser's order
  for (const typeset::FontEntry& f : found) {
    const fs::path file = fs::path(f.path).filename();
    // Only face 0 of the standard file is skipped; other faces in the same collection stay.
    if (file == typeset::OWN_FONT_FILE || (file == standard && f.index == 0)) continue;
    // When entries share a name, the first one kept wins and later ones are dropped.
    if (!fonts_.emplace(f.name, form::FontRef{f.path, f.index}).second) continue;
    names.push_back(f.name);
  }
  // The chooser's values are replaced with the filtered names before the current choice is checked
  // against them.
  ip_.call({font_chooser_, "configure", "-values", tk::list_of(names)});
  // A saved or chosen font that is no longer found falls back to the default.
  if (!fonts_.count(ip_.get(vars::form("card_font"))))
    ip_.set(vars::form("card_font"), form::FONT_DEFAULT);
  // The count includes the default entry, so one font found besides it shows 2.
  ip_.call({font_count_, "configure", "-text",
            std::to_string(names.size()) + "種類から選べます（この環境の日本語フォント）"});
  hooks_.changed();
}

// ---- the settings file ----

std::optional<std::map<std::string, video::PageSfx>> Settings::load() {
  std::error_code ec;
  // A missing file gives nullopt with no notice. An unreadable one also gives nullopt but sets
  // notice_, so the two cases differ only there.
  if (!fs::exists(file_, ec)) return std::nullopt;  // first start: the defaults
  std::string bytes;
  form::LoadedSettings s;
  // A throw from reading or parsing is treated like a file the parser marks unreadable.
  try {
    bytes = base::read_file(file_);
    s = form::parse_settings(bytes);
  } catch (const std::exception&) {
    s.readable = false;
  }
  if (!s.readable) {
    keep_unreadable_file();
    return std::nullopt;  // the defaults stay
  }
  // Values go into the variables only once the file has proved readable. A card text absent from
  // the file leaves its widget as it was, and set_card_text keeps that widget's state.
  for (const auto& [key, value] : s.values) ip_.set(vars::form(key), value);
  if (s.intro_text) set_card_text(intro_text_, *s.intro_text);
  if (s.outro_text) set_card_text(outro_text_, *s.outro_text);
  // The page sounds go back to the caller rather than into variables.
  return s.page_sfx;
}

void Settings::keep_unreadable_file() {
  // The file is written over at the next save: a copy keeps the user's settings, the newest
  // damaged file replacing an older copy.
  fs::path copy = file_;
  // The copy's name is the file's name with ".broken" appended.
  copy += ".broken";
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, and in that case the notice names
  // only the original file.
  fs::copy_file(file_, copy, fs::copy_options::overwrite_existing, ec);
  notice_ =
      ec ? "保存していた設定（" + file_.string() + "）を読めなかったため、初期設定で開きました"
         : "保存していた設定を読めなかったため、初期設定で開きました。\n元のファイルは " +
               copy.string() + " に残してあります";
}

// Const: saving only reads variables and widgets and changes nothing in this object.
void Settings::save(const std::map<std::string, video::PageSfx>& page_sounds) const {
  try {
    form::SavedSettings s;
    // Every field is saved from its variable, whether or not a widget for it was built.
    for (const form::Field& f : form::fields()) s.values[f.key] = ip_.get(vars::form(f.key));
    s.page_sfx = page_sounds;
    s.intro_text = card_text(intro_text_);
    s.outro_text = card_text(outro_text_);
    form::write_settings_file(file_, s);
  } catch (const std::exception&) {
    // Not remembered this time; the window carries on.
  }
}

}  // namespace gui
