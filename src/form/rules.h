#pragma once
/// The enabling rules of the form: which parts of the window are enabled, disabled, shown or
/// hidden for a given form. Data in, data out; the window applies the result to its widgets.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "form/form.h"

namespace form {

enum class WidgetState { Enabled, Disabled, Shown, Hidden };

/// The parts of the window the rules act on. The window names each of these widgets once, by
/// this value; nothing addresses them by a text.
enum class Widget {
  FolderBox,       ///< the image folder's entry, browse button and result line
  PdfBox,          ///< the PDF's entry, browse button and result line
  CountSpin,       ///< the number of pages to use
  CountBox,        ///< how a counted choice starts (run from a page or random)
  StartPageSpin,   ///< the first page of a counted run
  RandomBox,       ///< the random choice's options
  VoiceTab,        ///< the narration tab
  VoiceVolumeRow,  ///< the narration's volume row
  DoorRow,         ///< the row that puts door pages into a narrated video
  SecondsRow,      ///< the row of the seconds per page
  TotalRow,        ///< the row of the whole length
  SecondsSpin,     ///< the seconds per page
  TotalSpin,       ///< the whole length
  FlipBox,         ///< the page turn's options
  SfxBox,          ///< the page-turn sound
  PhoneBox,        ///< the phone frame's options
  IntroBox,        ///< the title card's options
  OutroBox,        ///< the closing card's options
  IntroTextBox,    ///< the title card's text and QR code
  IntroFileBox,    ///< the title card's image or video file
  OutroTextBox,    ///< the closing card's text and QR code
  OutroFileBox,    ///< the closing card's image or video file
  FontBox,         ///< how text cards look
  CardSizeSpin,    ///< the card text's size in the manual size mode
  VerticalButton,  ///< the vertical writing choice
  PositionSlider,  ///< the preview's position in the turn
  PlayButton,      ///< the preview's play button
};
/// Every widget the rules name, in the order above.
inline constexpr Widget WIDGETS[] = {
    Widget::FolderBox,      Widget::PdfBox,         Widget::CountSpin,    Widget::CountBox,
    Widget::StartPageSpin,  Widget::RandomBox,      Widget::VoiceTab,     Widget::VoiceVolumeRow,
    Widget::DoorRow,        Widget::SecondsRow,     Widget::TotalRow,     Widget::SecondsSpin,
    Widget::TotalSpin,      Widget::FlipBox,        Widget::SfxBox,       Widget::PhoneBox,
    Widget::IntroBox,       Widget::OutroBox,       Widget::IntroTextBox, Widget::IntroFileBox,
    Widget::OutroTextBox,   Widget::OutroFileBox,   Widget::FontBox,      Widget::CardSizeSpin,
    Widget::VerticalButton, Widget::PositionSlider, Widget::PlayButton};
/// The widget's name in messages ("FolderBox").
const char* widget_name(Widget w);

/// One rule's effect on one widget. Enabling or disabling applies to the widget and everything
/// inside it.
struct Rule {
  int step;  ///< 1 to 21
  Widget widget;
  WidgetState state;
  bool operator==(const Rule&) const = default;
};

/// The rules in their order; a later rule overrides an earlier one for the widget it names.
std::vector<Rule> sync(const Form& f);
/// Narration takes part: the advanced tab is on and a timeline path is set.
bool narration_active(const Form& f);
/// Whether the value of a form key is in use: false when the rules disable the field that holds
/// it (the page count while all pages are chosen, the seconds of a card that is off, ...). A
/// value not in use neither warns nor stops a build.
bool field_in_use(const Form& f, std::string_view key);
/// What the widgets end up as once every rule has run in order.
std::map<Widget, WidgetState> final_states(const std::vector<Rule>& rules);

}  // namespace form
