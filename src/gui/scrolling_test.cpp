#include "gui/scrolling.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(Scrolling, WheelArithmetic) {
  // List and text widgets: lines for one wheel delta (negative = up).
  const std::pair<int, int> lines[] = {{120, -3}, {-60, 2},  {100, -2}, {1, -1},
                                       {-1, 1},   {-120, 3}, {60, -2},  {39, -1}};
  for (const auto& [delta, want] : lines) EXPECT_EQ(scrolling::wheel_lines(delta), want) << delta;
  // Panels: units per wheel event.
  struct Panel {
    int delta;
    const char* system;
    int want;
  };
  const Panel panels[] = {{120, "win32", -1}, {240, "win32", -2}, {60, "win32", -1},
                          {-360, "win32", 3}, {120, "aqua", -1},  {1200, "aqua", -1},
                          {-5, "aqua", 1},    {120, "x11", -1},   {-120, "x11", 1}};
  for (const Panel& p : panels)
    EXPECT_EQ(scrolling::panel_step(p.delta, p.system), p.want) << p.delta << " " << p.system;
}

}  // namespace
}  // namespace gui
