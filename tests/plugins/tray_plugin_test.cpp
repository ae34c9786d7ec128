// The `tray` plugin over headless tray icons: what each command hands the
// icon, the shapes it answers with, and its refusals.
#include <gtest/gtest.h>

#include "base/image.h"
#include "bridge/event_bus.h"
#include "bridge/resource_table.h"
#include "plugins/menu_plugin.h"
#include "plugins/tray_plugin.h"
#include "shell/headless/headless_tray_backend.h"
#include "support/headless_app.h"

namespace quorvin {
namespace {

using testing::call_command;
using testing::failure_text;
using json = nlohmann::json;

// Runs `scenario` on the main thread of an application with the `event`,
// `menu` and `tray` plugins and a window "main", on `backend`. The application
// (and with it the backend) lives as long as the returned handle.
AppHandle run_with_tray(std::unique_ptr<HeadlessBackend> backend, std::function<void(const AppHandle&)> scenario) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_core_menu_plugin());
  plugins.push_back(make_core_tray_plugin());
  return testing::HeadlessApp::run_on(std::move(backend), std::move(scenario), std::move(plugins)).app;
}

// What a scenario works with: `call` returns the bare response, for refusals; `ok` insists on
// success. Images are added straight to the resource table, without the `image` plugin.
struct TrayFixture {
  // Not owned. The application holds the backend, so this is valid only while the application
  // lives.
  HeadlessTrayBackend* backend = nullptr;
  AppHandle app;

  InvokeResponse call(const std::string& command, json body) const {
    return call_command(app, "tray", command, std::move(body));
  }
  json ok(const std::string& command, json body) const {
    auto response = call(command, std::move(body));
    // Records a failure and goes on. The text of a refusal is parsed too, so the caller may then
    // get a string where it expected an id.
    EXPECT_EQ(response.kind, InvokeResponse::Kind::JsonSuccess) << command << ": " << response.json_text;
    return json::parse(response.json_text);
  }
  std::uint32_t add_image(std::uint32_t width, std::uint32_t height, std::uint8_t shade) const {
    // The product starts from a `size_t`, so it is not worked out in 32 bits. Each byte gets the
    // same shade, alpha included: 2 x 3 gives 24 equal bytes.
    auto image = Image::from_rgba(std::vector<std::uint8_t>(std::size_t{width} * height * 4, shade), width, height);
    // Goes into the table of window "main", where the tray commands look up the ids they are
    // given.
    return resource_table_of(*app, "main")->add(std::make_shared<Image>(std::move(image).value()));
  }
  HeadlessTrayRecord record(const std::string& id) const {
    // A copy of the record at this moment; fetch it again after each command. An unknown id fails
    // the test and yields an empty record, so the checks after it have something to read.
    auto found = backend->tray_record(id);
    EXPECT_TRUE(found) << id;
    return found.value_or(HeadlessTrayRecord{});
  }
  std::string scripts() const {
    std::string all;
    // Needs the window to exist, so it is for use inside a scenario.
    const auto window = backend->window_record("main");
    for (const auto& script : window->scripts) all += script + "\n";
    return all;
  }
};

// The backend pointer is taken before ownership moves to the application, and `app` is filled in
// before the scenario starts. The fixture lives in this function, so a scenario must not keep its
// reference.
void with_tray(std::function<void(TrayFixture&)> scenario, HeadlessTrayBackend::TrayOptions options = {}) {
  auto backend = std::make_unique<HeadlessTrayBackend>(options);
  TrayFixture fixture;
  fixture.backend = backend.get();
  run_with_tray(std::move(backend), [&](const AppHandle& app) {
    fixture.app = app;
    scenario(fixture);
  });
}

TEST(TrayPlugin, NewHandsEveryOptionToTheIconAndAnswersRidAndId) {
  with_tray([](TrayFixture& t) {
    const auto icon = t.add_image(2, 3, 0x40);
    // `showMenuOnLeftClick` is set to false because the default is true; otherwise an ignored
    // option would go unnoticed.
    auto answer = t.ok("new", {{"options",
                                {{"id", "status"},
                                 {"icon", icon},
                                 {"tooltip", "All synced"},
                                 {"title", "Quorvin"},
                                 {"iconAsTemplate", true},
                                 {"showMenuOnLeftClick", false}}}});
    ASSERT_TRUE(answer.is_array());
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_TRUE(answer[0].is_number_unsigned());
    EXPECT_EQ(answer[1], "status");

    auto state = t.record("status").state;
    ASSERT_TRUE(state.icon);
    EXPECT_EQ(state.icon->width, 2u);
    EXPECT_EQ(state.icon->height, 3u);
    EXPECT_EQ(state.icon->rgba, std::vector<std::uint8_t>(24, 0x40));
    EXPECT_EQ(state.tooltip, "All synced");
    EXPECT_EQ(state.title, "Quorvin");
    EXPECT_TRUE(state.icon_as_template);
    EXPECT_FALSE(state.show_menu_on_left_click);
    // No menu and no directory were asked for, so both must stay unset.
    EXPECT_FALSE(state.menu);
    EXPECT_FALSE(state.temp_dir_path);
  });
}

TEST(TrayPlugin, NewWithoutOptionsGetsAFreshIdAndTheApplicationIcon) {
  with_tray([](TrayFixture& t) {
    // Leaving `options` out and passing null must mean the same: both icons get a numbered id,
    // counting from 1, and a resource id of their own.
    auto first = t.ok("new", json::object());
    auto second = t.ok("new", {{"options", nullptr}});
    EXPECT_EQ(first[1], "tray-icon-1");
    EXPECT_EQ(second[1], "tray-icon-2");
    EXPECT_NE(first[0], second[0]);

    // With no icon given, the application's own is shown, so the pixels are compared with the
    // context's image.
    const Image& app_icon = t.app->context().icon;
    auto state = t.record("tray-icon-1").state;
    ASSERT_TRUE(state.icon);
    EXPECT_EQ(state.icon->width, app_icon.width);
    EXPECT_EQ(state.icon->rgba, app_icon.rgba);
    EXPECT_TRUE(state.show_menu_on_left_click);
    // The older option name is still read.
    t.ok("new", {{"options", {{"id", "old-name"}, {"menuOnLeftClick", false}}}});
    // False differs from the default checked above, which proves that the option was read and not
    // skipped.
    EXPECT_FALSE(t.record("old-name").state.show_menu_on_left_click);
  });
}

TEST(TrayPlugin, NewRefusals) {
  with_tray([](TrayFixture& t) {
    t.ok("new", {{"options", {{"id", "taken"}}}});
    const auto table = resource_table_of(*t.app, "main");
    // A live resource of another type. It must be refused with the same text as an id that does
    // not exist.
    const auto not_an_image = table->add(std::make_shared<std::string>("text"));
    // The second row repeats the first with a valid handler: the channel must not outlive the
    // refusal. The `-1` is refused while the options are read, whereas 999 passes as a number and
    // fails in the table.
    const struct {
      json body;
      std::string text;
    } cases[] = {
        {{{"options", {{"id", "taken"}}}}, "a tray icon with the id `taken` already exists"},
        {{{"options", {{"id", "taken"}}}, {"handler", "__CHANNEL__:5"}},
         "a tray icon with the id `taken` already exists"},
        {{{"options", "status"}},
         "invalid args `options` for command `new`: invalid type: string \"status\", expected struct TrayIconOptions"},
        {{{"options", {{"title", 5}}}},
         "invalid args `options` for command `new`: `title`: invalid type: integer `5`, expected a string"},
        {{{"options", {{"icon", -1}}}},
         "invalid args `options` for command `new`: `icon`: invalid type: integer `-1`, expected u32"},
        {{{"options", {{"icon", 999}}}}, "resource id 999 is invalid"},
        {{{"options", {{"icon", not_an_image}}}}, "resource id " + std::to_string(not_an_image) + " is invalid"},
        {{{"options", {{"menu", 998}}}}, "resource id 998 is invalid"},
        {{{"handler", "callback-7"}},
         "invalid channel value `callback-7`, expected a string in the `__CHANNEL__:ID` format"},
    };
    // The rows without an id would have received `tray-icon-1` had one of them gone through, so
    // that is the id looked for afterwards.
    for (const auto& row : cases) EXPECT_EQ(failure_text(t.call("new", row.body)), row.text) << row.body.dump();
    // A refused call leaves nothing behind: no icon, and no channel whose
    // end would reach the page.
    EXPECT_FALSE(t.backend->tray_record("tray-icon-1"));
    // Looks for a delivery on any channel, since an end message would reach the page as a script.
    EXPECT_EQ(t.scripts().find("[\"channel\"]("), std::string::npos) << t.scripts();
  });
}

TEST(TrayPlugin, SettersChangeTheIconAndNullClears) {
  with_tray([](TrayFixture& t) {
    // Tooltip and title start out set, so a command that did nothing could not pass for one that
    // changed or cleared them.
    auto rid = t.ok("new", {{"options", {{"id", "t"}, {"tooltip", "before"}, {"title", "before"}}}})[0];
    const auto icon = t.add_image(1, 1, 0xff);

    t.ok("set_icon", {{"rid", rid}, {"value", icon}});
    EXPECT_EQ(t.record("t").state.icon->rgba, std::vector<std::uint8_t>(4, 0xff));
    t.ok("set_icon", {{"rid", rid}, {"value", nullptr}});
    // For the icon, null means a fallback and not an empty tray: the application's image returns.
    // The other optional settings become unset.
    EXPECT_EQ(t.record("t").state.icon->rgba, t.app->context().icon.rgba);  // back to the application's

    t.ok("set_tooltip", {{"rid", rid}, {"value", "after"}});
    EXPECT_EQ(t.record("t").state.tooltip, "after");
    t.ok("set_tooltip", {{"rid", rid}, {"value", nullptr}});
    EXPECT_FALSE(t.record("t").state.tooltip);

    t.ok("set_title", {{"rid", rid}, {"value", "after"}});
    EXPECT_EQ(t.record("t").state.title, "after");
    t.ok("set_title", {{"rid", rid}});  // absent is null
    EXPECT_FALSE(t.record("t").state.title);

    t.ok("set_visible", {{"rid", rid}, {"value", false}});
    // Hiding keeps the icon and its record. Visibility is recorded beside the state, not in it.
    EXPECT_FALSE(t.record("t").visible);
    t.ok("set_visible", {{"rid", rid}, {"value", true}});
    EXPECT_TRUE(t.record("t").visible);

    t.ok("set_temp_dir_path", {{"rid", rid}, {"value", "/tmp/icons"}});
    EXPECT_EQ(t.record("t").state.temp_dir_path, "/tmp/icons");
    t.ok("set_temp_dir_path", {{"rid", rid}, {"value", nullptr}});
    EXPECT_FALSE(t.record("t").state.temp_dir_path);

    t.ok("set_icon_as_template", {{"rid", rid}, {"value", true}});
    EXPECT_TRUE(t.record("t").state.icon_as_template);
    t.ok("set_show_menu_on_left_click", {{"rid", rid}, {"value", false}});
    EXPECT_FALSE(t.record("t").state.show_menu_on_left_click);

    const auto other = t.add_image(1, 1, 0x11);
    // Sets both at once and names its arguments `icon` and `asTemplate` instead of `value`. The
    // template flag was true from the earlier command, so false shows that it is written too.
    t.ok("set_icon_with_as_template", {{"rid", rid}, {"icon", other}, {"asTemplate", false}});
    EXPECT_EQ(t.record("t").state.icon->rgba, std::vector<std::uint8_t>(4, 0x11));
    EXPECT_FALSE(t.record("t").state.icon_as_template);

    // The icon has no menu at this point; clearing it anyway is accepted.
    t.ok("set_menu", {{"rid", rid}, {"value", nullptr}});
    EXPECT_FALSE(t.record("t").state.menu);
  });
}

TEST(TrayPlugin, SetterRefusals) {
  with_tray([](TrayFixture& t) {
    auto rid = t.ok("new", {{"options", {{"id", "t"}}}})[0].get<std::uint32_t>();
    const auto image = t.add_image(1, 1, 0);
    // `set_title` takes a missing value as null, but `set_visible` has no empty state and needs
    // the key. A tray id given as an icon fails like an unknown one, because the lookup goes by
    // type.
    const struct {
      std::string command;
      json body;
      std::string text;
    } cases[] = {
        {"set_title",
         {{"value", "x"}},
         "invalid args `rid` for command `set_title`: command set_title missing required key rid"},
        {"set_title", {{"rid", 4242}, {"value", "x"}}, "resource id 4242 is invalid"},
        // An image is not a tray icon.
        {"set_title", {{"rid", image}, {"value", "x"}}, "resource id " + std::to_string(image) + " is invalid"},
        {"set_title",
         {{"rid", rid}, {"value", 3}},
         "invalid args `value` for command `set_title`: invalid type: integer `3`, expected a string"},
        {"set_visible",
         {{"rid", rid}},
         "invalid args `value` for command `set_visible`: command set_visible missing required key value"},
        {"set_visible",
         {{"rid", rid}, {"value", "yes"}},
         "invalid args `value` for command `set_visible`: invalid type: string \"yes\", expected a boolean"},
        {"set_icon", {{"rid", rid}, {"value", rid}}, "resource id " + std::to_string(rid) + " is invalid"},
        {"set_menu", {{"rid", rid}, {"value", 77}}, "resource id 77 is invalid"},
        {"set_icon_with_as_template",
         {{"rid", rid}, {"icon", nullptr}},
         "invalid args `asTemplate` for command `set_icon_with_as_template`: command set_icon_with_as_template "
         "missing required key asTemplate"},
    };
    for (const auto& row : cases) {
      EXPECT_EQ(failure_text(t.call(row.command, row.body)), row.text) << row.command << " " << row.body.dump();
    }
    // Neither refused icon command may have touched the icon. Creating it does not count as a
    // change, so the number is still 0.
    EXPECT_EQ(t.record("t").icon_changes, 0);
  });
}

TEST(TrayPlugin, GetByIdReachesTheSameIconUnderANewRid) {
  with_tray([](TrayFixture& t) {
    auto first = t.ok("new", {{"options", {{"id", "shared"}}}})[0];
    // Answers with the bare resource id, not the pair that `new` gives. It is a further id for the
    // same icon, so both can be used on it.
    auto again = t.ok("get_by_id", {{"id", "shared"}});
    ASSERT_TRUE(again.is_number_unsigned());
    EXPECT_NE(again, first);
    t.ok("set_title", {{"rid", again}, {"value", "through the second rid"}});
    EXPECT_EQ(t.record("shared").state.title, "through the second rid");

    // An unknown id is answered with null, while a call without the `id` key is refused.
    EXPECT_EQ(t.ok("get_by_id", {{"id", "nothing"}}), nullptr);
    EXPECT_EQ(failure_text(t.call("get_by_id", json::object())),
              "invalid args `id` for command `get_by_id`: command get_by_id missing required key id");
  });
}

TEST(TrayPlugin, RemoveByIdTakesTheIconAwayAndItsRidsThenRefuse) {
  with_tray([](TrayFixture& t) {
    auto rid = t.ok("new", {{"options", {{"id", "gone"}}}, {"handler", "__CHANNEL__:77"}})[0];
    EXPECT_EQ(t.ok("remove_by_id", {{"id", "gone"}}), nullptr);
    // The backend keeps the record of a removed icon and marks it, which is why it can still be
    // read here.
    EXPECT_TRUE(t.record("gone").removed);
    // The page's handler channel ends with the icon.
    EXPECT_NE(t.scripts().find(testing::channel_delivery(77) + R"({"end":true,"index":0}))"), std::string::npos)
        << t.scripts();

    // The resource id outlives the icon, so the refusal says that the icon was removed rather than
    // that the id is invalid.
    EXPECT_EQ(failure_text(t.call("set_title", {{"rid", rid}, {"value", "late"}})), "tray icon `gone` was removed");
    EXPECT_EQ(t.ok("get_by_id", {{"id", "gone"}}), nullptr);
    // Removing again is not an error, and the id is free for a new icon.
    EXPECT_EQ(t.ok("remove_by_id", {{"id", "gone"}}), nullptr);
    // The new icon takes over the id `gone` and its record, so `removed` reads false again.
    t.ok("new", {{"options", {{"id", "gone"}}}});
    EXPECT_FALSE(t.record("gone").removed);
    // The old rid still names the removed icon, not its successor.
    EXPECT_EQ(failure_text(t.call("set_title", {{"rid", rid}, {"value", "late"}})), "tray icon `gone` was removed");
  });
}

TEST(TrayPlugin, HostEventsReachTheHandlerWithTheIconId) {
  with_tray([](TrayFixture& t) {
    t.ok("new", {{"options", {{"id", "clicky"}}}, {"handler", "__CHANNEL__:91"}});
    t.backend->simulate_tray_event("clicky", {{"type", "Click"}, {"button", "Left"}, {"buttonState", "Up"}});
    // The plugin adds the icon's `id` to what the host reported. The order of keys here does not
    // matter: nlohmann sorts them by default, so both sides dump to the same text.
    const json expected = {{"type", "Click"}, {"button", "Left"}, {"buttonState", "Up"}, {"id", "clicky"}};
    EXPECT_NE(t.scripts().find(testing::channel_delivery(91) + R"({"message":)" + expected.dump() + R"(,"index":0}))"),
              std::string::npos)
        << t.scripts();
    // An icon made without a handler drops its events: the next event of the
    // other icon is the one script that follows.
    t.ok("new", {{"options", {{"id", "quiet"}}}});
    // Counted after `quiet` was made, so only scripts caused by the two events that follow are
    // compared.
    const std::size_t before = t.backend->window_record("main")->scripts.size();
    t.backend->simulate_tray_event("quiet", {{"type", "Click"}, {"button", "Left"}, {"buttonState", "Up"}});
    t.backend->simulate_tray_event("clicky", {{"type", "Enter"}});
    const auto scripts = t.backend->window_record("main")->scripts;
    // One more script for two events: the one for `quiet` was dropped. The script that came is
    // number 1 on channel 91, after the click at 0, so the dropped event used up no number either.
    ASSERT_EQ(scripts.size(), before + 1) << t.scripts();
    const json marker = {{"type", "Enter"}, {"id", "clicky"}};
    EXPECT_NE(scripts.back().find(testing::channel_delivery(91) + R"({"message":)" + marker.dump() + R"(,"index":1}))"),
              std::string::npos)
        << scripts.back();
  });
}

// Labels of a shown menu's top level, check items marked "[x]" or "[ ]".
std::vector<std::string> labels(const std::optional<Menu>& menu) {
  std::vector<std::string> shown;
  // No menu and an empty menu look the same in this list, so the tests check for a missing menu on
  // the record itself.
  if (!menu) return shown;
  for (const auto& item : menu->items) {
    // `checked` has three states: unset for an ordinary item, which gets no mark, then true and
    // false. An unchecked Sync gives "[ ] Sync".
    shown.push_back(item.checked ? (*item.checked ? "[x] " : "[ ] ") + item.label : item.label);
  }
  return shown;
}

TEST(TrayPlugin, ThePageMenuIsShownAndFollowsThePagesChanges) {
  with_tray([](TrayFixture& t) {
    // Calls the `menu` plugin in the same application. The ids it returns are passed to the tray
    // commands below, so both plugins must share one resource table.
    auto menu_call = [&](const std::string& command, json body) {
      auto response = call_command(t.app, "menu", command, std::move(body));
      EXPECT_EQ(response.kind, InvokeResponse::Kind::JsonSuccess) << command << ": " << response.json_text;
      return json::parse(response.json_text);
    };
    // The items are made on their own first, so the test has their ids and can change them after
    // they are in a menu.
    auto open = menu_call("new", {{"kind", "MenuItem"}, {"options", {{"id", "open"}, {"text", "Open"}}}})[0];
    auto sync =
        menu_call("new", {{"kind", "Check"}, {"options", {{"id", "sync"}, {"text", "Sync"}, {"checked", false}}}})[0];
    auto menu = menu_call("new", {{"kind", "Menu"}, {"options", {{"items", {{{"rid", open}}, {{"rid", sync}}}}}}})[0];

    auto rid = t.ok("new", {{"options", {{"id", "m"}, {"menu", menu}}}})[0];
    EXPECT_EQ(labels(t.record("m").state.menu), (std::vector<std::string>{"Open", "[ ] Sync"}));

    // A change the page makes afterwards reaches the tray's menu.
    menu_call("set_text", {{"rid", open}, {"kind", "MenuItem"}, {"text", "Open inbox"}});
    // Nothing is sent to the tray between the change and this check: the menu follows by itself,
    // and the other item keeps its place and its mark.
    EXPECT_EQ(labels(t.record("m").state.menu), (std::vector<std::string>{"Open inbox", "[ ] Sync"}));

    // Choosing an item tells the page; a check item flips in the page's model.
    std::vector<std::string> payloads;
    // Listens before the choice is made, and gathers each payload, so a second event for one
    // choice would show up as well.
    event_bus(*t.app)->listen(kMenuEventName, EventTarget::any(),
                              [&](const NativeEvent& event) { payloads.push_back(event.payload_json); });
    // Only the tray reports the choice. The check must flip in the page's model, from the false it
    // was made with to true.
    t.backend->simulate_tray_menu_choice("m", "sync");
    EXPECT_EQ(payloads, std::vector<std::string>{"\"sync\""});
    EXPECT_EQ(menu_call("is_checked", {{"rid", sync}, {"kind", "Check"}}), true);

    // Once the tray shows no menu, the page's changes stay away from it.
    t.ok("set_menu", {{"rid", rid}, {"value", nullptr}});
    EXPECT_FALSE(t.record("m").state.menu);
    // The item lives on in the page's `menu`, so the command succeeds. The new text must not bring
    // a menu back to the tray.
    menu_call("set_text", {{"rid", open}, {"kind", "MenuItem"}, {"text", "Elsewhere"}});
    EXPECT_FALSE(t.record("m").state.menu);

    // A submenu serves as a menu; a single item does not.
    auto submenu =
        menu_call("new", {{"kind", "Submenu"}, {"options", {{"text", "More"}, {"items", {{{"rid", open}}}}}}})[0];
    t.ok("set_menu", {{"rid", rid}, {"value", submenu}});
    // The items of the submenu become the top level, and its own text, "More", is not shown.
    // "Elsewhere" is the text set while the tray had no menu.
    EXPECT_EQ(labels(t.record("m").state.menu), (std::vector<std::string>{"Elsewhere"}));
    EXPECT_EQ(failure_text(t.call("set_menu", {{"rid", rid}, {"value", open}})),
              "resource id " + open.dump() + " is a MenuItem, not a Menu");
  });
}

TEST(TrayPlugin, IconsLeaveTheTrayAtExit) {
  // Declared out here because the record is read after the run. The pointer is taken from `owned`
  // before the move below gives the backend to the application.
  HeadlessTrayBackend* backend = nullptr;
  auto owned = std::make_unique<HeadlessTrayBackend>();
  backend = owned.get();
  // The application, and with it the backend, outlives the run.
  const AppHandle finished = run_with_tray(std::move(owned), [](const AppHandle& app) {
    // The icon is not removed by the scenario, so its removal can only come from the end of the
    // run.
    ASSERT_EQ(call_command(app, "tray", "new", {{"options", {{"id", "until-exit"}}}}).kind,
              InvokeResponse::Kind::JsonSuccess);
  });
  // Valid only because `finished` is still in scope: it looks unused, but dropping it would let
  // the backend go and leave this pointer dangling.
  EXPECT_TRUE(backend->tray_record("until-exit")->removed);
}

TEST(TrayPlugin, ADesktopWithoutTrayRefusesNew) {
  // This backend has a tray but is told to fail when an icon is made, and its own text must reach
  // the page.
  with_tray([](TrayFixture& t) { EXPECT_EQ(failure_text(t.call("new", json::object())), "no tray on this desktop"); },
            {.fail_creation = true});
  // The backend default says so in its own words.
  run_with_tray(std::make_unique<HeadlessBackend>(), [](const AppHandle& app) {
    // The plain headless backend brings no tray of its own, so the refusal comes from the default
    // behaviour, with a different text from the one above.
    EXPECT_EQ(failure_text(call_command(app, "tray", "new", json::object())),
              "tray icons are not supported on this desktop");
  });
}

}  // namespace
}  // namespace quorvin
