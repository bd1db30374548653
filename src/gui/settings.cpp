#include "gui/settings.h"

#include "base/resources.h"
#include "base/settings_place.h"

namespace gui {

namespace fs = std::filesystem;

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

const std::vector<FormField>& form_fields() {
  // The form library's fields, with their defaults in the variables' text form.
  static const std::vector<FormField> fields = [] {
    std::vector<FormField> out;
    for (const form::Field& f : form::fields()) {
      const FieldKind kind = f.kind == form::FieldKind::Flag     ? FieldKind::Bool
                             : f.kind == form::FieldKind::Number ? FieldKind::Decimal
                                                                 : FieldKind::Text;
      out.push_back({f.key, kind, form::default_text(f)});
    }
    return out;
  }();
  return fields;
}

const FormField* form_field(std::string_view key) {
  for (const FormField& f : form_fields())
    if (f.key == key) return &f;
  return nullptr;
}

fs::path settings_path() {
  if (!base::is_packaged()) return base::executable_dir() / "vemi_drak_gui.json";
  return base::prepare_settings_file();
}

}  // namespace gui
