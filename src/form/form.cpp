/*
 * Turns the window's form into job options and reads its numeric texts on the way. A number's text
 * is trimmed and its digits made ASCII by ascii_digits, then checked by parse_int or parse_dec;
 * num checks the bounds and throws base::InputError naming the field, and read_number scales the
 * result by the NumberField row. collect reads each field through field_value, which finds the
 * Form member with find_field and, for a field the rules leave unused, falls back to a default
 * Form's text. fields() builds the key-to-member table once on first call.
 */
#include "form/form.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "base/error.h"
#include "base/text.h"
#include "form/rules.h"
#include "typeset/fonts.h"
#include "video/mode_text.h"

namespace form {

const std::string FONT_DEFAULT = typeset::default_font_label();

namespace {

// The trimmed text with its digits (full-width and the others base::digit_value reads) written
// as ASCII digits.
std::string ascii_digits(const std::string& text) {
  // Stripping first lets " 30 " read as 30; characters for which digit_value is negative stay as
  // they are, so letters still fail the parse later.
  std::u32string s = base::to_u32(base::strip(text));
  for (char32_t& c : s)
    if (const int d = base::digit_value(c); d >= 0) c = U'0' + static_cast<char32_t>(d);
  return base::to_utf8(s);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void not_a_number(const std::string& name) {
  throw base::InputError("「" + name + "」は数字で入力してください");
}

[[noreturn]] void out_of_range(const std::string& name, std::optional<double> lo,
                               std::optional<double> hi) {
  throw base::InputError("「" + name + "」は " + (lo ? bound_text(*lo) : "") + "〜" +
                         (hi ? bound_text(*hi) : "") + " の範囲で入力してください");
}

// [+-]?digits; nullopt when the text is not that. `overflow` is set when it does not fit.
std::optional<int64_t> parse_int(const std::string& s, bool& overflow) {
  overflow = false;
  size_t i = 0;
  bool neg = false;
  // A lone sign or an empty text has no digits and gives nullopt.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    const int d = s[i] - '0';
    // Tests before multiplying that v * 10 - d stays at or above INT64_MIN. With v =
    // -922337203685477580, digit 8 gives (MIN + 8) / 10 = -922337203685477580, so v becomes
    // INT64_MIN; digit 9 truncates to -922337203685477579, which v is below, so overflow is set.
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10) overflow = true;
    // Scanning continues after an overflow so that a later non-digit still gives nullopt rather
    // than an out-of-range message.
    if (!overflow) v = v * 10 - d;
  }
  if (overflow)
    return neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (!neg) {
    // "9223372036854775808" without a sign accumulates to exactly INT64_MIN, which has no positive
    // counterpart, so it is reported as overflow and clamped to INT64_MAX.
    if (v == std::numeric_limits<int64_t>::min()) {
      overflow = true;
      return std::numeric_limits<int64_t>::max();
    }
    v = -v;
  }
  return v;
}

// [+-]? (digits [. digits*] | . digits) ([eE] [+-]? digits)?; nullopt otherwise. Words such as
// "nan" and "inf" are not numbers a user types into a field.
std::optional<double> parse_dec(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // from_chars is given the text after the sign; the sign is put back from s[0] further down.
  const size_t mantissa = i;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // The count covers digits on both sides of the point, so "5." and ".5" pass and "." alone does
  // not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // "1e" or "1e+" has no exponent digits and is refused.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  // from_chars reads the exponent in full and gives ±inf or 0 with result_out_of_range.
  auto [end, ec] = std::from_chars(s.data() + mantissa, s.data() + s.size(), v);
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinite (outside every bound); too small is zero. The decimal
    // exponent of the first significant digit tells which.
    const size_t e = s.find_first_of("eE");
    long exp10 = 0;
    if (e != std::string::npos) {
      // The earlier check guarantees a character after e; a minus is left in place for from_chars
      // to read.
      const char* first = s.data() + e + 1 + (s[e + 1] == '+');
      if (std::from_chars(first, s.data() + s.size(), exp10).ec != std::errc())
        exp10 = std::numeric_limits<long>::max() / 2;
      if (s[e + 1] == '-') exp10 = -std::abs(exp10);
    }
    const std::string m =
        s.substr(mantissa, e == std::string::npos ? std::string::npos : e - mantissa);
    const size_t dot = std::min(m.find('.'), m.size());
    const size_t lead = m.find_first_not_of("0.");
    // mag is one more than the decimal exponent of the first significant digit: "123" gives 3,
    // "0.005" gives -(4 - 1 - 1) = -2. An all-zero mantissa gets a huge negative value so the
    // result is zero.
    const long mag = lead == std::string::npos ? std::numeric_limits<long>::min() / 2
                     : lead < dot              ? long(dot - lead)
                                               : -long(lead - dot - 1);
    // Both terms are halved so the sum cannot overflow a long. "1e400": 1/2 + 400/2 = 200 > 0,
    // infinity; "1e-400": 0 - 200, zero.
    v = mag / 2 + exp10 / 2 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (s[0] == '-') v = -v;
  return v + 0.0;  // -0 reads as 0
}

}  // namespace

std::string bound_text(double v) {
  // Whole values below 1e18 print through int64, so 3600.0 prints "3600".
  if (v == std::floor(v) && std::fabs(v) < 1e18) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Shortest fixed form, e.g. "0.05"; a value whose fixed form exceeds 64 characters falls back to
  // std::to_string.
  return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

double num(const std::string& text, const std::string& name, NumKind kind, std::optional<double> lo,
           std::optional<double> hi) {
  const std::string s = ascii_digits(text);
  double v = 0;
  if (kind == NumKind::Int) {
    bool overflow = false;
    const auto i = parse_int(s, overflow);
    if (!i) not_a_number(name);
    // With a bound, the clamped ±INT64 value lies outside it and the check below reports the
    // field's own range instead.
    if (overflow && !lo && !hi)
      out_of_range(name, double(std::numeric_limits<int64_t>::min()),
                   double(std::numeric_limits<int64_t>::max()));
    v = double(*i);
  } else {
    const auto d = parse_dec(s);
    if (!d) not_a_number(name);
    v = *d;
  }
  // An infinite decimal fails any bound given.
  if ((lo && v < *lo) || (hi && v > *hi)) out_of_range(name, lo, hi);
  return v;
}

int64_t num_int64(const std::string& text, const std::string& name) {
  const std::string s = ascii_digits(text);
  bool overflow = false;
  const auto i = parse_int(s, overflow);
  if (!i) not_a_number(name);
  // Prints the limits as exact integers; passing them through bound_text as doubles would print
  // 9223372036854775808 for the upper one.
  if (overflow)
    throw base::InputError(
        "「" + name + "」は " + std::to_string(std::numeric_limits<int64_t>::min()) + "〜" +
        std::to_string(std::numeric_limits<int64_t>::max()) + " の範囲で入力してください");
  return *i;
}

const NumberField& number_field(std::string_view key) {
  for (const NumberField& f : NUMBER_FIELDS)
    if (key == f.key) return f;
  throw std::logic_error("no number field " + std::string(key));
}

double read_number(const std::string& text, const NumberField& field) {
  const double v = num(text, field.name, field.kind, field.lo, field.hi);
  // Converts the form's unit to the option's: ratio "40" with per_option 100 gives 0.4.
  return field.per_option == 1 ? v : v / field.per_option;
}

namespace {

// A field of the table, by key, in the job option's unit.
double field_value(const std::string& text, std::string_view key) {
  return read_number(text, number_field(key));
}
/// A field whose value is not in use reads as its default when its text is no valid number,
/// so that it neither warns nor stops a build; the text in the window stays as typed.
double field_value(const Form& f, std::string_view key) {
  const Field* field = find_field(std::string(key));
  const std::string& text = f.*(field->text);
  // A field in use lets the InputError reach the caller.
  if (field_in_use(f, key)) return field_value(text, key);
  try {
    return field_value(text, key);
  } catch (const base::InputError&) {
    // Built on the first fallback; its member holds the field's default text, so the fallback
    // reads a number the table accepts.
    static const Form defaults;
    return field_value(defaults.*(field->text), key);
  }
}
// Used for NumKind::Int fields, whose values are already whole, so the cast drops nothing.
int field_int(const Form& f, std::string_view key) { return static_cast<int>(field_value(f, key)); }

}  // namespace

const char* lookup(const Choice* begin, const Choice* end, const std::string& label) {
  for (const Choice* c = begin; c != end; ++c)
    if (label == c->label) return c->value;
  // The first row is each table's default; begin is dereferenced, so the range must not be empty.
  return begin->value;
}

std::string voice_path(const Form& f) { return f.adv_on ? base::strip(f.voice) : std::string(); }

video::Options collect(const Form& f) {
  video::Options o;
  o.select_mode = video::parse_mode<video::SelectMode>(f.sel);
  o.count = field_int(f, "count");
  o.start_mode = video::parse_mode<video::StartMode>(f.start);
  o.start_page = field_int(f, "start_page");
  o.keep_first = f.keep_first;
  // A blank seed means no seed; a bad seed throws only while the rules use it.
  const std::string seed = base::strip(f.seed);
  if (seed.empty())
    o.seed.reset();
  else
    try {
      o.seed = num_int64(seed, "乱数の種");
    } catch (const base::InputError&) {
      if (field_in_use(f, "seed")) throw;
      o.seed.reset();  // not in use: as if blank
    }
  // The loop keeps the last matching label; an unknown label keeps the first preset.
  const SizePreset* size = &SIZE_PRESETS[0];
  for (const SizePreset& p : SIZE_PRESETS)
    if (f.size == p.label) size = &p;
  o.width = size->width;
  o.height = size->height;
  o.fps = field_int(f, "fps");
  o.sec_per_page = field_value(f, "sec");
  // Any len_mode other than LEN_TOTAL means seconds per page.
  o.total_mode = f.len_mode == LEN_TOTAL;
  o.total_sec = field_value(f, "total");
  o.bg_mode = video::parse_mode<video::Background>(lookup(BG_LABELS, f.bg));
  o.phone_frame = f.phone_on;
  o.phone_outside = video::parse_mode<video::PhoneOutside>(lookup(PHONE_OUT_LABELS, f.phone_out));
  o.platform = video::parse_mode<video::Platform>(lookup(PLATFORM_LABELS, f.platform));
  o.safe_area = f.safe_area;  // without a platform, video::plan sets it aside with a note
  if (f.loudness_on) o.loudness = WINDOW_LOUDNESS;
  o.cover = f.cover_on;
  o.zoom = field_value(f, "zoom");
  o.flip_on = f.flip;
  o.flip_ratio = field_value(f, "ratio");
  o.direction = video::parse_mode<video::Direction>(lookup(DIR_LABELS, f.dir));
  o.style = video::parse_mode<video::TurnStyle>(lookup(STYLE_LABELS, f.style));
  // The slider value rounded to two decimals: 1.234 becomes 123.4, then 123, then 1.23. It is not
  // checked against its NUMBER_FIELDS row here.
  o.human = std::nearbyint(f.human * 100) / 100;
  o.overhang = field_value(f, "overhang");
  o.shadow = field_value(f, "shadow");
  o.curl_radius = field_value(f, "curl_radius");
  o.intro.on = f.intro_on;
  o.intro.text = f.intro_text;
  o.intro.sec = field_value(f, "intro_sec");
  o.intro.kind = video::parse_mode<video::CardKind>(f.intro_kind);
  o.intro.image = base::strip(f.intro_image);
  o.intro.url = base::strip(f.intro_url);
  o.outro.url = base::strip(f.outro_url);
  o.outro.on = f.outro_on;
  o.outro.text = f.outro_text;
  o.outro.sec = field_value(f, "outro_sec");
  o.outro.kind = video::parse_mode<video::CardKind>(f.outro_kind);
  o.outro.image = base::strip(f.outro_image);
  o.card_style = video::parse_mode<video::CardStyle>(lookup(CARD_LABELS, f.card_style));
  // A font name missing from font_map gives an empty path and index 0, the shipped font.
  if (auto it = f.font_map.find(f.card_font); it != f.font_map.end()) {
    o.card_font = it->second.path;
    o.card_font_index = it->second.index;
  } else {
    o.card_font.clear();
    o.card_font_index = 0;
  }
  // In auto mode the card_size text is not read, so a bad text there cannot stop a build.
  o.card_size = f.card_size_mode == "manual" ? field_value(f, "card_size") : 0.0;
  // A vertical choice is dropped when this machine cannot set vertical text.
  o.card_vertical = f.card_dir == "v" && f.can_vertical;
  o.bgm = base::strip(f.bgm);
  o.bgm_volume = field_value(f, "volume");
  o.fade_out = field_value(f, "fade");
  o.sfx = base::strip(f.sfx);
  o.sfx_volume = field_value(f, "sfx_volume");
  o.voice_json = voice_path(f);
  o.page_sfx.clear();
  // Pages whose entry has no sound file are left out of the options.
  for (const auto& [label, entry] : f.page_sfx)
    if (!entry.sfx.empty()) o.page_sfx.emplace(label, entry);
  o.voice_volume = field_value(f, "voice_volume");
  // With ducking off, duck_lv is ignored.
  o.duck = f.duck_on ? video::parse_mode<video::DuckLevel>(f.duck_lv) : video::DuckLevel::Off;
  o.voice_title_pages = f.voice_doors;
  o.title_page_sec = field_value(f, "door_sec");
  o.out_path = base::strip(f.out);
  o.camera = video::parse_mode<video::CameraMode>(f.camera);
  o.panel_sec = field_value(f, "panel_sec");
  return o;
}

const std::vector<Field>& fields() {
  using K = FieldKind;
  // Built once on the first call; the lambdas set only the member pointer matching the kind and
  // leave the others null.
  static const std::vector<Field> all = [] {
    std::vector<Field> v;
    auto text = [&](const char* key, std::string Form::*m) { v.push_back({key, K::Text, m}); };
    auto flag = [&](const char* key, bool Form::*m) { v.push_back({key, K::Flag, nullptr, m}); };
    text("folder", &Form::folder);
    flag("use_dir", &Form::use_dir);
    flag("use_pdf", &Form::use_pdf);
    text("pdf", &Form::pdf);
    text("sel", &Form::sel);
    text("count", &Form::count);
    text("start", &Form::start);
    text("start_page", &Form::start_page);
    flag("keep_first", &Form::keep_first);
    text("seed", &Form::seed);
    text("len_mode", &Form::len_mode);
    text("sec", &Form::sec);
    text("total", &Form::total);
    flag("flip", &Form::flip);
    text("style", &Form::style);
    text("dir", &Form::dir);
    text("ratio", &Form::ratio);
    // human is the one Number field, a double member rather than text.
    v.push_back({"human", K::Number, nullptr, nullptr, &Form::human});
    text("overhang", &Form::overhang);
    text("shadow", &Form::shadow);
    text("curl_radius", &Form::curl_radius);
    text("zoom", &Form::zoom);
    flag("intro_on", &Form::intro_on);
    text("intro_sec", &Form::intro_sec);
    text("intro_kind", &Form::intro_kind);
    text("intro_image", &Form::intro_image);
    text("intro_url", &Form::intro_url);
    text("outro_url", &Form::outro_url);
    flag("outro_on", &Form::outro_on);
    text("outro_sec", &Form::outro_sec);
    text("outro_kind", &Form::outro_kind);
    text("outro_image", &Form::outro_image);
    text("card_style", &Form::card_style);
    text("card_font", &Form::card_font);
    text("card_dir", &Form::card_dir);
    text("card_size_mode", &Form::card_size_mode);
    text("card_size", &Form::card_size);
    text("bgm", &Form::bgm);
    text("volume", &Form::volume);
    text("fade", &Form::fade);
    text("sfx", &Form::sfx);
    text("sfx_volume", &Form::sfx_volume);
    flag("adv_on", &Form::adv_on);
    text("voice", &Form::voice);
    text("voice_volume", &Form::voice_volume);
    flag("duck_on", &Form::duck_on);
    text("duck_lv", &Form::duck_lv);
    flag("voice_doors", &Form::voice_doors);
    text("door_sec", &Form::door_sec);
    text("size", &Form::size);
    text("fps", &Form::fps);
    text("bg", &Form::bg);
    text("out", &Form::out);
    flag("phone_on", &Form::phone_on);
    text("phone_out", &Form::phone_out);
    text("platform", &Form::platform);
    flag("safe_area", &Form::safe_area);
    flag("loudness_on", &Form::loudness_on);
    flag("cover_on", &Form::cover_on);
    text("camera", &Form::camera);
    text("panel_sec", &Form::panel_sec);
    return v;
  }();
  return all;
}

const Field* find_field(const std::string& key) {
  // A linear search over the table; an unknown key gives nullptr.
  for (const Field& f : fields())
    if (key == f.key) return &f;
  return nullptr;
}

}  // namespace form
