#include "gui/settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/files.h"
#include "base/resources.h"
#include "engine/constants.h"
#include "video/mode_text.h"

namespace gui {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::vector<SizePreset> SIZE_PRESETS(form::SIZE_PRESETS.begin(), form::SIZE_PRESETS.end());
const std::vector<Choice> BG_LABELS(form::BG_LABELS.begin(), form::BG_LABELS.end());
const std::vector<Choice> DIR_LABELS(form::DIR_LABELS.begin(), form::DIR_LABELS.end());
const std::vector<Choice> STYLE_LABELS(form::STYLE_LABELS.begin(), form::STYLE_LABELS.end());
const std::vector<Choice> CARD_LABELS(form::CARD_LABELS.begin(), form::CARD_LABELS.end());
const std::vector<Choice> PHONE_OUT_LABELS(form::PHONE_OUT_LABELS.begin(),
                                           form::PHONE_OUT_LABELS.end());

std::vector<std::string> labels_of(const std::vector<Choice>& table) {
  std::vector<std::string> out;
  for (const Choice& c : table) out.emplace_back(c.label);
  return out;
}

std::vector<std::string> labels_of(const std::vector<SizePreset>& table) {
  std::vector<std::string> out;
  for (const SizePreset& p : table) out.emplace_back(p.label);
  return out;
}

namespace {

// The shortest text that reads back as x, with at least one decimal: 1 -> "1.0", 2.5 -> "2.5".
std::string decimal_text(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string whole_text(double x) { return std::to_string(std::llround(x)); }
std::string percent_text(double fraction) { return whole_text(fraction * 100.0); }

std::string label_for(const std::vector<Choice>& table, const std::string& value) {
  for (const Choice& c : table)
    if (value == c.value) return c.label;
  return table.front().label;
}

std::vector<FormField> make_fields() {
  const video::Options o{};
  const auto text = [](const char* key, std::string value) {
    return FormField{key, FieldKind::Text, std::move(value)};
  };
  const auto flag = [](const char* key, bool on) {
    return FormField{key, FieldKind::Bool, on ? "1" : "0"};
  };
  return {
      text("folder", ""),
      flag("use_dir", true),
      flag("use_pdf", false),
      text("pdf", ""),
      text("sel", video::mode_text(o.select_mode)),
      text("count", std::to_string(o.count)),
      text("start", video::mode_text(o.start_mode)),
      text("start_page", std::to_string(o.start_page)),
      flag("keep_first", o.keep_first),
      text("seed", ""),
      text("len_mode", o.total_mode ? LEN_TOTAL : LEN_PER),
      text("sec", decimal_text(o.sec_per_page)),
      text("total", whole_text(o.total_sec)),
      flag("flip", o.flip_on),
      text("style", STYLE_LABELS.front().label),
      text("dir", DIR_LABELS.front().label),
      text("ratio", percent_text(o.flip_ratio)),
      FormField{"human", FieldKind::Decimal, decimal_text(o.human)},
      text("overhang", percent_text(o.overhang)),
      text("shadow", percent_text(o.shadow)),
      text("curl_radius", percent_text(o.curl_radius)),
      text("zoom", percent_text(o.zoom)),
      flag("intro_on", o.intro.on),
      text("intro_sec", decimal_text(o.intro.sec)),
      text("intro_kind", video::mode_text(o.intro.kind)),
      text("intro_image", ""),
      text("intro_url", ""),
      text("outro_url", ""),
      flag("outro_on", o.outro.on),
      text("outro_sec", decimal_text(o.outro.sec)),
      text("outro_kind", video::mode_text(o.outro.kind)),
      text("outro_image", ""),
      text("card_style", label_for(CARD_LABELS, video::mode_text(o.card_style))),
      text("card_font", FONT_DEFAULT),
      text("card_dir", o.card_vertical ? "v" : "h"),
      text("card_size_mode", "auto"),
      text("card_size", "7"),
      text("bgm", ""),
      text("volume", percent_text(o.bgm_volume)),
      text("fade", decimal_text(o.fade_out)),
      text("sfx", ""),
      text("sfx_volume", percent_text(o.sfx_volume)),
      flag("adv_on", false),
      text("voice", ""),
      text("voice_volume", percent_text(o.voice_volume)),
      flag("duck_on", true),
      text("duck_lv", video::mode_text(o.duck)),
      flag("voice_doors", o.voice_title_pages),
      text("door_sec", decimal_text(o.title_page_sec)),
      text("size", SIZE_PRESETS.front().label),
      text("fps", std::to_string(o.fps)),
      text("bg", label_for(BG_LABELS, video::mode_text(o.bg_mode))),
      text("out", ""),
      flag("phone_on", o.phone_frame),
      text("phone_out", label_for(PHONE_OUT_LABELS, video::mode_text(o.phone_outside))),
  };
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A JSON value in the text form a text variable takes.
std::optional<std::string> text_form(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float() && std::isfinite(v.get<double>())) return decimal_text(v.get<double>());
  return std::nullopt;  // null, arrays and objects say nothing a field could show
}

std::optional<bool> bool_form(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    for (const char* w : {"yes", "on", "true"})
      if (equals_ignoring_case(s, w)) return true;
    for (const char* w : {"no", "off", "false"})
      if (equals_ignoring_case(s, w)) return false;
  }
  return std::nullopt;
}

std::optional<video::PageSfx> page_sfx_entry(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto sfx = v.find("sfx");
  if (sfx == v.end() || !sfx->is_string()) return std::nullopt;
  video::PageSfx e;
  e.sfx = sfx->get<std::string>();
  if (auto vol = v.find("sfx_vol"); vol != v.end() && vol->is_number()) {
    const double x = vol->get<double>();
    if (std::isfinite(x) && std::fabs(x) < 1e9) e.sfx_vol = static_cast<int>(std::lround(x));
  }
  if (auto full = v.find("sfx_full"); full != v.end())
    e.sfx_full = bool_form(*full).value_or(false);
  return e;
}

}  // namespace

const std::vector<FormField>& form_fields() {
  static const std::vector<FormField> fields = make_fields();
  return fields;
}

const FormField* form_field(std::string_view key) {
  for (const FormField& f : form_fields())
    if (f.key == key) return &f;
  return nullptr;
}

std::vector<std::string> allowed_values(std::string_view key) {
  if (key == "size") return labels_of(SIZE_PRESETS);
  if (key == "bg") return labels_of(BG_LABELS);
  if (key == "phone_out") return labels_of(PHONE_OUT_LABELS);
  if (key == "dir") return labels_of(DIR_LABELS);
  if (key == "style") return labels_of(STYLE_LABELS);
  if (key == "card_style") return labels_of(CARD_LABELS);
  if (key == "intro_kind" || key == "outro_kind") return {"text", "image", "video"};
  if (key == "card_dir") return {"h", "v"};
  if (key == "card_size_mode") return {"auto", "manual"};
  if (key == "len_mode") return {LEN_PER, LEN_TOTAL};
  if (key == "sel")
    return {video::mode_text(video::SelectMode::All), video::mode_text(video::SelectMode::Count)};
  if (key == "start")
    return {video::mode_text(video::StartMode::Seq), video::mode_text(video::StartMode::Random)};
  return {};
}

std::optional<bool> parse_bool(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char* w : {"yes", "on", "true"})
    if (equals_ignoring_case(text, w)) return true;
  for (const char* w : {"no", "off", "false"})
    if (equals_ignoring_case(text, w)) return false;
  double x = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (ec == std::errc() && end == text.data() + text.size()) return x != 0.0;
  return std::nullopt;
}

LoadedSettings parse_settings(std::string_view bytes) {
  LoadedSettings out;
  Json doc;
  try {
    // Invalid UTF-8 makes the parse fail: such a file is not ours.
    doc = Json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return out;
  }
  if (!doc.is_object()) return out;

  for (const auto& [key, value] : doc.items()) {
    const FormField* field = form_field(key);
    if (!field) continue;
    if (const auto allowed = allowed_values(key); !allowed.empty()) {
      bool ok = false;
      if (value.is_string())
        for (const std::string& a : allowed) ok = ok || value.get<std::string>() == a;
      if (!ok) continue;
    }
    switch (field->kind) {
      case FieldKind::Text:
        if (auto t = text_form(value)) out.values.emplace_back(key, *t);
        break;
      case FieldKind::Bool:
        if (auto b = bool_form(value)) out.values.emplace_back(key, *b ? "1" : "0");
        break;
      case FieldKind::Decimal:
        if (value.is_number() && std::isfinite(value.get<double>()))
          out.values.emplace_back(key, decimal_text(value.get<double>()));
        break;
    }
  }
  if (auto it = doc.find("page_sfx"); it != doc.end() && it->is_object()) {
    out.page_sfx.emplace();
    for (const auto& [label, value] : it->items())
      if (auto e = page_sfx_entry(value)) (*out.page_sfx)[label] = *e;
  }
  if (auto it = doc.find("intro_text"); it != doc.end() && it->is_string())
    out.intro_text = it->get<std::string>();
  if (auto it = doc.find("outro_text"); it != doc.end() && it->is_string())
    out.outro_text = it->get<std::string>();
  return out;
}

std::string settings_json(const SavedSettings& s) {
  Json doc = Json::object();
  for (const FormField& f : form_fields()) {
    if (f.key == "out") continue;
    auto it = s.values.find(f.key);
    const std::string& text = it != s.values.end() ? it->second : f.default_value;
    switch (f.kind) {
      case FieldKind::Text:
        doc[f.key] = text;
        break;
      case FieldKind::Bool:
        doc[f.key] = parse_bool(text).value_or(parse_bool(f.default_value).value_or(false));
        break;
      case FieldKind::Decimal: {
        double x = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (ec != std::errc() || !std::isfinite(x))
          x = std::strtod(f.default_value.c_str(), nullptr);
        doc[f.key] = x;
        break;
      }
    }
  }
  Json sfx = Json::object();
  for (const auto& [label, e] : s.page_sfx)
    sfx[label] = Json{{"sfx", e.sfx}, {"sfx_vol", e.sfx_vol}, {"sfx_full", e.sfx_full}};
  doc["page_sfx"] = std::move(sfx);
  doc["intro_text"] = s.intro_text;
  doc["outro_text"] = s.outro_text;
  return doc.dump(1, ' ', false, Json::error_handler_t::replace);
}

bool write_settings_file(const fs::path& path, const SavedSettings& s) {
  try {
    base::write_file_atomic(path, settings_json(s));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

fs::path settings_path() {
  if (!base::is_packaged()) return base::executable_dir() / "vemi_drak_gui.json";
  const char* home_env = std::getenv("HOME");
  const fs::path home = home_env && *home_env ? fs::path(home_env) : fs::path(".");
  fs::path dir;
#ifdef __APPLE__
  dir = home / "Library" / "Application Support" / "Tavrinex";
#else
  const char* appdata = std::getenv("APPDATA");
  dir = (appdata && *appdata ? fs::path(appdata) : home) / "Tavrinex";
#endif
  std::error_code ec;
  fs::create_directories(dir, ec);  // a failure only means the settings are not remembered
  return dir / "vemi_drak_settings.json";
}

}  // namespace gui
