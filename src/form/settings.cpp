#include "form/settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "base/text_file.h"
#include "video/mode_text.h"

namespace form {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The shortest text that reads back as x, with at least one decimal: 1 -> "1.0", 2.5 -> "2.5".
std::string decimal_text(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

template <class Table>
std::vector<std::string> labels(const Table& table) {
  std::vector<std::string> out;
  for (const auto& row : table) out.emplace_back(row.label);
  return out;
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

LoadedSettings loaded_from(const Json& doc) {
  LoadedSettings out;
  for (const auto& [key, value] : doc.items()) {
    const Field* field = find_field(key);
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
      case FieldKind::Flag:
        if (auto b = bool_form(value)) out.values.emplace_back(key, *b ? "1" : "0");
        break;
      case FieldKind::Number:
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

}  // namespace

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

std::vector<std::string> allowed_values(std::string_view key) {
  if (key == "size") return labels(SIZE_PRESETS);
  if (key == "bg") return labels(BG_LABELS);
  if (key == "phone_out") return labels(PHONE_OUT_LABELS);
  if (key == "platform") return labels(PLATFORM_LABELS);
  if (key == "dir") return labels(DIR_LABELS);
  if (key == "style") return labels(STYLE_LABELS);
  if (key == "card_style") return labels(CARD_LABELS);
  if (key == "intro_kind" || key == "outro_kind") return {"text", "image", "video"};
  if (key == "card_dir") return {"h", "v"};
  if (key == "card_size_mode") return {"auto", "manual"};
  if (key == "len_mode") return {LEN_PER, LEN_TOTAL};
  if (key == "camera")
    return {video::mode_text(video::CameraMode::Page), video::mode_text(video::CameraMode::Panels)};
  if (key == "sel")
    return {video::mode_text(video::SelectMode::All), video::mode_text(video::SelectMode::Count)};
  if (key == "start")
    return {video::mode_text(video::StartMode::Seq), video::mode_text(video::StartMode::Random)};
  return {};
}

std::string default_text(const Field& field) {
  static const Form defaults;
  switch (field.kind) {
    case FieldKind::Text:
      return defaults.*(field.text);
    case FieldKind::Flag:
      return defaults.*(field.flag) ? "1" : "0";
    case FieldKind::Number:
      return decimal_text(defaults.*(field.number));
  }
  return {};
}

LoadedSettings parse_settings(std::string_view bytes) {
  Json doc;
  try {
    // A file saved again by an editor may have gained a byte-order mark or another encoding.
    doc = Json::parse(base::decode_text(bytes, "").text);
  } catch (const std::exception&) {
    LoadedSettings none;
    none.readable = false;
    return none;
  }
  if (!doc.is_object()) {
    LoadedSettings none;
    none.readable = false;
    return none;
  }
  return loaded_from(doc);
}

void apply_settings(const LoadedSettings& s, Form& f) {
  for (const auto& [key, value] : s.values) {
    const Field* field = find_field(key);
    if (!field) continue;
    switch (field->kind) {
      case FieldKind::Text:
        f.*(field->text) = value;
        break;
      case FieldKind::Flag:
        if (auto b = parse_bool(value)) f.*(field->flag) = *b;
        break;
      case FieldKind::Number: {
        double x = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), x);
        if (ec == std::errc() && std::isfinite(x)) f.*(field->number) = x;
        break;
      }
    }
  }
  if (s.page_sfx) f.page_sfx = *s.page_sfx;
  if (s.intro_text) f.intro_text = *s.intro_text;
  if (s.outro_text) f.outro_text = *s.outro_text;
}

Form read_settings_file(const fs::path& path) {
  std::string bytes;
  try {
    bytes = base::read_text_file(path).text;
  } catch (const std::exception& e) {
    throw base::InputError("設定ファイルを読めません: " + path.string() + "\n" + e.what());
  }
  Json doc;
  try {
    doc = Json::parse(bytes);
  } catch (const Json::parse_error& e) {
    throw base::InputError("設定ファイルを JSON として読めません: " + path.string() + "\n" +
                           base::json_syntax_error(bytes, e.byte));
  } catch (const Json::exception& e) {
    throw base::InputError("設定ファイルを JSON として読めません: " + path.string() + "\n" +
                           base::utf8_replace_invalid(e.what()));
  }
  if (!doc.is_object())
    throw base::InputError("設定ファイルの中身が {\"キー\": 値, …} の形ではありません: " +
                           path.string());
  Form f;
  apply_settings(loaded_from(doc), f);
  return f;
}

std::string settings_json(const SavedSettings& s) {
  Json doc = Json::object();
  for (const Field& f : fields()) {
    if (std::string_view(f.key) == "out") continue;
    auto it = s.values.find(f.key);
    const std::string text = it != s.values.end() ? it->second : default_text(f);
    switch (f.kind) {
      case FieldKind::Text:
        doc[f.key] = text;
        break;
      case FieldKind::Flag:
        doc[f.key] = parse_bool(text).value_or(parse_bool(default_text(f)).value_or(false));
        break;
      case FieldKind::Number: {
        double x = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (ec != std::errc() || !std::isfinite(x))
          x = std::strtod(default_text(f).c_str(), nullptr);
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

}  // namespace form
