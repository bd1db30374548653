#pragma once
/// The window with the keyboard alone: Return acts like Space on buttons and segments, Tab
/// leaves a multi-line text field instead of typing a tab, Tab visits the controls in the
/// order they are seen (top to bottom, left to right) and scrolls the one it reaches into view,
/// Ctrl+Tab and Ctrl+Shift+Tab switch tabs, Ctrl+A selects a field's whole text. Tk thread only.
#include <string>

namespace tk {
class Interp;
}

namespace gui {

/// Class bindings for the keys; once per interpreter, before the window is built.
void install_keyboard(tk::Interp& ip);

/// Ctrl+Tab / Ctrl+Shift+Tab anywhere in the window: the next / previous tab of the notebook
/// holding the focus, else of `main_notebook`. Once, when that notebook exists.
void install_tab_switching(tk::Interp& ip, const std::string& main_notebook);

/// Makes Tab go through the widgets under `top` in the order they are packed on screen: Tk
/// visits siblings in stacking order, which is their creation order, while pack shows the
/// widgets packed on the right or at the bottom from the far edge inwards. Call once the
/// window is built; widgets placed later keep their creation place.
void order_tab_traversal(tk::Interp& ip, const std::string& top);

}  // namespace gui
