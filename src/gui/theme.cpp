#include "gui/theme.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "gui/screen.h"
#include "gui/scrolling.h"
#include "gui/tk/tk.h"

namespace gui {

namespace {

using tk::Obj;

// ttk::style configure <style> -opt value ...
void configure(tk::Interp& ip, const char* style, std::initializer_list<Obj> opts) {
  std::vector<Obj> w = {"ttk::style", "configure", style};
  w.insert(w.end(), opts);
  ip.call(w);
}

// ttk::style map <style> -opt {state value state value ...} ...
void map(tk::Interp& ip, const char* style, std::initializer_list<std::pair<const char*, Obj>> m) {
  std::vector<Obj> w = {"ttk::style", "map", style};
  for (const auto& [opt, states] : m) {
    w.emplace_back(opt);
    w.push_back(states);
  }
  ip.call(w);
}

// The factor for design pixels, fixed by apply_theme before any style is configured.
double g_scale = 1.0;
int px(int design) { return scaled_px(design, g_scale); }
Obj pad(int a, int b) { return tk::list({px(a), px(b)}); }
Obj pad(int a, int b, int c, int d) { return tk::list({px(a), px(b), px(c), px(d)}); }

std::string make_font(tk::Interp& ip, const char* name, const std::string& family, int size,
                      bool bold) {
  ip.try_call({"font", "delete", name});
  ip.call({"font", "create", name, "-family", family, "-size", size, "-weight",
           bold ? "bold" : "normal"});
  return name;
}

}  // namespace

int base_font_size(const std::string& windowing_system, int scale) {
  return (windowing_system == "aqua" ? 13 : 10) + scale;
}

namespace {

// The first installed family of FONT_FAMILIES (else Tk's default) in the window's sizes.
Fonts choose_fonts(tk::Interp& ip, int scale) {
  Fonts f;
  const std::vector<std::string> installed = ip.call_list({"font", "families"});
  for (const char* want : FONT_FAMILIES) {
    for (const std::string& have : installed)
      if (have == want) f.family = want;
    if (!f.family.empty()) break;
  }
  if (f.family.empty()) f.family = ip.call({"font", "actual", "TkDefaultFont", "-family"});
  const int b = base_font_size(ip.call({"tk", "windowingsystem"}), scale);
  f.base_size = b;
  f.base = make_font(ip, "VkBase", f.family, b, false);
  f.small = make_font(ip, "VkSmall", f.family, b - 2, false);
  f.bold = make_font(ip, "VkBold", f.family, b, true);
  f.title = make_font(ip, "VkTitle", f.family, b + 8, true);
  f.big = make_font(ip, "VkBig", f.family, b + 12, true);
  f.section = make_font(ip, "VkSection", f.family, b - 2, true);

  return f;
}

// The option database: the root background, fonts and the palette of classic widgets.
void set_options(tk::Interp& ip, const Fonts& f) {
  ip.call({".", "configure", "-background", BG});
  ip.call({"option", "add", "*Font", f.base});
  // Themed labels take their font from the style: an option-database font would override it.
  ip.call({"option", "add", "*TLabel.font", ""});
  ip.call({"option", "add", "*TCombobox*Listbox.background", FIELD});
  ip.call({"option", "add", "*TCombobox*Listbox.foreground", TEXT});
  ip.call({"option", "add", "*TCombobox*Listbox.selectBackground", ACCENT});
  ip.call({"option", "add", "*TCombobox*Listbox.selectForeground", "white"});
  ip.call({"option", "add", "*TCombobox*Listbox.font", f.base});
  ip.call({"option", "add", "*TCombobox*Listbox.borderWidth", 0});
  ip.call({"option", "add", "*TCombobox*Listbox.highlightThickness", 0});
  // Menus and Tk's own dialogs are classic widgets: give them the palette too.
  ip.call({"option", "add", "*Menu.background", RAISED});
  ip.call({"option", "add", "*Menu.foreground", TEXT});
  ip.call({"option", "add", "*Menu.activeBackground", ACCENT});
  ip.call({"option", "add", "*Menu.activeForeground", "white"});
}

// The clam theme's root style, frames and labels.
void style_root_and_labels(tk::Interp& ip, const Fonts& f) {
  ip.call({"ttk::style", "theme", "use", "clam"});
  configure(ip, ".",
            {"-background", PANEL, "-foreground", TEXT, "-font", f.base, "-bordercolor", LINE,
             "-lightcolor", PANEL, "-darkcolor", PANEL, "-focuscolor", PANEL, "-troughcolor", LINE,
             "-fieldbackground", FIELD, "-selectbackground", ACCENT, "-selectforeground", "white",
             "-insertcolor", TEXT, "-arrowcolor", SUB,
             // clam draws check and radio indicators from these (not -indicatorcolor)
             "-indicatorbackground", FIELD, "-indicatorforeground", TEXT, "-upperbordercolor", LINE,
             "-lowerbordercolor", LINE});
  // clam maps the selection colour of unfocused widgets to a light grey at the root.
  map(ip, ".",
      {{"-selectbackground", tk::list({"!focus", ACCENT})},
       {"-foreground", tk::list({"disabled", DIM})}});

  configure(ip, "TFrame", {"-background", PANEL});
  configure(ip, "Panel.TFrame", {"-background", PANEL});
  configure(ip, "Bg.TFrame", {"-background", BG});
  configure(ip, "Raised.TFrame", {"-background", RAISED});

  const Obj label_map_bg = tk::list({"disabled", PANEL});
  const Obj label_map_fg = tk::list({"disabled", DIM});
  configure(ip, "TLabel", {"-background", PANEL, "-foreground", TEXT});
  map(ip, "TLabel", {{"-background", label_map_bg}, {"-foreground", label_map_fg}});
  configure(ip, "Sub.TLabel", {"-foreground", SUB, "-font", f.small});
  configure(ip, "Section.TLabel", {"-foreground", ACCENT, "-font", f.section});
  configure(ip, "Warn.TLabel", {"-foreground", WARN, "-font", f.small});
  configure(ip, "Ok.TLabel", {"-foreground", OK, "-font", f.small});
  configure(ip, "Big.TLabel", {"-font", f.big});
  for (const char* s : {"Sub.TLabel", "Section.TLabel", "Warn.TLabel", "Ok.TLabel", "Big.TLabel"})
    map(ip, s, {{"-background", label_map_bg}, {"-foreground", label_map_fg}});
  configure(ip, "Head.TLabel", {"-background", BG, "-font", f.title});
  configure(ip, "HeadSub.TLabel", {"-background", BG, "-foreground", SUB, "-font", f.small});
  configure(ip, "Foot.TLabel", {"-background", BG, "-foreground", SUB, "-font", f.small});
  configure(ip, "Prev.TLabel", {"-background", FIELD, "-foreground", SUB, "-anchor", "center"});
}

// Notebook tabs and buttons.
void style_tabs_and_buttons(tk::Interp& ip, const Fonts& f) {
  configure(ip, "TNotebook",
            {"-background", BG, "-borderwidth", 0, "-tabmargins", pad(0, 0, 0, 0)});
  configure(ip, "TNotebook.Tab",
            {"-background", BG, "-foreground", SUB, "-padding", pad(15, 7), "-borderwidth", 0,
             "-font", f.base,
             // clam outlines tabs with these
             "-bordercolor", BG, "-lightcolor", BG, "-darkcolor", BG,
             // the tab of a notebook with the keyboard focus: a ring in the accent colour
             "-focuscolor", ACCENT, "-focusthickness", 1});
  map(ip, "TNotebook.Tab",
      {{"-background", tk::list({"selected", PANEL})},
       {"-foreground", tk::list({"selected", TEXT})},
       {"-padding", tk::list({"selected", pad(17, 11)})},
       {"-expand", tk::list({"selected", pad(0, 0, 0, 0)})},
       {"-lightcolor", tk::list({"selected", PANEL})},
       {"-bordercolor", tk::list({"selected", PANEL})}});

  // Buttons show the keyboard focus as a ring in the accent colour: their 2-pixel border
  // (outer line, then light and dark lines) turns ACCENT. clam draws that border only for a
  // relief other than flat, so the relief stays "raised" (its lines are coloured like the face
  // when there is no focus). A disabled button never looks active or focused, so "disabled"
  // comes first in every map.
  configure(ip, "TButton",
            {"-background", RAISED, "-foreground", TEXT, "-bordercolor", LINE, "-lightcolor",
             RAISED, "-darkcolor", RAISED, "-focusthickness", 0, "-padding", pad(11, 5),
             "-borderwidth", px(2), "-relief", "raised"});
  map(ip, "TButton",
      {{"-background", tk::list({"disabled", PANEL, "active", HOVER})},
       {"-foreground", tk::list({"disabled", DIM})},
       {"-bordercolor", tk::list({"disabled", LINE, "focus", ACCENT, "active", ACCENT})},
       {"-lightcolor", tk::list({"disabled", PANEL, "focus", ACCENT, "active", HOVER})},
       {"-darkcolor", tk::list({"disabled", PANEL, "focus", ACCENT, "active", HOVER})}});
  // The main button is accent-coloured already: its focus ring is an accent line with a line
  // of the footer's colour inside it.
  configure(ip, "Accent.TButton",
            {"-background", ACCENT, "-foreground", "white", "-bordercolor", ACCENT, "-lightcolor",
             ACCENT, "-darkcolor", ACCENT, "-font", f.bold, "-padding", pad(27, 11)});
  map(ip, "Accent.TButton",
      {{"-background", tk::list({"disabled", ACCENT_OFF_BG, "active", ACCENT_HI})},
       {"-foreground", tk::list({"disabled", ACCENT_OFF_FG})},
       {"-bordercolor",
        tk::list({"disabled", ACCENT_OFF_BG, "focus", ACCENT, "active", ACCENT_HI})},
       {"-lightcolor", tk::list({"disabled", ACCENT_OFF_BG, "focus", BG, "active", ACCENT_HI})},
       {"-darkcolor", tk::list({"disabled", ACCENT_OFF_BG, "focus", BG, "active", ACCENT_HI})}});
  configure(ip, "Chip.TButton", {"-padding", pad(10, 4), "-font", f.small});
}

// Entry fields, drop-downs, spin boxes, radio and check buttons, segmented choices.
void style_fields(tk::Interp& ip) {
  for (const char* s : {"TEntry", "TSpinbox", "TCombobox"}) {
    configure(ip, s,
              {"-fieldbackground",  FIELD,  "-foreground",       TEXT,   "-bordercolor", LINE,
               "-lightcolor",       LINE,   "-darkcolor",        LINE,   "-insertcolor", TEXT,
               "-padding",          px(5),  "-arrowcolor",       SUB,    "-background",  RAISED,
               "-selectbackground", ACCENT, "-selectforeground", "white"});
    map(ip, s,
        {{"-fieldbackground", tk::list({"disabled", PANEL, "readonly", FIELD})},
         {"-foreground", tk::list({"disabled", DIM})},
         {"-bordercolor", tk::list({"focus", ACCENT})},
         {"-lightcolor", tk::list({"focus", ACCENT})},
         {"-darkcolor", tk::list({"focus", ACCENT})},
         {"-selectbackground", tk::list({"readonly", FIELD, "!focus", ACCENT})},
         {"-selectforeground", tk::list({"readonly", TEXT})},
         {"-arrowcolor", tk::list({"disabled", DIM})},
         {"-background", tk::list({"disabled", PANEL, "active", HOVER})}});
  }
  configure(ip, "TCombobox", {"-background", RAISED});

  for (const char* s : {"TRadiobutton", "TCheckbutton"}) {
    configure(ip, s,
              {"-background", PANEL, "-foreground", TEXT, "-indicatorcolor", FIELD,
               "-indicatorbackground", FIELD, "-padding", pad(0, 3)});
    map(ip, s,
        {{"-indicatorcolor", tk::list({"disabled", PANEL, "selected", ACCENT})},
         {"-indicatorbackground", tk::list({"disabled", PANEL, "selected", ACCENT})},
         {"-foreground", tk::list({"disabled", DIM})},
         {"-background", tk::list({"active", PANEL})}});
  }

  // Segments: a border as wide as the buttons' carries the focus ring (an accent line with a
  // panel-coloured line inside on the selected, accent-coloured segment). A disabled segment
  // never looks active; a disabled selected one keeps a dimmed accent so it reads as chosen.
  configure(ip, "Seg.Toolbutton",
            {"-background",     RAISED,   "-foreground",  SUB,    "-padding",    pad(10, 5),
             "-relief",         "raised", "-borderwidth", px(2),  "-anchor",     "center",
             "-focusthickness", 0,        "-bordercolor", RAISED, "-lightcolor", RAISED,
             "-darkcolor",      RAISED});
  const Obj sel_off = tk::list({"selected", "disabled"});
  const Obj sel_focus = tk::list({"selected", "focus"});
  map(ip, "Seg.Toolbutton",
      {{"-background",
        tk::list({sel_off, ACCENT_OFF_BG, "disabled", PANEL, "selected", ACCENT, "active", HOVER})},
       {"-foreground", tk::list({sel_off, ACCENT_OFF_FG, "disabled", DIM, "selected", "white"})},
       {"-bordercolor", tk::list({sel_off, ACCENT_OFF_BG, "disabled", PANEL, "focus", ACCENT,
                                  "selected", ACCENT, "active", HOVER})},
       {"-lightcolor", tk::list({sel_off, ACCENT_OFF_BG, "disabled", PANEL, sel_focus, PANEL,
                                 "focus", ACCENT, "selected", ACCENT, "active", HOVER})},
       {"-darkcolor", tk::list({sel_off, ACCENT_OFF_BG, "disabled", PANEL, sel_focus, PANEL,
                                "focus", ACCENT, "selected", ACCENT, "active", HOVER})},
       {"-relief", tk::list({"selected", "raised", "pressed", "raised"})}});

  // The menu buttons of Tk's own file dialogs (the folder field, the file type).
  configure(
      ip, "TMenubutton",
      {"-background", RAISED, "-foreground", TEXT, "-bordercolor", LINE, "-lightcolor", RAISED,
       "-darkcolor", RAISED, "-arrowcolor", SUB, "-padding", pad(8, 4), "-relief", "flat"});
  map(ip, "TMenubutton",
      {{"-background", tk::list({"disabled", PANEL, "pressed", HOVER, "active", HOVER})},
       {"-foreground", tk::list({"disabled", DIM})},
       {"-bordercolor", tk::list({"focus", ACCENT, "active", ACCENT})},
       {"-lightcolor", tk::list({"active", HOVER})},
       {"-darkcolor", tk::list({"active", HOVER})},
       {"-arrowcolor", tk::list({"disabled", DIM, "active", TEXT})}});
}

// Progress bar, separator, scroll bar and lists.
void style_bars(tk::Interp& ip) {
  configure(ip, "Horizontal.TProgressbar",
            {"-background", ACCENT, "-troughcolor", LINE, "-bordercolor", BG, "-lightcolor", ACCENT,
             "-darkcolor", ACCENT, "-thickness", px(8)});
  configure(ip, "TSeparator", {"-background", LINE});
  configure(ip, "Vertical.TScrollbar",
            {"-background", RAISED, "-troughcolor", PANEL, "-bordercolor", PANEL, "-lightcolor",
             RAISED, "-darkcolor", RAISED, "-arrowcolor", SUB, "-gripcount", 0});
  map(ip, "Vertical.TScrollbar", {{"-background", tk::list({"active", HOVER})}});
  configure(ip, "Treeview", {"-background", FIELD, "-fieldbackground", FIELD, "-foreground", TEXT});
  map(ip, "Treeview",
      {{"-background", tk::list({"selected", ACCENT})},
       {"-foreground", tk::list({"selected", "white"})}});
}

// Tk's file and folder dialogs list their files on a canvas drawn white with black text, and
// paint a selection's text black again when it moves. A mixin on Tk's icon list repaints both
// in the palette after Tk has drawn.
void style_file_dialogs(tk::Interp& ip) {
  ip.try_call({"auto_load", "::tk::IconList"});
  std::string is_class;
  if (!ip.try_call({"info", "object", "isa", "class", "::tk::IconList"}, &is_class) ||
      is_class != "1")
    return;
  const std::string body_create =
      "next\n"
      "variable canvas\n"
      "variable fill\n"
      "$canvas configure -background " +
      std::string(FIELD) +
      "\n"
      "set fill " +
      TEXT + "\n";
  const std::string body_select =
      "next\n"
      "variable canvas\n"
      "foreach t [$canvas find withtag text] {\n"
      "  if {\"selectionText\" ni [$canvas gettags $t]} {\n"
      "    $canvas itemconfigure $t -fill " +
      std::string(TEXT) +
      "\n"
      "  }\n"
      "}\n";
  ip.call({"namespace", "eval", "::vk", ""});
  ip.try_call({"oo::class", "create", "::vk::DarkIconList"});
  ip.call({"oo::define", "::vk::DarkIconList", "method", "Create", "", body_create});
  ip.call({"oo::define", "::vk::DarkIconList", "method", "DrawSelection", "", body_select});
  ip.call({"oo::define", "::tk::IconList", "mixin", "::vk::DarkIconList"});
}

}  // namespace

int scaled_px(int design, double scale) { return static_cast<int>(std::lround(design * scale)); }

double pixel_scale(tk::Interp& ip) {
  if (!ip.exists("::vk::scale")) return 1.0;
  return std::strtod(ip.get("::vk::scale").c_str(), nullptr);
}

Fonts apply_theme(tk::Interp& ip, int scale) {
  g_scale = font_scale(ip);
  ip.call({"namespace", "eval", "::vk", ""});
  ip.set("::vk::scale", g_scale);
  scrolling::install(ip);
  const Fonts f = choose_fonts(ip, scale);
  set_options(ip, f);
  style_root_and_labels(ip, f);
  style_tabs_and_buttons(ip, f);
  style_fields(ip);
  style_bars(ip);
  style_file_dialogs(ip);
  install_japanese_dialog_texts(ip);
  return f;
}

void install_japanese_dialog_texts(tk::Interp& ip) {
  // Tk 8.6 has no Japanese catalogue for its dialogs.
  ip.call({"package", "require", "msgcat"});
  ip.call({"::msgcat::mclocale", "ja"});
  const std::pair<const char*, const char*> texts[] = {
      {"&Yes", "はい(&Y)"},
      {"&No", "いいえ(&N)"},
      {"&OK", "OK"},
      {"OK", "OK"},
      {"&Cancel", "キャンセル"},
      {"Cancel", "キャンセル"},
      {"&Abort", "中止(&A)"},
      {"&Retry", "再試行(&R)"},
      {"&Ignore", "無視(&I)"},
      {"Error", "エラー"},
      {"Warning", "注意"},
      {"Info", "お知らせ"},
      {"Question", "確認"},
      {"&Directory:", "フォルダ(&D):"},
      {"Directory:", "フォルダ:"},
      {"File &name:", "ファイル名(&N):"},
      {"&File name:", "ファイル名(&F):"},
      {"Files of type:", "ファイルの種類:"},
      {"Files of &type:", "ファイルの種類(&T):"},
      {"&Open", "開く(&O)"},
      {"&Save", "保存(&S)"},
      {"Choose Directory", "フォルダを選ぶ"},
      {"Open", "開く"},
      {"Save As", "名前を付けて保存"},
      {"Show &Hidden Files and Directories", "隠しファイルを表示(&H)"},
      {"Show &Hidden Directories", "隠しフォルダを表示(&H)"},
      {"&Selection:", "選択(&S):"},
      {"Selection:", "選択:"},
      {"Filter", "フィルタ"},
      {"Fi&lter", "フィルタ(&L)"},
      {"&Filter", "フィルタ(&F)"},
      {"Directory \"%1$s\" does not exist.", "フォルダ「%1$s」はありません。"},
      {"File \"%1$s\" already exists.\nDo you want to overwrite it?",
       "ファイル「%1$s」はすでにあります。\n上書きしますか？"},
      {"All Files", "すべてのファイル"},
  };
  for (const auto& [en, ja] : texts)
    ip.call({"namespace", "eval", "::tk", tk::list({"::msgcat::mcset", "ja", en, ja})});
}

}  // namespace gui
