// The `window` and `webview` commands over the headless backend: answer
// shapes from a window's state, argument refusals with their exact texts,
// and the changes that reach the window.
#include <gtest/gtest.h>

#include <climits>

#include "plugins/window_plugin.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using nlohmann::json;
using testing::call;
using testing::HeadlessApp;
using testing::Outcome;

// Builds the outcome expected of a command that succeeds; error() does the same for a refusal. The
// brace lists in the tables follow nlohmann's rule: a list of pairs that each start with a string
// becomes an object, another list an array. So ok({"main"}) expects ["main"], while ok({{"x",
// 2010}, {"y", 140}}) expects an object.
Outcome ok(json value) { return {true, std::move(value)}; }
Outcome error(json value) { return {false, std::move(value)}; }

// Both plugins are loaded for each run because the tables mix `window` and `webview` commands.
std::vector<std::unique_ptr<Plugin>> window_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_core_window_plugin());
  plugins.push_back(make_core_webview_plugin());
  return plugins;
}

// A monitor at y = 0, 1200 high and at scale 2. Its work area starts 30 lower and is 1170 high, so
// only a strip at the top is reserved (30 + 1170 = 1200).
MonitorInfo monitor(std::optional<std::string> name, int x, int width) {
  return {std::move(name), {x, 0}, {width, 1200}, {x, 30}, {width, 1170}, 2};
}

// A window on the right of two monitors, at scale 2, with a menu bar above
// its web view.
WindowState sample_state() {
  WindowState state;
  state.scale_factor = 2;
  // The frame is 10 wide at the left, right and bottom and 40 high at the top: 2000 + 10 = 2010,
  // 100 + 40 = 140, 1600 + 20 = 1620 and 1200 + 50 = 1250. Inner and outer values all differ, so a
  // query that answers with the wrong pair fails.
  state.inner_position = {2010, 140};
  state.outer_position = {2000, 100};
  state.inner_size = {1600, 1200};
  state.outer_size = {1620, 1250};
  state.maximized = true;
  state.focused = true;
  state.closable = false;
  state.title = "Inbox";
  state.dark_theme = true;
  // The second monitor starts at x = 1920, exactly where the first ends, which the
  // monitor_from_point cases rely on. It has no name, so its JSON must carry null.
  state.monitors = {monitor("DP-1", 0, 1920), monitor(std::nullopt, 1920, 2560)};
  // Primary and current are different monitors, so neither query can pass by answering with the
  // other.
  state.primary_monitor = state.monitors[0];
  state.current_monitor = state.monitors[1];
  state.cursor = {2100, 300};
  // The web view starts 48 below the top of the inner area and fills the rest: 48 + 1152 = 1200.
  state.webview_position = {0, 48};
  state.webview_size = {1600, 1152};
  return state;
}

TEST(CoreWindowPlugin, QueriesAnswerTheCallingWindowsState) {
  const json right_monitor = {
      {"name", nullptr},
      {"position", {{"x", 1920}, {"y", 0}}},
      {"size", {{"width", 2560}, {"height", 1200}}},
      {"workArea", {{"position", {{"x", 1920}, {"y", 30}}}, {"size", {{"width", 2560}, {"height", 1170}}}}},
      {"scaleFactor", 2.0}};
  const json left_monitor = {
      {"name", "DP-1"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1200}}},
      {"workArea", {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1170}}}}},
      {"scaleFactor", 2.0}};
  // The monitor_from_point rows fix the edges: 1919.5 is still on the left monitor, 1920 is
  // already on the right one, and y = 1200 is below both, because a monitor 1200 high covers 0 up
  // to but not including 1200. A point on no monitor answers null, not an error. Fullscreen and
  // visible are not set by sample_state(), so those rows expect the defaults.
  const std::tuple<const char*, const char*, json, Outcome> cases[] = {
      {"window", "get_all_windows", json::object(), ok({"main"})},
      {"window", "scale_factor", json::object(), ok(2.0)},
      {"window", "inner_position", json::object(), ok({{"x", 2010}, {"y", 140}})},
      {"window", "outer_position", json::object(), ok({{"x", 2000}, {"y", 100}})},
      {"window", "inner_size", json::object(), ok({{"width", 1600}, {"height", 1200}})},
      {"window", "outer_size", json::object(), ok({{"width", 1620}, {"height", 1250}})},
      {"window", "is_fullscreen", json::object(), ok(false)},
      {"window", "is_maximized", json::object(), ok(true)},
      {"window", "is_focused", json::object(), ok(true)},
      {"window", "is_closable", json::object(), ok(false)},
      {"window", "is_visible", json::object(), ok(true)},
      {"window", "title", json::object(), ok("Inbox")},
      {"window", "theme", json::object(), ok("dark")},
      {"window", "current_monitor", json::object(), ok(right_monitor)},
      {"window", "primary_monitor", json::object(), ok(left_monitor)},
      {"window", "available_monitors", json::object(), ok({left_monitor, right_monitor})},
      {"window", "monitor_from_point", {{"x", 1919.5}, {"y", 10}}, ok(left_monitor)},
      {"window", "monitor_from_point", {{"x", 1920}, {"y", 10}}, ok(right_monitor)},
      {"window", "monitor_from_point", {{"x", 100}, {"y", 1200}}, ok(nullptr)},
      {"window", "cursor_position", json::object(), ok({{"x", 2100}, {"y", 300}})},
      {"window", "activity_name", json::object(), ok(nullptr)},
      {"window", "scene_identifier", json::object(), ok(nullptr)},
      {"webview", "get_all_webviews", json::object(), ok({{{"label", "main"}, {"windowLabel", "main"}}})},
      {"webview", "webview_position", json::object(), ok({{"x", 0}, {"y", 48}})},
      {"webview", "webview_size", json::object(), ok({{"width", 1600}, {"height", 1152}})},
  };
  // The rows name no calling window; their answers match the state that the last callback gives to
  // "main".
  HeadlessApp::run(
      [&](const AppHandle& app) {
        for (const auto& [plugin, command, args, expected] : cases) {
          // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the
          // streamed text tells which row it was.
          EXPECT_EQ(call(app, plugin, command, args), expected) << plugin << "|" << command << " " << args.dump();
        }
        // The extra argument names the calling window. A label that no window has is refused
        // rather than answered from "main".
        EXPECT_EQ(call(app, "window", "title", json::object(), "gone"), error("window not found"));
      },
      window_plugins(), [](HeadlessBackend& backend) { backend.set_window_state("main", sample_state()); });
}

TEST(CoreWindowPlugin, RefusesBadArgumentsAndWhatThePlatformLacks) {
  // The texts tell three failures apart: the key itself is absent, a field inside the value is
  // absent, or something has the wrong type. A wrong type inside an object is prefixed with its
  // field, as for `width`. Sizes are unsigned, so -1 is refused, while positions are signed and
  // only the fraction in 1.5 is wrong. "#12345g" has the right length but a digit that is not
  // hexadecimal. The last two rows pass well-formed values, so their refusal is about the platform
  // and not the arguments.
  const std::tuple<const char*, const char*, json, std::string> cases[] = {
      {"window", "set_size", json::object(),
       "invalid args `value` for command `set_size`: command set_size missing required key value"},
      {"window",
       "set_size",
       {{"value", {{"width", 10}}}},
       "invalid args `value` for command `set_size`: missing field `height`"},
      {"window",
       "set_size",
       {{"value", {{"width", -1}, {"height", 2}}}},
       "invalid args `value` for command `set_size`: field `width`: invalid type: integer `-1`, expected u32"},
      {"window",
       "set_min_size",
       {{"value", "big"}},
       "invalid args `value` for command `set_min_size`: invalid type: string \"big\", expected a size { width, "
       "height }"},
      {"window",
       "set_position",
       {{"value", {{"x", 1.5}, {"y", 2}}}},
       "invalid args `value` for command `set_position`: field `x`: invalid type: floating point `1.5`, expected "
       "i32"},
      {"window",
       "set_title",
       {{"value", 3}},
       "invalid args `value` for command `set_title`: invalid type: integer `3`, expected a string"},
      {"window", "set_fullscreen", json::object(),
       "invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key value"},
      {"window",
       "request_user_attention",
       {{"value", "urgent"}},
       "invalid args `value` for command `request_user_attention`: invalid type: string \"urgent\", expected "
       "\"critical\", \"informational\" or null"},
      {"window",
       "set_theme",
       {{"value", "blue"}},
       "invalid args `value` for command `set_theme`: invalid type: string \"blue\", expected \"light\", \"dark\" or "
       "null"},
      {"window",
       "start_resize_dragging",
       {{"value", "Up"}},
       "invalid args `value` for command `start_resize_dragging`: invalid type: string \"Up\", expected one of "
       "North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest"},
      {"window",
       "set_cursor_icon",
       {{"value", "sparkles"}},
       "invalid args `value` for command `set_cursor_icon`: unknown cursor icon `sparkles`"},
      {"window",
       "set_size_constraints",
       {{"value", {{"maxWidth", "wide"}}}},
       "invalid args `value` for command `set_size_constraints`: field `maxWidth`: invalid type: string \"wide\", "
       "expected u32"},
      {"window",
       "monitor_from_point",
       {{"x", 1}},
       "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"},
      {"webview",
       "set_webview_background_color",
       {{"value", {1, 2}}},
       "invalid args `value` for command `set_webview_background_color`: invalid type: a sequence, expected a "
       "colour [r, g, b, a?] or \"#rrggbb\" / \"#rrggbbaa\""},
      {"webview",
       "set_webview_background_color",
       {{"value", "#12345g"}},
       "invalid args `value` for command `set_webview_background_color`: invalid type: string \"#12345g\", expected "
       "a colour [r, g, b, a?] or \"#rrggbb\" / \"#rrggbbaa\""},
      {"window", "set_icon", {{"value", 7}}, "resource id 7 is invalid"},
      {"window",
       "set_progress_bar",
       {{"value", {{"progress", 50}}}},
       "`set_progress_bar` is not supported on this platform"},
      {"webview",
       "set_webview_size",
       {{"value", {{"width", 1}, {"height", 1}}}},
       "`set_webview_size` is not supported on this platform"},
  };
  HeadlessApp::run(
      [&](const AppHandle& app) {
        for (const auto& [plugin, command, args, expected] : cases) {
          EXPECT_EQ(call(app, plugin, command, args), error(expected)) << plugin << "|" << command;
        }
      },
      window_plugins());
  // A change the window cannot make is refused in the same words.
  HeadlessApp::run(
      [&](const AppHandle& app) {
        // The argument is valid here, so the refusal comes from the backend, which this run's
        // options tell to turn window changes down. The empty callback only fills the place before
        // the options.
        EXPECT_EQ(call(app, "window", "set_maximizable", {{"value", false}}),
                  error("`set_maximizable` is not supported on this platform"));
      },
      window_plugins(), [](HeadlessBackend&) {}, HeadlessBackend::Options{.refuse_window_changes = true});
}

// Sends changes to the window, reads some back through queries, and then inspects the list of
// changes that the headless backend recorded. The list is checked by index, so adding, removing or
// moving a call shifts the indexes below.
TEST(CoreWindowPlugin, ChangesReachTheCallingWindow) {
  namespace c = window_change;
  // The result is kept because the recorded window is read through run.backend after the
  // application has finished.
  auto run = HeadlessApp::run(
      [&](const AppHandle& app) {
        // A size limit with both a minimum and a maximum is recorded as two changes, 5 and 6. From
        // there on the index is one ahead of the call's place in this table: set_min_size is at
        // place 6 here but is change 7.
        const std::pair<const char*, json> calls[] = {
            {"set_title", {{"value", "Drafts"}}},
            {"set_size", {{"value", {{"width", 1024}, {"height", 700}}}}},
            {"set_position", {{"value", {{"x", -5}, {"y", 40}}}}},
            {"request_user_attention", {{"value", "critical"}}},
            {"request_user_attention", {{"value", nullptr}}},
            {"set_size_constraints", {{"value", {{"minWidth", 300}, {"maxHeight", 900}}}}},
            {"set_min_size", {{"value", nullptr}}},
            {"set_theme", {{"value", "dark"}}},
            {"set_cursor_icon", {{"value", "notAllowed"}}},
            {"start_resize_dragging", {{"value", "SouthWest"}}},
            {"set_always_on_top", {{"value", true}}},
            {"hide", json::object()},
        };
        for (const auto& [command, args] : calls) {
          EXPECT_EQ(call(app, "window", command, args), ok(nullptr)) << command;
        }
        // The headless window applies what it records, so the queries see the new values: set_size
        // shows up as the inner size and set_position as the outer position.
        EXPECT_EQ(call(app, "window", "title", json::object()), ok("Drafts"));
        EXPECT_EQ(call(app, "window", "inner_size", json::object()), ok({{"width", 1024}, {"height", 700}}));
        EXPECT_EQ(call(app, "window", "outer_position", json::object()), ok({{"x", -5}, {"y", 40}}));
        EXPECT_EQ(call(app, "window", "theme", json::object()), ok("dark"));
        EXPECT_EQ(call(app, "window", "is_always_on_top", json::object()), ok(true));
        EXPECT_EQ(call(app, "window", "is_visible", json::object()), ok(false));
        // One toggle must end in the maximized state, so this relies on the window starting out
        // unmaximized, as this run sets no state of its own.
        EXPECT_EQ(call(app, "window", "internal_toggle_maximize", json::object()), ok(nullptr));
        EXPECT_EQ(call(app, "window", "is_maximized", json::object()), ok(true));
        // The two accepted colour forms: a hex string with its own alpha, and a list that leaves
        // alpha out.
        EXPECT_EQ(call(app, "webview", "set_webview_background_color", {{"value", "#10203080"}}), ok(nullptr));
        EXPECT_EQ(call(app, "webview", "set_webview_background_color", {{"value", {1, 2, 3}}}), ok(nullptr));
        EXPECT_EQ(call(app, "webview", "clear_all_browsing_data", json::object()), ok(nullptr));
        EXPECT_EQ(call(app, "window", "set_badge_count", {{"value", 3}}), ok(nullptr));
      },
      window_plugins());

  auto record = run.backend->window_record("main");
  ASSERT_TRUE(record);
  const auto& changes = record->changes;
  // Asserted, not just expected, because the lines below index up to changes[14]. The browsing
  // data and badge calls come after the last background change, so they add no entry and are
  // checked through fields of their own.
  ASSERT_EQ(changes.size(), 15u);
  // std::get throws when an entry holds another kind of change, so each of these lines checks the
  // order as well as the value. A JSON null must arrive as nullopt, distinct from true.
  EXPECT_EQ(std::get<c::UserAttention>(changes[3]).critical, std::optional(true));
  EXPECT_EQ(std::get<c::UserAttention>(changes[4]).critical, std::nullopt);
  // Unset bounds of a limit are open: 0 for the minimum, unbounded for the maximum.
  EXPECT_EQ(std::get<c::MinSize>(changes[5]).value, (PhysicalSize{300, 0}));
  // Only minWidth 300 and maxHeight 900 were given, so each limit has one real bound and one open
  // one.
  EXPECT_EQ(std::get<c::MaxSize>(changes[6]).value, (PhysicalSize{INT_MAX, 900}));
  // A null value lifts the limit, which is not the same as a minimum of 0 by 0.
  EXPECT_EQ(std::get<c::MinSize>(changes[7]).value, std::nullopt);
  // The page's camel-case name is turned into the CSS spelling.
  EXPECT_EQ(std::get<c::CursorIcon>(changes[9]).css_name, "not-allowed");
  EXPECT_EQ(std::get<c::StartResizeDragging>(changes[10]).edge, ResizeEdge::SouthWest);
  EXPECT_EQ(std::get<c::WebviewBackground>(changes[13]).rgba, (std::array<int, 4>{0x10, 0x20, 0x30, 0x80}));
  // A colour without alpha is opaque: {1, 2, 3} gains 255, whereas "#10203080" kept its own 0x80
  // above.
  EXPECT_EQ(std::get<c::WebviewBackground>(changes[14]).rgba, (std::array<int, 4>{1, 2, 3, 255}));
  EXPECT_EQ(record->browsing_data_clears, 1);
  // The number 3 sent by the page is stored as text.
  EXPECT_EQ(record->badge, std::optional<std::string>("3"));
}

}  // namespace
}  // namespace quorvin
