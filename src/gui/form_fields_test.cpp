// The window's variables and the form library describe one form: same keys, same order, same
// defaults. A key added on one side only would be lost between the window and the job.
#include <gtest/gtest.h>

#include "form/form.h"
#include "gui/settings.h"

namespace gui {
namespace {

TEST(FormFields, WindowVariablesMatchTheFormLibrary) {
  const auto& window = form_fields();
  const auto& lib = form::fields();
  ASSERT_EQ(window.size(), lib.size());
  const form::Form defaults;
  for (size_t i = 0; i < lib.size(); ++i) {
    const form::Field& f = lib[i];
    EXPECT_EQ(window[i].key, f.key) << i;
    const std::string& d = window[i].default_value;
    switch (f.kind) {
      case form::FieldKind::Text:
        EXPECT_EQ(window[i].kind, FieldKind::Text) << f.key;
        EXPECT_EQ(d, defaults.*(f.text)) << f.key;
        break;
      case form::FieldKind::Flag:
        EXPECT_EQ(window[i].kind, FieldKind::Bool) << f.key;
        EXPECT_EQ(parse_bool(d), defaults.*(f.flag)) << f.key;
        break;
      case form::FieldKind::Number:
        EXPECT_EQ(window[i].kind, FieldKind::Decimal) << f.key;
        EXPECT_EQ(std::stod(d), defaults.*(f.number)) << f.key;
        break;
    }
  }
}

}  // namespace
}  // namespace gui
