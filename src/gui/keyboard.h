#pragma once
/// The window with the keyboard alone: Return acts like Space on buttons and segments, Tab
/// leaves a multi-line text field instead of typing a tab, and Tab visits the controls in the
/// order they are seen (top to bottom, left to right). Tk thread only.
#include <string>

namespace tk {
class Interp;
}

namespace gui {

/// Class bindings for the keys; once per interpreter, before the window is built.
void install_keyboard(tk::Interp& ip);

/// Makes Tab go through the widgets under `top` in the order they are packed on screen: Tk
/// visits siblings in stacking order, which is their creation order, while pack shows the
/// widgets packed on the right or at the bottom from the far edge inwards. Call once the
/// window is built; widgets placed later keep their creation place.
void order_tab_traversal(tk::Interp& ip, const std::string& top);

}  // namespace gui
