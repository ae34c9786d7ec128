/*
 * Builds the command tables behind the `window` and `webview` plugins and serves them through one
 * small plugin class. A command is a name mapped to a handler, and small factories make handlers
 * that read window state, apply a change, call a native method or refuse. A handler that takes
 * arguments decodes them first, then goes through on_window to reach the native window of the
 * calling page, and answers the call by resolve or reject. Queries read the state afresh from the
 * native window, so the tables hold no window data. A handler has to answer its call exactly once
 * on whichever path it takes.
 */
#include "plugins/window_plugin.h"

#include "bridge/command_args.h"
#include "bridge/resource_table.h"
#include "plugins/window_json.h"
#include "shell/application.h"

namespace quorvin {
namespace {

using nlohmann::json;
namespace change = window_change;

// The calling page's window, held for the length of one command. Commands
// run on the main thread, where the native side may be used directly.
struct CallingWindow {
  // Shared ownership keeps the Window object alive while the command runs, even if the application
  // lets go of it meanwhile, as a close may cause. `native` is only borrowed through it and must
  // not be kept beyond the command.
  std::shared_ptr<Window> window;
  NativeWindow* native = nullptr;
};

Result<CallingWindow> calling_window(const Invocation& call) {
  auto window = call.app->find_window(call.window_label);
  // An unknown label and a window without a native side both give null here, so the page gets the
  // same error for the two.
  NativeWindow* native = window ? window->native() : nullptr;
  if (!native) return fail("window not found");
  return CallingWindow{std::move(window), native};
}

// Runs `act(native)` on the calling window, which answers the call; without
// the window the call is refused.
template <class Act>
void on_window(const Invocation& call, Act act) {
  auto target = calling_window(call);
  if (!target) return call.reject(target.error());
  // `act` runs before on_window returns, which is why the lambdas passed in may capture the
  // caller's locals by reference. Work that finishes later must copy what it needs.
  act(*target->native);
}

// A command answering with something read from the window's state.
CommandHandler query(std::function<json(const WindowState&)> read) {
  // `read` is moved into the handler because the handler outlives this factory and is called as
  // long as the table exists.
  return [read = std::move(read)](const Invocation& call) {
    on_window(call, [&](NativeWindow& native) { call.resolve(read(native.state())); });
  };
}

void apply_change(const Invocation& call, const WindowChange& requested) {
  on_window(call, [&](NativeWindow& native) {
    // A false result is answered as unsupported by the platform, so bad arguments have to be
    // refused before this point or the page is told the wrong reason.
    if (!native.apply(requested)) return call.reject(unsupported_command(call.command));
    call.resolve(nullptr);
  });
}

// The arguments of the commands that take more than a shaped `value`.
template <class T>
struct Value {
  // The `{}` gives an argument that was left out a defined value: false, zero, a null pointer or
  // an empty optional.
  T value{};
};
struct Point {
  double x = 0;
  double y = 0;
};

// A command making one fixed change.
CommandHandler changes(WindowChange requested) {
  // The handler owns the change and applies the same one on each call; whatever arguments the page
  // sends are not looked at.
  return [requested = std::move(requested)](const Invocation& call) { apply_change(call, requested); };
}

// A command setting a flag from its `{ value: boolean }`.
CommandHandler sets_flag(WindowFlag flag) {
  // The page's boolean becomes the new state of the flag, so one command serves both directions:
  // `set_resizable` with false applies Flag{Resizable, false}.
  return with_args({required("value", &Value<bool>::value)}, [flag](const Invocation& call, const Value<bool>& args) {
    apply_change(call, change::Flag{flag, args.value});
  });
}

// A command setting a value decoded by `decode` as change `Change`.
template <class Change, class Decode>
CommandHandler sets(Decode decode) {
  return [decode](const Invocation& call) {
    // Decoding comes before the window lookup, so a bad argument is reported as such even when the
    // window is gone.
    auto value = decode(call);
    if (!value) return call.reject(value.error());
    // The decoder's value must fit the field of `Change`. For the optional decoders the Result
    // tells success and the inner optional tells whether the page gave a value: theme_value turns
    // null into nullopt, and Theme{nullopt} is then applied, not skipped.
    apply_change(call, Change{*value});
  };
}

CommandHandler unsupported() {
  // Refuses without looking at arguments or window, so the answer is the same for a well-formed
  // call and a malformed one.
  return [](const Invocation& call) { call.reject(unsupported_command(call.command)); };
}

// A command calling `act(native)` and answering nothing.
CommandHandler acts(void (NativeWindow::*act)()) {
  return [act](const Invocation& call) {
    on_window(call, [&](NativeWindow& native) {
      (native.*act)();
      // `act` reports nothing back, so this answer says that the method was called and has
      // returned, not what came of it.
      call.resolve(nullptr);
    });
  };
}

void set_size_constraints(const Invocation& call) {
  auto constraints = size_constraints_value(call);
  if (!constraints) return call.reject(constraints.error());
  on_window(call, [&](NativeWindow& native) {
    // A limit the page left out is still applied, as nullopt: `{ minWidth: 400 }` applies a
    // minimum of 400 by 0 and then the same change set_max_size makes for null. The `||` stops at
    // the first refusal, so the maximum is not tried once the minimum is refused.
    if (!native.apply(change::MinSize{constraints->min}) || !native.apply(change::MaxSize{constraints->max})) {
      return call.reject(unsupported_command(call.command));
    }
    call.resolve(nullptr);
  });
}

// The badge is the application's unread dot: the desktop has no standard
// way to show a label or a number on a launcher, so any label or a count
// above zero shows the dot and null or zero clears it.
void set_badge(const Invocation& call, const std::optional<std::string>& text) {
  on_window(call, [&](NativeWindow& native) {
    native.set_badge_label(text);
    call.resolve(nullptr);
  });
}

void set_badge_label(const Invocation& call, const Value<std::optional<std::string>>& args) {
  set_badge(call, args.value);
}

void set_badge_count(const Invocation& call, const Value<std::optional<std::int64_t>>& args) {
  const auto count = args.value.value_or(0);
  // A missing or null count has become 0 by now, and a negative one is treated like zero: 3 passes
  // the text "3", while 0 and -2 pass nullopt.
  set_badge(call, count > 0 ? std::optional(std::to_string(count)) : std::nullopt);
}

void monitor_from_point(const Invocation& call, const Point& args) {
  // The monitors come from the calling window's state, so the command needs that window although
  // the point has nothing to do with it. A point outside all monitors is answered with null.
  on_window(call,
            [&](NativeWindow& native) { call.resolve(monitor_json(monitor_at(native.state(), args.x, args.y))); });
}

CommandTable window_commands() {
  using S = const WindowState&;
  // Entries written as bare lambdas that skip on_window, such as `get_all_windows` and
  // `activity_name`, answer even when the calling window cannot be found; the entries made by
  // `query`, `acts`, `changes` and `sets` need it.
  CommandTable table = {
      {"get_all_windows", [](const Invocation& call) { call.resolve(call.app->window_labels()); }},
      {"scale_factor", query([](S s) { return json(s.scale_factor); })},
      {"inner_position", query([](S s) { return position_json(s.inner_position); })},
      {"outer_position", query([](S s) { return position_json(s.outer_position); })},
      {"inner_size", query([](S s) { return size_json(s.inner_size); })},
      {"outer_size", query([](S s) { return size_json(s.outer_size); })},
      {"is_fullscreen", query([](S s) { return json(s.fullscreen); })},
      {"is_minimized", query([](S s) { return json(s.minimized); })},
      {"is_maximized", query([](S s) { return json(s.maximized); })},
      {"is_focused", query([](S s) { return json(s.focused); })},
      {"is_decorated", query([](S s) { return json(s.decorated); })},
      {"is_resizable", query([](S s) { return json(s.resizable); })},
      {"is_maximizable", query([](S s) { return json(s.maximizable); })},
      {"is_minimizable", query([](S s) { return json(s.minimizable); })},
      {"is_closable", query([](S s) { return json(s.closable); })},
      {"is_visible", query([](S s) { return json(s.visible); })},
      {"is_enabled", query([](S s) { return json(s.enabled); })},
      {"is_always_on_top", query([](S s) { return json(s.always_on_top); })},
      {"title", query([](S s) { return json(s.title); })},
      {"current_monitor", query([](S s) { return monitor_json(s.current_monitor); })},
      {"primary_monitor", query([](S s) { return monitor_json(s.primary_monitor); })},
      {"available_monitors", query([](S s) {
         // Starting from an explicit array makes an empty monitor list come out as `[]`; a default
         // json value would be null.
         json monitors = json::array();
         for (const auto& monitor : s.monitors) monitors.push_back(monitor_json(monitor));
         return monitors;
       })},
      {"monitor_from_point", with_args({required("x", &Point::x), required("y", &Point::y)}, monitor_from_point)},
      {"cursor_position", query([](S s) { return position_json(s.cursor); })},
      {"theme", query([](S s) { return json(s.dark_theme ? "dark" : "light"); })},
      // Mobile notions with no desktop counterpart.
      {"activity_name", [](const Invocation& call) { call.resolve(nullptr); }},
      {"scene_identifier", [](const Invocation& call) { call.resolve(nullptr); }},

      {"internal_toggle_maximize", acts(&NativeWindow::toggle_maximize)},
      {"toggle_maximize", acts(&NativeWindow::toggle_maximize)},
      {"start_dragging", acts(&NativeWindow::start_dragging)},
      {"request_user_attention", sets<change::UserAttention>(attention_value)},
      {"set_title", sets<change::Title>([](const Invocation& call) { return arg<std::string>(call, "value"); })},
      {"set_size", sets<change::InnerSize>(size_value)},
      {"set_min_size", sets<change::MinSize>(optional_size_value)},
      {"set_max_size", sets<change::MaxSize>(optional_size_value)},
      {"set_size_constraints", set_size_constraints},
      {"set_position", sets<change::Position>(position_value)},
      {"center", changes(change::Center{})},
      {"maximize", changes(change::Flag{WindowFlag::Maximized, true})},
      {"unmaximize", changes(change::Flag{WindowFlag::Maximized, false})},
      {"minimize", changes(change::Flag{WindowFlag::Minimized, true})},
      {"unminimize", changes(change::Flag{WindowFlag::Minimized, false})},
      {"show", changes(change::Flag{WindowFlag::Visible, true})},
      {"hide", changes(change::Flag{WindowFlag::Visible, false})},
      {"set_focus", changes(change::Flag{WindowFlag::Focused, true})},
      {"close", acts(&NativeWindow::close)},
      {"destroy", changes(change::Destroy{})},
      {"set_fullscreen", sets_flag(WindowFlag::Fullscreen)},
      // Full screen without a separate workspace is what full screen is here.
      {"set_simple_fullscreen", sets_flag(WindowFlag::Fullscreen)},
      {"set_decorations", sets_flag(WindowFlag::Decorated)},
      {"set_always_on_top", sets_flag(WindowFlag::AlwaysOnTop)},
      {"set_always_on_bottom", sets_flag(WindowFlag::AlwaysOnBottom)},
      {"set_resizable", sets_flag(WindowFlag::Resizable)},
      {"set_skip_taskbar", sets_flag(WindowFlag::SkipTaskbar)},
      {"set_enabled", sets_flag(WindowFlag::Enabled)},
      {"set_closable", sets_flag(WindowFlag::Closable)},
      {"set_minimizable", sets_flag(WindowFlag::Minimizable)},
      {"set_maximizable", sets_flag(WindowFlag::Maximizable)},
      {"set_focusable", sets_flag(WindowFlag::Focusable)},
      {"set_visible_on_all_workspaces", sets_flag(WindowFlag::VisibleOnAllWorkspaces)},
      {"set_ignore_cursor_events", sets_flag(WindowFlag::IgnoreCursorEvents)},
      {"set_cursor_visible", sets_flag(WindowFlag::CursorVisible)},
      {"set_cursor_position", sets<change::CursorPosition>(position_value)},
      {"set_cursor_icon", sets<change::CursorIcon>(cursor_icon_value)},
      {"set_theme", sets<change::Theme>(theme_value)},
      {"start_resize_dragging", sets<change::StartResizeDragging>(resize_edge_value)},
      {"set_icon", with_args({required("value", &Value<std::shared_ptr<Image>>::value, resource_arg<Image>)},
                             [](const Invocation& call, const Value<std::shared_ptr<Image>>& args) {
                               // The page sends a resource id, which resource_arg turns into a
                               // shared image. The change takes the image itself, so the pointer
                               // is dereferenced here, and this relies on the argument having been
                               // decoded to a real image.
                               apply_change(call, change::Icon{*args.value});
                             })},
      {"set_badge_label", with_args({optional("value", &Value<std::optional<std::string>>::value)}, set_badge_label)},
      {"set_badge_count", with_args({optional("value", &Value<std::optional<std::int64_t>>::value)}, set_badge_count)},
  };
  // What the desktop has no counterpart for, or what pages may not do here
  // (open windows of their own).
  for (const char* name : {"create", "set_background_color", "set_content_protected", "set_cursor_grab", "set_effects",
                           "set_overlay_icon", "set_progress_bar", "set_shadow", "set_title_bar_style"}) {
    // Giving these names a handler of their own lets the page receive the platform's refusal,
    // naming the command, as the answer to its call.
    table.emplace(name, unsupported());
  }
  return table;
}

CommandTable webview_commands() {
  using S = const WindowState&;
  // Focus and visibility of the web view travel as WindowFlag values through the same apply_change
  // as the window's own flags, so the factories above serve both tables.
  CommandTable table = {
      {"get_all_webviews",
       [](const Invocation& call) {
         // Each window holds one web view, labelled as the window.
         json webviews = json::array();
         // One label fills both fields: a window labelled `main` gives `{"label": "main",
         // "windowLabel": "main"}`. With no windows the answer is an empty array.
         for (const auto& label : call.app->window_labels()) {
           webviews.push_back({{"label", label}, {"windowLabel", label}});
         }
         call.resolve(webviews);
       }},
      {"webview_position", query([](S s) { return position_json(s.webview_position); })},
      {"webview_size", query([](S s) { return size_json(s.webview_size); })},
      {"internal_toggle_devtools", changes(change::ToggleDevtools{})},
      {"set_webview_focus", changes(change::Flag{WindowFlag::WebviewFocused, true})},
      {"webview_show", changes(change::Flag{WindowFlag::WebviewVisible, true})},
      {"webview_hide", changes(change::Flag{WindowFlag::WebviewVisible, false})},
      {"set_webview_background_color", sets<change::WebviewBackground>(color_value)},
      {"clear_all_browsing_data",
       [](const Invocation& call) {
         on_window(call, [&](NativeWindow& native) {
           // The callback copies `call`, since clearing may finish after this handler has returned
           // and the reference it was given may no longer be valid. It keeps neither the window
           // nor the native pointer, so it must not use them.
           const bool started = native.clear_browsing_data([call](Result<void> outcome) {
             if (outcome) return call.resolve(nullptr);
             call.reject(outcome.error());
           });
           // When clearing has started, the callback alone answers. This line covers the other
           // case and relies on the callback never running after a false result, as the call would
           // then be answered twice.
           if (!started) call.reject(unsupported_command(call.command));
         });
       }},
      {"print", acts(&NativeWindow::print)},
      {"set_webview_zoom", with_args({required("value", &Value<double>::value)},
                                     [](const Invocation& call, const Value<double>& args) {
                                       on_window(call, [&](NativeWindow& native) {
                                         // Called directly, not through apply_change, because
                                         // set_zoom returns nothing that could mean a refusal. The
                                         // factor is handed on as the page sent it.
                                         native.set_zoom(args.value);
                                         call.resolve(nullptr);
                                       });
                                     })},
  };
  // The web view always fills its window's content area, and pages cannot
  // make windows or web views of their own.
  for (const char* name : {"create_webview", "create_webview_window", "reparent", "set_webview_auto_resize",
                           "set_webview_position", "set_webview_size", "webview_close"}) {
    table.emplace(name, unsupported());
  }
  return table;
}

// Holds a name and a finished table and adds no behaviour, so the two plugins differ only in what
// they are constructed with.
class TablePlugin : public Plugin {
 public:
  // Both arguments are taken by value and moved, so a table built in the call is not copied
  // handler by handler.
  TablePlugin(std::string name, CommandTable commands) : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string name() const override { return name_; }
  // The reference points into this object and is valid only as long as the plugin lives. No method
  // changes the table after construction.
  const CommandTable& commands() const override { return commands_; }

 private:
  std::string name_;
  CommandTable commands_;
};

}  // namespace

// The table is built anew on each call and belongs to the returned plugin, which the caller owns.
std::unique_ptr<Plugin> make_core_window_plugin() { return std::make_unique<TablePlugin>("window", window_commands()); }

std::unique_ptr<Plugin> make_core_webview_plugin() {
  return std::make_unique<TablePlugin>("webview", webview_commands());
}

}  // namespace quorvin
