/*
 * Replays presses and releases of the back and forward buttons through a click tracker and checks
 * the click count and the held-button mask after each step. Further down, it checks that a
 * synthetic mouse event's script carries such values to the page. The steps of a sequence share
 * one tracker, so each result depends on the steps before it.
 */
#include "shell/gtk/gtk_extra_mouse_buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvin {
namespace {

// DOM button numbers; the mask has bit 1 << button, so back is 8, forward is 16 and both together
// are 24.
constexpr int kBack = 3;
constexpr int kForward = 4;
constexpr int kDoubleClickTime = 400;
constexpr int kDoubleClickDistance = 5;

// One step of a sequence: a press or release of a DOM button at a time and
// place, and what the page's event must carry for it.
struct Step {
  bool press;
  int button;
  std::uint32_t time;
  double x;
  int detail;
  int held;
};

struct Sequence {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  std::string name;
  std::vector<Step> steps;
};

class ExtraButtonSequences : public testing::TestWithParam<Sequence> {};

TEST_P(ExtraButtonSequences, CarryClickCountAndHeldButtons) {
  ExtraButtonTracker tracker;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // Only x varies; y stays at 10. A release takes no time or place and reports the count of its
    // press.
    const int detail = step.press
                           ? tracker.press(step.button, step.time, step.x, 10, kDoubleClickTime, kDoubleClickDistance)
                           : tracker.release(step.button);
    EXPECT_EQ(detail, step.detail) << "step " << i;
    EXPECT_EQ(tracker.held_mask(), step.held) << "step " << i;
  }
}

// The limits are measured from the previous press: 1401 - 1000 = 401 is over 400, though only 351
// after the release, and 16 - 10 = 6 is over 5. Across the wrap, unsigned subtraction gives 0x10 -
// 0xFFFFFF00 = 0x110, or 272 ms, which still counts as a double click.
INSTANTIATE_TEST_SUITE_P(
    Tracker, ExtraButtonSequences,
    testing::Values(
        Sequence{"single_back_click", {{true, kBack, 1000, 10, 1, 8}, {false, kBack, 1050, 10, 1, 0}}},
        Sequence{"double_then_triple_forward",
                 {{true, kForward, 1000, 10, 1, 16},
                  {false, kForward, 1040, 10, 1, 0},
                  {true, kForward, 1100, 12, 2, 16},
                  {false, kForward, 1150, 12, 2, 0},
                  {true, kForward, 1300, 12, 3, 16},
                  {false, kForward, 1350, 12, 3, 0}}},
        Sequence{"too_slow_starts_again",
                 {{true, kBack, 1000, 10, 1, 8}, {false, kBack, 1050, 10, 1, 0}, {true, kBack, 1401, 10, 1, 8}}},
        Sequence{"too_far_starts_again",
                 {{true, kBack, 1000, 10, 1, 8}, {false, kBack, 1050, 10, 1, 0}, {true, kBack, 1100, 16, 1, 8}}},
        Sequence{"other_button_starts_again",
                 {{true, kBack, 1000, 10, 1, 8}, {false, kBack, 1050, 10, 1, 0}, {true, kForward, 1100, 10, 1, 16}}},
        Sequence{"both_held",
                 {{true, kBack, 1000, 10, 1, 8},
                  {true, kForward, 1010, 10, 1, 24},
                  {false, kBack, 1020, 10, 1, 16},
                  {false, kForward, 1030, 10, 1, 0}}},
        // X timestamps are 32-bit milliseconds and wrap after 49 days.
        Sequence{"across_the_timestamp_wrap",
                 {{true, kBack, 0xFFFFFF00u, 10, 1, 8},
                  {false, kBack, 0xFFFFFF80u, 10, 1, 0},
                  {true, kBack, 0x00000010u, 10, 2, 8}}}),
    [](const testing::TestParamInfo<Sequence>& tested) { return tested.param.name; });

TEST(SyntheticMouseEventScript, CarriesDetailAndButtons) {
  SyntheticMouseEvent event;
  event.type = "mousedown";
  event.button = kForward;
  event.buttons = 24;
  event.detail = 2;
  const std::string script = synthetic_mouse_event_script(event);
  // Searching for fragments leaves the rest of the script free to change.
  EXPECT_NE(script.find("\"detail\":2"), std::string::npos) << script;
  EXPECT_NE(script.find("\"buttons\":24"), std::string::npos) << script;
  EXPECT_NE(script.find("new MouseEvent(\"mousedown\""), std::string::npos) << script;
}

}  // namespace
}  // namespace quorvin
