#include "gui/theme.h"

#include <initializer_list>
#include <vector>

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

Obj pad(int a, int b) { return tk::list({a, b}); }
Obj pad(int a, int b, int c, int d) { return tk::list({a, b, c, d}); }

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
             "-bordercolor", BG, "-lightcolor", BG, "-darkcolor", BG});
  map(ip, "TNotebook.Tab",
      {{"-background", tk::list({"selected", PANEL})},
       {"-foreground", tk::list({"selected", TEXT})},
       {"-padding", tk::list({"selected", pad(17, 11)})},
       {"-expand", tk::list({"selected", pad(0, 0, 0, 0)})},
       {"-lightcolor", tk::list({"selected", PANEL})},
       {"-bordercolor", tk::list({"selected", PANEL})}});

  configure(
      ip, "TButton",
      {"-background", RAISED, "-foreground", TEXT, "-bordercolor", LINE, "-lightcolor", RAISED,
       "-darkcolor", RAISED, "-focusthickness", 0, "-padding", pad(12, 6), "-relief", "flat"});
  map(ip, "TButton",
      {{"-background", tk::list({"active", HOVER, "disabled", PANEL})},
       {"-foreground", tk::list({"disabled", DIM})},
       {"-bordercolor", tk::list({"active", ACCENT})},
       {"-lightcolor", tk::list({"active", HOVER, "disabled", PANEL})},
       {"-darkcolor", tk::list({"active", HOVER, "disabled", PANEL})}});
  configure(ip, "Accent.TButton",
            {"-background", ACCENT, "-foreground", "white", "-bordercolor", ACCENT, "-lightcolor",
             ACCENT, "-darkcolor", ACCENT, "-font", f.bold, "-padding", pad(28, 12)});
  map(ip, "Accent.TButton",
      {{"-background", tk::list({"active", ACCENT_HI, "disabled", ACCENT_OFF_BG})},
       {"-foreground", tk::list({"disabled", ACCENT_OFF_FG})},
       {"-bordercolor", tk::list({"active", ACCENT_HI, "disabled", ACCENT_OFF_BG})},
       {"-lightcolor", tk::list({"active", ACCENT_HI, "disabled", ACCENT_OFF_BG})},
       {"-darkcolor", tk::list({"active", ACCENT_HI, "disabled", ACCENT_OFF_BG})}});
  configure(ip, "Chip.TButton", {"-padding", pad(10, 4), "-font", f.small});
}

// Entry fields, drop-downs, spin boxes, radio and check buttons, segmented choices.
void style_fields(tk::Interp& ip) {
  for (const char* s : {"TEntry", "TSpinbox", "TCombobox"}) {
    configure(ip, s,
              {"-fieldbackground",  FIELD,  "-foreground",       TEXT,   "-bordercolor", LINE,
               "-lightcolor",       LINE,   "-darkcolor",        LINE,   "-insertcolor", TEXT,
               "-padding",          5,      "-arrowcolor",       SUB,    "-background",  RAISED,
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
         {"-background", tk::list({"active", HOVER, "disabled", PANEL})}});
  }
  configure(ip, "TCombobox", {"-background", RAISED});

  for (const char* s : {"TRadiobutton", "TCheckbutton"}) {
    configure(ip, s,
              {"-background", PANEL, "-foreground", TEXT, "-indicatorcolor", FIELD,
               "-indicatorbackground", FIELD, "-padding", pad(0, 3)});
    map(ip, s,
        {{"-indicatorcolor", tk::list({"selected", ACCENT, "disabled", PANEL})},
         {"-indicatorbackground", tk::list({"selected", ACCENT, "disabled", PANEL})},
         {"-foreground", tk::list({"disabled", DIM})},
         {"-background", tk::list({"active", PANEL})}});
  }

  configure(ip, "Seg.Toolbutton",
            {"-background",     RAISED, "-foreground",  SUB,    "-padding",    pad(12, 7),
             "-relief",         "flat", "-borderwidth", 0,      "-anchor",     "center",
             "-focusthickness", 0,      "-bordercolor", RAISED, "-lightcolor", RAISED,
             "-darkcolor",      RAISED});
  map(ip, "Seg.Toolbutton",
      {{"-background", tk::list({"selected", ACCENT, "active", HOVER, "disabled", PANEL})},
       {"-foreground", tk::list({"selected", "white", "disabled", DIM})},
       {"-bordercolor", tk::list({"selected", ACCENT, "active", HOVER, "disabled", PANEL})},
       {"-lightcolor", tk::list({"selected", ACCENT, "active", HOVER, "disabled", PANEL})},
       {"-darkcolor", tk::list({"selected", ACCENT, "active", HOVER, "disabled", PANEL})},
       {"-relief", tk::list({"selected", "flat", "pressed", "flat"})}});
}

// Progress bar, separator, scroll bar and lists.
void style_bars(tk::Interp& ip) {
  configure(ip, "Horizontal.TProgressbar",
            {"-background", ACCENT, "-troughcolor", LINE, "-bordercolor", BG, "-lightcolor", ACCENT,
             "-darkcolor", ACCENT, "-thickness", 8});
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

}  // namespace

Fonts apply_theme(tk::Interp& ip, int scale) {
  scrolling::install(ip);
  const Fonts f = choose_fonts(ip, scale);
  set_options(ip, f);
  style_root_and_labels(ip, f);
  style_tabs_and_buttons(ip, f);
  style_fields(ip);
  style_bars(ip);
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
