#pragma once
/// The window's form as plain data, and its conversion into job options.
///
/// Every setting of the window is a form variable: texts hold numbers exactly as typed, and the
/// translation into numbers happens only in collect(). The window keeps one Form in step with
/// its Tk variables; the command line reads a settings file into the same struct. Nothing here
/// touches a display.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/options.h"

namespace form {

/// One row of an option table: the label shown in a choice box (and stored in the settings
/// file) and the value it stands for in the job options.
struct Choice {
  const char* label;
  const char* value;
};
struct SizePreset {
  const char* label;
  int width;
  int height;
};

/// The option tables; the first row of each is the default and the order is the choice
/// boxes' order.
inline constexpr std::array<SizePreset, 4> SIZE_PRESETS = {{
    {"縦型 1080×1920（SNS）", 1080, 1920},
    {"縦型 720×1280（軽い）", 720, 1280},
    {"正方形 1080×1080", 1080, 1080},
    {"横型 1920×1080", 1920, 1080},
}};
inline constexpr std::array<Choice, 3> BG_LABELS = {
    {{"ぼかし", "blur"}, {"黒", "black"}, {"白", "white"}}};
inline constexpr std::array<Choice, 2> DIR_LABELS = {
    {{"右開き（マンガ）", "rtl"}, {"左開き（洋書）", "ltr"}}};
inline constexpr std::array<Choice, 2> STYLE_LABELS = {
    {{"ページをめくる（本物っぽい）", "curl"}, {"ドア（軽い）", "door"}}};
inline constexpr std::array<Choice, 3> CARD_LABELS = {
    {{"黒", "black"}, {"濃紺", "navy"}, {"白", "white"}}};
inline constexpr std::array<Choice, 2> PHONE_OUT_LABELS = {{{"白", "white"}, {"黒", "black"}}};
/// The platform the video is posted to (video/platform.h); "" is none.
inline constexpr std::array<Choice, 4> PLATFORM_LABELS = {{{"なし", ""},
                                                           {"TikTok", "tiktok"},
                                                           {"Instagram リール", "reels"},
                                                           {"YouTube ショート", "shorts"}}};
/// The loudness the window's 「音量をそろえる」 sets, LUFS.
inline constexpr double WINDOW_LOUDNESS = -14.0;

/// The first card font: no font file, so the cards use the application's standard font. It
/// names the font this installation really uses: "標準（源暎アンチック）" when the design's own
/// font is in the resource folder, otherwise "標準（Noto Sans CJK JP）", the font the build ships.
extern const std::string FONT_DEFAULT;
inline constexpr const char* LEN_PER = "per";
inline constexpr const char* LEN_TOTAL = "total";

/// A card font: file path and face index ("" and 0 for the shipped font).
struct FontRef {
  std::string path;
  int index = 0;
  bool operator==(const FontRef&) const = default;
};

/// The form variables with their defaults, then the parts of the form that are not Tk
/// variables (the two card texts, the per-page sound map) and what the window knows about this
/// machine (installed card fonts, whether vertical card text is available).
struct Form {
  std::string folder;
  bool use_dir = true;
  bool use_pdf = false;
  std::string pdf;
  std::string sel = "all";
  std::string count = "30";
  std::string start = "seq";
  std::string start_page = "1";
  bool keep_first = true;
  std::string seed;
  std::string len_mode = LEN_PER;
  std::string sec = "1.0";
  std::string total = "60";
  bool flip = true;
  std::string style = STYLE_LABELS[0].label;
  std::string dir = DIR_LABELS[0].label;
  std::string ratio = "40";
  double human = 1.0;
  std::string overhang = "6";
  std::string shadow = "55";
  std::string curl_radius = "9";
  std::string zoom = "4";
  bool intro_on = false;
  std::string intro_sec = "2.0";
  std::string intro_kind = "text";
  std::string intro_image;
  std::string intro_url;
  std::string outro_url;
  bool outro_on = false;
  std::string outro_sec = "2.5";
  std::string outro_kind = "text";
  std::string outro_image;
  std::string card_style = CARD_LABELS[0].label;
  std::string card_font = FONT_DEFAULT;
  std::string card_dir = "h";
  std::string card_size_mode = "auto";
  std::string card_size = "7";
  std::string bgm;
  std::string volume = "80";
  std::string fade = "1.5";
  std::string sfx;
  std::string sfx_volume = "70";
  bool adv_on = false;
  std::string voice;
  std::string voice_volume = "100";
  bool duck_on = true;
  std::string duck_lv = "mid";
  bool voice_doors = true;
  std::string door_sec = "1.0";
  std::string size = SIZE_PRESETS[0].label;
  std::string fps = "30";
  std::string bg = BG_LABELS[0].label;
  std::string out;
  bool phone_on = false;
  std::string phone_out = PHONE_OUT_LABELS[0].label;
  std::string platform = PLATFORM_LABELS[0].label;
  bool safe_area = false;
  bool loudness_on = false;
  bool cover_on = false;
  std::string camera = "page";  ///< video::CameraMode as text: "page" / "panels"
  std::string panel_sec = "1.5";

  /// The card text fields: whole text without the text widget's final newline.
  std::string intro_text;
  std::string outro_text;
  /// Per-page sounds by page label ("P005a", "PDF p.3").
  std::map<std::string, video::PageSfx> page_sfx;
  /// Card font display name → font; FONT_DEFAULT is always there.
  std::map<std::string, FontRef> font_map = {{FONT_DEFAULT, FontRef{}}};
  /// Vertical card text is available (engine::can_vertical, asked once at start-up).
  bool can_vertical = true;
};

/// The kind of a form variable.
enum class FieldKind { Text, Flag, Number };
/// One form variable: its key (also the settings file's key) and where it lives in Form.
struct Field {
  const char* key;
  FieldKind kind;
  std::string Form::*text = nullptr;
  bool Form::*flag = nullptr;
  double Form::*number = nullptr;
};
/// Every form variable, in the order the form creates them (the settings file's order).
const std::vector<Field>& fields();
/// The field of a key, or null.
const Field* find_field(const std::string& key);

/// Whole or decimal number.
enum class NumKind { Int, Dec };
/// Reads one numeric field: the text trimmed, full-width and other digits (base::digit_value)
/// read like ASCII digits, an
/// integer field refusing a fraction ("30.0") or an exponent. Throws base::InputError with
/// "「{name}」は数字で入力してください" when the text is not a finite number, and with
/// "「{name}」は {lo}〜{hi} の範囲で入力してください" when it lies outside a given bound. An
/// integer without bounds must still fit in 64 bits.
double num(const std::string& text, const std::string& name, NumKind kind,
           std::optional<double> lo = std::nullopt, std::optional<double> hi = std::nullopt);
/// A whole number of 64 bits, read as num() reads an integer field (the seed).
int64_t num_int64(const std::string& text, const std::string& name);

/// A numeric field of the form: its key, its name in messages, its kind, its bounds in the
/// form's unit and the divisor from the form's unit to the job option's (100 for percentages).
/// The command line checks its numbers against the same rows.
struct NumberField {
  const char* key;
  const char* name;
  NumKind kind;
  double lo;
  double hi;
  double per_option = 1;
};
/// Every bounded number of the form, in the order collect() reads them. The bounds are wider
/// than the spin boxes' arrow ranges: typed values between the two are accepted. `human` is the
/// slider's range.
inline constexpr std::array<NumberField, 20> NUMBER_FIELDS = {{
    {"count", "枚数", NumKind::Int, 1, 100000},
    {"start_page", "開始ページ", NumKind::Int, 0, 100000},
    {"fps", "fps", NumKind::Int, 5, 60},
    {"sec", "1枚あたりの秒数", NumKind::Dec, 0.05, 60},
    {"total", "全体の秒数", NumKind::Dec, 1, 3600},
    {"zoom", "ズーム", NumKind::Dec, 0, 20, 100},
    {"ratio", "めくりの長さ", NumKind::Dec, 5, 95, 100},
    {"human", "人らしさ", NumKind::Dec, 0, 2},
    {"overhang", "はみ出し", NumKind::Dec, 0, 20, 100},
    {"shadow", "影の濃さ", NumKind::Dec, 0, 100, 100},
    {"curl_radius", "巻きの大きさ", NumKind::Dec, 3, 30, 100},
    {"intro_sec", "冒頭カードの秒数", NumKind::Dec, 0.3, 30},
    {"outro_sec", "ラストカードの秒数", NumKind::Dec, 0.3, 30},
    {"card_size", "文字の大きさ", NumKind::Dec, 2, 30},
    {"volume", "BGMの音量", NumKind::Dec, 0, 300, 100},
    {"fade", "フェードアウト", NumKind::Dec, 0, 60},
    {"sfx_volume", "効果音の音量", NumKind::Dec, 0, 300, 100},
    {"voice_volume", "読み上げ音声の音量", NumKind::Dec, 0, 300, 100},
    {"door_sec", "扉の秒数", NumKind::Dec, 0.3, 10},
    {"panel_sec", "枠ごとの秒数", NumKind::Dec, 0.2, 30},
}};
/// The row of a key; std::logic_error for a key that has none.
const NumberField& number_field(std::string_view key);
/// A field's text read with num() under the row's name and bounds, in the job option's unit.
double read_number(const std::string& text, const NumberField& field);

/// A bound as the messages print it: whole numbers without a point ("3600"), others in their
/// short decimal form ("0.05").
std::string bound_text(double v);

/// The value of a label in an option table; the first row's value for an unknown label.
const char* lookup(const Choice* begin, const Choice* end, const std::string& label);
template <size_t N>
const char* lookup(const std::array<Choice, N>& table, const std::string& label) {
  return lookup(table.data(), table.data() + N, label);
}

/// The whole form as job options, read field by field; the first field that fails gives the
/// message (base::InputError). Every numeric field in use is checked (field_in_use, rules.h);
/// a field the rules disable gives its default when its text is no valid number, and the card
/// size is read only in the manual size mode.
video::Options collect(const Form& f);

/// The narration timeline path that takes part: `voice` trimmed while the advanced tab is on.
std::string voice_path(const Form& f);

}  // namespace form
