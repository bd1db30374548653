#include "gui/keyboard.h"

#include <vector>

#include "gui/tk/tk.h"

namespace gui {

void install_keyboard(tk::Interp& ip) {
  // Themed buttons, check buttons and segments (radio buttons) invoke on Space only.
  for (const char* cls : {"TButton", "TCheckbutton", "TRadiobutton"}) {
    ip.call({"bind", cls, "<Key-Return>", "ttk::button::activate %W"});
    ip.call({"bind", cls, "<Key-KP_Enter>", "ttk::button::activate %W"});
  }
  // A card text has no use for tab characters: Tab moves on as everywhere else.
  ip.call({"bind", "Text", "<Tab>", "focus [tk_focusNext %W]; break"});
  ip.call({"bind", "Text", "<<PrevWindow>>", "focus [tk_focusPrev %W]; break"});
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
