// The control kit every tab is built from.
#include "gui/kit.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "form/settings.h"

namespace gui {

using tk::Obj;

std::string Kit::child(const std::string& parent) {
  return (parent == "." ? std::string() : parent) + ".w" + std::to_string(++next_id_);
}

namespace {

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

int Kit::px(int design) const { return scaled_px(design, scale); }

Obj Kit::scaled(const Obj& value) const {
  if (scale == 1.0) return value;
  std::vector<Obj> out;
  for (const std::string& word : ip.call_list({"lrange", value, 0, "end"})) {
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0') return value;  // not a list of whole pixels: as given
    out.emplace_back(px(static_cast<int>(n)));
  }
  return out.size() == 1 ? out[0] : tk::list(out);
}

// Options in design pixels become screen pixels: a label's wrap length, a themed frame's
// padding, a plain frame's or canvas's size, the gaps of pack.
std::vector<Obj> Kit::scaled_options(const char* type, std::initializer_list<Obj> options) const {
  std::vector<Obj> w(options);
  const bool sized = one_of(type, {"frame", "canvas"});
  for (size_t i = 0; i + 1 < w.size(); i += 2) {
    const std::string opt = w[i].str();
    if (one_of(opt, {"-wraplength", "-padding", "-padx", "-pady", "-ipadx", "-ipady"}) ||
        (sized && one_of(opt, {"-width", "-height"})))
      w[i + 1] = scaled(w[i + 1]);
  }
  return w;
}

std::string Kit::make(const char* type, const std::string& parent,
                      std::initializer_list<Obj> options) {
  const std::string path = child(parent);
  std::vector<Obj> w = {type, path};
  const std::vector<Obj> o = scaled_options(type, options);
  w.insert(w.end(), o.begin(), o.end());
  ip.call(w);
  if (std::string_view(type) == "ttk::label")
    for (size_t i = 0; i + 1 < o.size(); i += 2)
      if (o[i].str() == "-wraplength") {
        wrap_widths_[path] = std::atoi(o[i + 1].str().c_str());
        rewrap(path);
      }
  return path;
}

namespace {

// Whether Tk's own layout of text at a wrap width breaks it badly. Always bad: a line holding
// one character alone (closing punctuation does not count as a second one). When `strict`, also
// bad: a line starting with closing punctuation, a small kana or a long-vowel mark, and a break
// between a kanji and the kana that follows it (「出 / ます」), which splits a word. The layout
// is read off a canvas text item, which lays out with the same code as a label.
constexpr const char* BAD_WRAP_PROC = R"tcl(
proc ::gui_bad_wrap {font width text strict} {
  set c .__wrap_probe
  if {![winfo exists $c]} { canvas $c }
  $c delete all
  set t [$c create text 0 0 -anchor nw -font $font -width $width -text $text]
  set line [font metrics $font -linespace]
  set bottom [lindex [$c bbox $t] 3]
  set starts {}
  for {set y [expr {$line / 2}]} {$y < $bottom} {incr y $line} {
    set i [$c index $t @0,$y]
    if {![llength $starts] || $i > [lindex $starts end]} { lappend starts $i }
  }
  lappend starts [string length $text]
  foreach a [lrange $starts 0 end-1] b [lrange $starts 1 end] {
    set piece [string range $text $a [expr {$b - 1}]]
    set whole [expr {($a == 0 || [string index $text $a-1] eq "
") &&
                     ($b >= [string length $text] || [string index $piece end] eq "
")}]
    regsub -all {[\s。、，．」』）)!！?？…]} $piece {} core
    if {!$whole && [string length $core] == 1} { return 1 }
    if {$strict && $a > 0 && [string index $text $a-1] ne "
"} {
      set first [string index $text $a]
      set before [string index $text $a-1]
      if {[regexp {[、。，．」』）)!！?？…ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョ]} $first]} { return 1 }
      if {[regexp {[\u4e00-\u9fff]} $before] && [regexp {[\u3041-\u309f]} $first]} { return 1 }
    }
  }
  return 0
}
)tcl";

}  // namespace

int wrap_width(tk::Interp& ip, const std::string& font, int widest, const std::string& text) {
  if (text.empty() || widest <= 0) return widest;
  if (ip.call({"info", "procs", "::gui_bad_wrap"}).empty()) ip.eval(BAD_WRAP_PROC);
  // Tk wraps greedily: the width is narrowed step by step (down to 60 %) until the layout is
  // good, first by every rule, then by the lone character alone.
  const int step = std::max(2, widest / 50);
  for (const int strict : {1, 0})
    for (int w = widest; w >= widest * 3 / 5; w -= step)
      if (ip.call({"::gui_bad_wrap", font, w, text, strict}) == "0") return w;
  return widest;
}

void Kit::rewrap(const std::string& label) {
  const auto it = wrap_widths_.find(label);
  if (it == wrap_widths_.end()) return;
  const int widest = it->second;
  const std::string text = ip.call({label, "cget", "-text"});
  std::string font = ip.call({label, "cget", "-font"});
  if (font.empty()) {
    std::string style = ip.call({label, "cget", "-style"});
    if (style.empty()) style = "TLabel";
    font = ip.call({"ttk::style", "lookup", style, "-font"});
  }
  if (font.empty()) font = "TkDefaultFont";
  ip.call({label, "configure", "-wraplength", wrap_width(ip, font, widest, text)});
}

std::string message_box(tk::Interp& ip, std::initializer_list<Obj> options) {
  std::vector<Obj> words = {"tk_messageBox"};
  std::string message;
  for (auto it = options.begin(); it != options.end(); ++it) {
    words.push_back(*it);
    if (it->str() == "-message" && it + 1 != options.end()) message = (it + 1)->str();
  }
  // Tk's message box wraps its text at three inches, in the labels' font (the theme's, over
  // the caption font Tk suggests): that width, narrowed by the labels' rule, goes to the box
  // through the option database it reads.
  std::string font = ip.call({"ttk::style", "lookup", "TLabel", "-font"});
  if (font.empty()) font = "TkDefaultFont";
  const int widest = std::atoi(ip.call({"winfo", "pixels", ".", "3i"}).c_str());
  ip.call({"option", "add", "*Dialog.msg.wrapLength", wrap_width(ip, font, widest, message)});
  return ip.call(words);
}

void Kit::pack(const std::string& path, std::initializer_list<Obj> options) {
  std::vector<Obj> w = {"pack", path};
  const std::vector<Obj> o = scaled_options("pack", options);
  w.insert(w.end(), o.begin(), o.end());
  ip.call(w);
}

std::string Kit::cmd(std::function<void()> fn) {
  return ip.callback([fn = std::move(fn)](const tk::Args&) { fn(); });
}

void Kit::set_label(const std::string& w, const std::string& text, const char* style) {
  if (style)
    ip.call({w, "configure", "-text", text, "-style", style});
  else
    ip.call({w, "configure", "-text", text});
  rewrap(w);
}

std::string Kit::sec(const std::string& parent, const std::string& text) {
  const std::string l = make("ttk::label", parent, {"-text", text, "-style", "Section.TLabel"});
  pack(l, {"-anchor", "w", "-pady", gap(11, 4)});
  return l;
}

std::string Kit::row(const std::string& parent, int indent) {
  const std::string r = make("ttk::frame", parent, {"-style", "Panel.TFrame"});
  pack(r, {"-fill", "x", "-pady", 3, "-padx", gap(indent, 0)});
  return r;
}

std::string Kit::hint(const std::string& parent, const std::string& text, int indent) {
  const std::string l =
      make("ttk::label", parent,
           {"-text", text, "-style", "Sub.TLabel", "-wraplength", 430, "-justify", "left"});
  pack(l, {"-anchor", "w", "-padx", gap(indent, 0), "-pady", gap(0, 2)});
  return l;
}

std::string Kit::spin(const std::string& parent, const std::string& variable, double low,
                      double high, double step, int width) {
  return make("ttk::spinbox", parent,
              {"-textvariable", variable, "-from", low, "-to", high, "-increment", step, "-width",
               width, "-wrap", 0});
}

std::string Kit::seg(const std::string& parent, const std::string& text,
                     const std::string& variable, const std::string& value,
                     std::function<void()> command, int width, std::pair<int, int> gaps) {
  const std::string b =
      make("ttk::radiobutton", parent,
           {"-text", text, "-variable", variable, "-value", value, "-style", "Seg.Toolbutton"});
  if (width > 0) ip.call({b, "configure", "-width", width});
  if (command) ip.call({b, "configure", "-command", cmd(std::move(command))});
  pack(b, {"-side", "left", "-padx", gap(gaps.first, gaps.second)});
  return b;
}

std::string Kit::switch_row(const std::string& parent, const std::string& variable,
                            const std::string& text, std::function<void()> command) {
  const std::string r = row(parent);
  const std::string knob = child(r);
  controls.add_toggle(std::make_unique<Toggle>(ip, knob, variable, command));
  pack(knob, {"-side", "left"});
  const std::string label = make("ttk::label", r, {"-text", "  " + text});
  pack(label, {"-side", "left"});
  // The text flips the switch too, even while the row is disabled.
  ip.call({"bind", label, "<Button-1>", cmd([this, variable, command] {
             ip.set(variable, form::parse_bool(ip.get(variable)).value_or(false) ? 0 : 1);
             if (command) command();
           })});
  return r;
}

std::string Kit::picker(const std::string& parent, const std::string& variable,
                        std::function<void()> browse) {
  const std::string r = row(parent);
  const std::string entry = make("ttk::entry", r, {"-textvariable", variable});
  pack(entry, {"-side", "left", "-fill", "x", "-expand", 1, "-padx", gap(0, 6)});
  const std::string button =
      make("ttk::button", r, {"-text", "選ぶ…", "-command", cmd(std::move(browse))});
  pack(button, {"-side", "left"});
  pack(make("ttk::button", r,
            {"-text", "外す", "-command", cmd([this, variable] { ip.set(variable, ""); })}),
       {"-side", "left", "-padx", gap(6, 0)});
  return button;
}

Obj file_types(std::initializer_list<std::pair<const char*, std::vector<std::string>>> rows) {
  std::vector<Obj> out;
  for (const auto& [name, patterns] : rows) out.push_back(tk::list({name, tk::list_of(patterns)}));
  return tk::list(out);
}

const std::vector<std::string> AUDIO_PATTERNS = {"*.mp3", "*.wav",  "*.m4a",
                                                 "*.aac", "*.flac", "*.ogg"};

void ask_path(tk::Interp& ip, const std::string& variable, const std::vector<Obj>& words) {
  const std::string path = ip.call(words);
  if (!path.empty()) ip.set(variable, path);
}

}  // namespace gui
