#include "gui/keyboard.h"

#include <string>
#include <vector>

#include "gui/tk/tk.h"

namespace gui {

namespace {

// Scrolls the settings panel holding `w` (a frame shown by a canvas window item) so that w is
// in view with a little room around it; does nothing outside such a panel.
constexpr const char* SEE_FOCUS_PROC = R"tcl(
proc ::gui_see_focus {w} {
  if {![winfo exists $w] || [winfo toplevel $w] ne "."} return
  set inner $w
  while {[set canvas [winfo parent $inner]] ne ""} {
    if {[winfo class $canvas] eq "Canvas"} break
    set inner $canvas
  }
  if {$canvas eq "" || $inner eq $w} return
  set region [$canvas cget -scrollregion]
  if {[llength $region] != 4} return
  set total [expr {[lindex $region 3] - [lindex $region 1]}]
  set view [winfo height $canvas]
  if {$total <= $view || $total <= 0} return
  set room [winfo pixels $canvas 8p]
  set top [expr {[winfo rooty $w] - [winfo rooty $inner] - $room}]
  set bottom [expr {[winfo rooty $w] - [winfo rooty $inner] + [winfo height $w] + $room}]
  set shown [$canvas canvasy 0]
  if {$top < $shown} {
    $canvas yview moveto [expr {double(max(0, $top)) / $total}]
  } elseif {$bottom > $shown + $view} {
    $canvas yview moveto [expr {double(min($total, $bottom) - $view) / $total}]
  }
}
)tcl";

// Ctrl+Tab and Ctrl+Shift+Tab: the next or the previous tab of the notebook holding the focus,
// else of the main notebook.
constexpr const char* CYCLE_TAB_PROC = R"tcl(
proc ::gui_cycle_tab {w step main} {
  set nb $w
  while {$nb ne "" && [winfo class $nb] ne "TNotebook"} { set nb [winfo parent $nb] }
  if {$nb eq ""} { set nb $main }
  if {![winfo exists $nb]} return
  ttk::notebook::CycleTab $nb $step
}
)tcl";

}  // namespace

void install_keyboard(tk::Interp& ip) {
  // Themed buttons, check buttons and segments (radio buttons) invoke on Space only.
  for (const char* cls : {"TButton", "TCheckbutton", "TRadiobutton"}) {
    ip.call({"bind", cls, "<Key-Return>", "ttk::button::activate %W"});
    ip.call({"bind", cls, "<Key-KP_Enter>", "ttk::button::activate %W"});
  }
  // A card text has no use for tab characters: Tab moves on as everywhere else.
  ip.call({"bind", "Text", "<Tab>", "focus [tk_focusNext %W]; break"});
  ip.call({"bind", "Text", "<<PrevWindow>>", "focus [tk_focusPrev %W]; break"});
  // Ctrl+A selects the whole number or text of a field, as in other programs.
  for (const char* cls : {"TSpinbox", "TEntry"})
    for (const char* ev : {"<Control-Key-a>", "<Control-Key-A>"})
      ip.call({"bind", cls, ev, "%W selection range 0 end; %W icursor end; break"});
  // A control that gets the focus (Tab) is scrolled into view in its settings panel.
  ip.eval(SEE_FOCUS_PROC);
  ip.call({"bind", "all", "<FocusIn>", "+::gui_see_focus %W"});
}

void install_tab_switching(tk::Interp& ip, const std::string& main_notebook) {
  ip.eval(CYCLE_TAB_PROC);
  // The text field's own Ctrl+Tab (focus to the next widget) gives way to it.
  for (const char* ev : {"<Control-Tab>", "<Control-Shift-Tab>"}) ip.call({"bind", "Text", ev, ""});
  // As virtual events: Tk's own <<NextWindow>> (Tab) would otherwise take Ctrl+Tab for itself.
  // On X11 Shift+Tab arrives as ISO_Left_Tab.
  ip.call({"event", "add", "<<GuiNextTab>>", "<Control-Key-Tab>"});
  ip.call({"event", "add", "<<GuiPrevTab>>", "<Control-Shift-Key-Tab>",
           "<Control-Key-ISO_Left_Tab>", "<Control-Shift-Key-ISO_Left_Tab>"});
  // The text field's class binds Tab (to leave it), which would take Ctrl+Tab first.
  for (const char* tag : {"all", "Text"}) {
    ip.call({"bind", tag, "<<GuiNextTab>>", "::gui_cycle_tab %W 1 " + main_notebook + "; break"});
    ip.call({"bind", tag, "<<GuiPrevTab>>", "::gui_cycle_tab %W -1 " + main_notebook + "; break"});
  }
}

void order_tab_traversal(tk::Interp& ip, const std::string& top) {
  const std::vector<std::string> slaves = ip.call_list({"pack", "slaves", top});
  std::vector<std::string> near, far;  // packed from the top or left edge; from the other
  for (const std::string& s : slaves) {
    const std::string side = ip.call({"dict", "get", ip.call({"pack", "info", s}), "-side"});
    (side == "right" || side == "bottom" ? far : near).push_back(s);
  }
  for (const std::string& s : near) ip.call({"raise", s});
  for (auto it = far.rbegin(); it != far.rend(); ++it) ip.call({"raise", *it});
  for (const std::string& child : ip.call_list({"winfo", "children", top}))
    order_tab_traversal(ip, child);
}

}  // namespace gui
