#include "gui/theme.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(Theme, BaseFontSize) {
  EXPECT_EQ(base_font_size("x11", 0), 10);
  EXPECT_EQ(base_font_size("aqua", 0), 13);
  EXPECT_EQ(base_font_size("aqua", 2), 15);  // small 13, title 23, big 27
}

}  // namespace
}  // namespace gui
