#pragma once
/// The enabling rules of the form: which parts of the window are enabled, disabled, shown or
/// hidden for a given form. Data in, data out; the window applies the result to its widgets.
#include <map>
#include <string>
#include <vector>

#include "form/form.h"

namespace form {

enum class WidgetState { Enabled, Disabled, Shown, Hidden };

/// One rule's effect on one widget. Enabling or disabling applies to the widget and everything
/// inside it.
struct Rule {
  int step;            ///< 1 to 21
  const char* widget;  ///< the window's name for it (see WIDGETS)
  WidgetState state;
  bool operator==(const Rule&) const = default;
};

/// The names the rules use. "voice_tab" is the narration tab; "row_sec" and "row_total" the
/// rows of e_sec and e_total; "<card>_text_box" and "<card>_file_box" a card's text and file
/// boxes.
inline constexpr const char* WIDGETS[] = {
    "box_dir",        "box_pdf",        "e_count",   "box_count",      "e_start",
    "rnd_box",        "voice_tab",      "voice_box", "door_box",       "row_sec",
    "row_total",      "e_sec",          "e_total",   "flip_box",       "sfx_box",
    "phone_box",      "intro_box",      "outro_box", "intro_text_box", "intro_file_box",
    "outro_text_box", "outro_file_box", "font_box",  "e_csize",        "rb_vert",
    "sc_t",           "btn_play"};

/// The rules in their order; a later rule overrides an earlier one for the widget it names.
std::vector<Rule> sync(const Form& f);
/// Narration takes part: the advanced tab is on and a timeline path is set.
bool narration_active(const Form& f);
/// What the widgets end up as once every rule has run in order.
std::map<std::string, WidgetState> final_states(const std::vector<Rule>& rules);

}  // namespace form
