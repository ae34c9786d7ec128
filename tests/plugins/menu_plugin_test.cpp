// The `image`, `resources` and `menu` core plugins, driven as the page of
// window "main" would call them, on the headless backend.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plugins/image_decoding.h"
#include "plugins/image_plugin.h"
#include "plugins/menu_plugin.h"
#include "plugins/resources_plugin.h"
#include "shell/headless/headless_backend.h"
#include "support/headless_app.h"
#include "support/scratch_directory.h"

namespace quorvin {
namespace {

using nlohmann::json;

// A 2 x 1 PNG: one opaque red pixel, one half-transparent blue one.
const std::vector<std::uint8_t> kTwoPixelPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// Four bytes a pixel, so 2 * 1 * 4 = 8. The blue pixel keeps its 255 beside an alpha of 128;
// pixels scaled by their alpha would read 128 there, and the comparisons below would fail.
const std::vector<std::uint8_t> kTwoPixelRgba = {255, 0, 0, 255, 0, 0, 255, 128};

// Headless, plus what menus were asked of the windows, and a way to play
// the user choosing a menu item.
class MenuRecordingBackend : public HeadlessBackend {
 public:
  // Keyed by window label. An empty optional is stored as well, so a window whose menu was cleared
  // differs from one that was never asked about.
  std::map<std::string, std::optional<Menu>> window_menus;
  // In the order of the calls, with an empty position where none was given. The window label is
  // dropped, so a test cannot tell from here which window was meant.
  std::vector<std::pair<Menu, std::optional<MenuPosition>>> popups;
  // Filled by `run`, so a scenario can fire the callbacks itself, but only once the backend is
  // running.
  BackendEvents events;

  int run(BackendEvents given) override {
    // The copy has to come first: the next line moves `given` on to the base class, and a
    // moved-from object would leave nothing reliable to fire.
    events = given;
    return HeadlessBackend::run(std::move(given));
  }
  void set_window_menu(const std::string& label, const std::optional<Menu>& menu) override {
    window_menus[label] = menu;
  }
  void popup_menu(const std::string&, const Menu& menu, const std::optional<MenuPosition>& at) override {
    popups.emplace_back(menu, at);
  }
};

// One shape for the three kinds of response. A raw success fills `bytes` and leaves `value` null;
// a JSON success or a failure fills `value` and leaves `bytes` empty.
struct Answer {
  bool ok = false;
  json value;   // JSON answers and failure texts
  Bytes bytes;  // raw answers
};

// Runs `scenario` on the main thread once window "main" exists.
void run_with_menus(const std::function<void(const AppHandle&, MenuRecordingBackend&)>& scenario) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(make_core_image_plugin());
  plugins.push_back(make_core_resources_plugin());
  plugins.push_back(make_core_menu_plugin());
  auto backend = std::make_unique<MenuRecordingBackend>();
  // Taken before the move below, which empties `backend`. The application owns the object from
  // then on, so the pointer is for use inside the scenario only. The lambda refers to locals of
  // this function and must not outlive it either.
  auto* recording = backend.get();
  testing::HeadlessApp::run_on(
      std::move(backend), [&](const AppHandle& app) { scenario(app, *recording); }, std::move(plugins));
}

// Calls a command and waits for its answer: images are read and decoded on
// the worker pool, which answers from there.
Answer call(const AppHandle& app, const std::string& plugin, const std::string& command, InvokeBody body) {
  const InvokeResponse answer = testing::call_command_and_wait(app, plugin, command, std::move(body));
  // Raw answers return here because they carry bytes and no JSON text for the parser below.
  if (answer.kind == InvokeResponse::Kind::RawSuccess) return {true, nullptr, answer.bytes};
  // A failure also arrives as JSON, usually a quoted string, so both outcomes are parsed the same
  // way and only the `ok` flag tells them apart.
  return {answer.kind != InvokeResponse::Kind::Failure, json::parse(answer.json_text), {}};
}

// A command that must succeed; its JSON value.
json ok(const AppHandle& app, const std::string& plugin, const std::string& command, json args) {
  auto answer = call(app, plugin, command, std::move(args));
  // An EXPECT, since the ASSERT macros do not compile in a function that returns a value. After a
  // failure the caller goes on with the failure text as its value, so later checks may fail too.
  EXPECT_TRUE(answer.ok) << plugin << "|" << command << ": " << answer.value;
  return answer.value;
}

// A command that must fail; its failure text.
std::string refused(const AppHandle& app, const std::string& plugin, const std::string& command, json args) {
  auto answer = call(app, plugin, command, std::move(args));
  EXPECT_FALSE(answer.ok) << plugin << "|" << command << " answered " << answer.value;
  // A plain string is unwrapped, so expected texts need no JSON quotes around them. Other values
  // are dumped, which keeps them readable in the test output.
  return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

TEST(CoreImagePlugin, MakesImagesFromPixelsAndFiles) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    auto raw = ok(app, "image", "new", {{"rgba", kTwoPixelRgba}, {"width", 2}, {"height", 1}});
    auto png = ok(app, "image", "from_bytes", {{"bytes", kTwoPixelPng}});
    // The same PNG sent as the raw request body instead of a JSON array of numbers. `ok` takes
    // only JSON arguments, so this one goes through `call` and is checked by hand.
    auto png_raw_body = call(app, "image", "from_bytes", Bytes(kTwoPixelPng));
    ASSERT_TRUE(png_raw_body.ok) << png_raw_body.value;
    const testing::ScratchDirectory scratch("quorvin-two-pixels");
    const std::string path = (scratch.path() / "two-pixels.png").string();
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before `from_path` opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(kTwoPixelPng.data()), static_cast<std::streamsize>(kTwoPixelPng.size()));
    auto file = ok(app, "image", "from_path", {{"path", path}});

    // Whichever way an image was made, its id must give the same size and the same eight bytes.
    // The ids are printed on failure to show which source went wrong.
    for (const json& rid : {raw, png, png_raw_body.value, file}) {
      EXPECT_EQ(ok(app, "image", "size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}})) << rid;
      // The pixels come back as a raw answer, so they are read from `bytes`; `ok` would return
      // just the null `value`.
      auto pixels = call(app, "image", "rgba", json{{"rid", rid}});
      EXPECT_TRUE(pixels.ok);
      EXPECT_EQ(pixels.bytes, kTwoPixelRgba) << rid;
    }
  });
}

TEST(CoreImagePlugin, RefusesWhatIsNoImage) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    auto truncated = kTwoPixelPng;
    // Cut inside the PNG but with its start left whole. The data is still recognised as PNG and
    // fails later, in decoding, so the expected text differs from the one for an unknown format.
    truncated.resize(40);
    // Each row pairs by index with `expected` below. The first has 3 bytes where 1 * 1 * 4 = 4 are
    // needed; the second has the right count, but 300 does not fit in a byte and is refused while
    // the arguments are read.
    const std::pair<std::string, json> cases[] = {
        {"new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}},
        {"new", {{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}}},
        {"from_bytes", {{"bytes", {0x47, 0x49, 0x46, 0x38, 0x39, 0x61}}}},
        {"from_bytes", {{"bytes", truncated}}},
        {"from_path", {{"path", "/nonexistent/quorvin.png"}}},
    };
    const std::string expected[] = {
        "invalid RGBA data: 3 bytes for a 1x1 image, which needs 4",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message, wrapped
        "invalid args `rgba` for command `new`: invalid type: a sequence, expected a sequence of bytes (integers 0 "
        "to 255)",
        "unsupported image format: expected PNG or JPEG data",
        "cannot decode the image: ",
        "cannot read the image file `/nonexistent/quorvin.png`",
    };
    // The bound comes from `cases` alone, so a row added there needs its text in `expected` at the
    // same index, or the loop reads past the end of that array.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      auto text = refused(app, "image", cases[i].first, cases[i].second);
      // Only the beginning is compared, because the decoding and file errors go on with details
      // that the test leaves open. A text shorter than expected still fails, as `substr` then
      // returns less.
      EXPECT_EQ(text.substr(0, expected[i].size()), expected[i]) << text;
    }
  });
}

// The refusals must come from the kind and the size of the file, before its contents are read: a
// read from the FIFO or from `/dev/zero` would not end.
TEST(CoreImagePlugin, FromPathReadsOnlyRegularFilesOfBoundedSize) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    const testing::ScratchDirectory scratch("quorvin-image-paths");
    const std::string dir = scratch.path().string();
    // Nobody ever writes to the FIFO: reading it would wait for ever.
    const std::string fifo = dir + "/fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte past the limit, sparse, so it costs no disk.
    const std::string large = dir + "/large.png";
    // It starts with the valid PNG, so the size is the one thing left to refuse. The temporary
    // stream is closed before `resize_file` extends the file.
    std::ofstream(large, std::ios::binary)
        .write(reinterpret_cast<const char*>(kTwoPixelPng.data()), static_cast<std::streamsize>(kTwoPixelPng.size()));
    std::filesystem::resize_file(large, kMaxImageFileBytes + 1);
    const std::string at_limit = dir + "/at-limit.png";
    std::ofstream(at_limit, std::ios::binary).put('\0');
    // Exactly at the limit, which is still allowed: by the 32 MiB of the message that is
    // 33,554,432 bytes, and one more is refused.
    std::filesystem::resize_file(at_limit, kMaxImageFileBytes);
    const std::string link = dir + "/link.png";
    // The refusal must name the link as the page gave it, not the device it points to.
    std::filesystem::create_symlink("/dev/zero", link);

    const std::pair<std::string, std::string> cases[] = {
        {fifo, "the image file `" + fifo + "` is not a regular file"},
        {"/dev/zero", "the image file `/dev/zero` is not a regular file"},
        {link, "the image file `" + link + "` is not a regular file"},
        {dir, "the image file `" + dir + "` is not a regular file"},
        {large, "the image file `" + large + "` is larger than 32 MiB"},
        // Within the limit the file is read, and fails only as an image.
        {at_limit, "unsupported image format: expected PNG or JPEG data"},
    };
    for (const auto& [path, expected] : cases) {
      auto text = refused(app, "image", "from_path", {{"path", path}});
      EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
    }
  });
}

TEST(CoreResourcesPlugin, CloseReleasesAnyResourceOnce) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    auto image = ok(app, "image", "new", {{"rgba", kTwoPixelRgba}, {"width", 2}, {"height", 1}});
    // `new` in the menu plugin answers with a pair: the resource id first, the menu id second.
    // `image` answers with the bare resource id.
    auto item = ok(app, "menu", "new", {{"kind", "MenuItem"}, {"options", {{"text", "Open"}}}})[0];
    const std::string image_gone = "resource id " + image.dump() + " is invalid";
    const std::string item_gone = "resource id " + item.dump() + " is invalid";

    // An id of one kind is no resource of another.
    EXPECT_EQ(refused(app, "menu", "text", {{"rid", image}}), image_gone);
    // The text is the same as for an id that was closed, so a page cannot learn from it that the
    // id belongs to something else.
    EXPECT_EQ(refused(app, "image", "size", {{"rid", item}}), item_gone);

    EXPECT_EQ(ok(app, "resources", "close", {{"rid", image}}), nullptr);
    // A second close is a refusal, not a silent success, and the other commands refuse the id with
    // the same text.
    EXPECT_EQ(refused(app, "resources", "close", {{"rid", image}}), image_gone);
    EXPECT_EQ(refused(app, "image", "rgba", {{"rid", image}}), image_gone);
    EXPECT_EQ(ok(app, "resources", "close", {{"rid", item}}), nullptr);
    EXPECT_EQ(refused(app, "menu", "set_text", {{"rid", item}, {"text", "x"}}), item_gone);
    EXPECT_EQ(refused(app, "resources", "close", {{"rid", 999}}), "resource id 999 is invalid");
  });
}

TEST(CoreMenuPlugin, BuildsAndEditsMenus) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    // The extra braces matter: nlohmann reads a list of pairs that start with strings as an
    // object, so a list holding one item needs one more pair of braces to become an array.
    auto made =
        ok(app, "menu", "new",
           {{"kind", "Menu"},
            {"options",
             {{"id", "bar"},
              {"items", {{{"text", "File"}, {"id", "file"}, {"items", {{{"id", "open"}, {"text", "&Open"}}}}}}}}}});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1], "bar");
    const json menu = made[0];
    auto save = ok(app, "menu", "new", {{"kind", "MenuItem"}, {"options", {{"text", "Save"}}}});
    EXPECT_TRUE(save[1].get<std::string>().starts_with("quorvin-menu-")) << "a generated id";
    auto wrap = ok(app, "menu", "new", {{"kind", "Check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}}}});
    auto copy = ok(app, "menu", "new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}});

    auto file = ok(app, "menu", "get", {{"rid", menu}, {"kind", "Menu"}, {"id", "file"}});
    EXPECT_EQ(file["kind"], "Submenu");
    // Asked without `kind`, and the resource id is the one handed out before: looking an item up
    // twice does not make a second resource.
    EXPECT_EQ(ok(app, "menu", "get", {{"rid", menu}, {"id", "file"}})["rid"], file["rid"]) << "the same id twice";
    EXPECT_EQ(ok(app, "menu", "get", {{"rid", menu}, {"id", "open"}})["kind"], "MenuItem") << "found in a submenu";
    // An unknown id is answered with null and is not a refusal, so a page can use `get` to test
    // for an item.
    EXPECT_EQ(ok(app, "menu", "get", {{"rid", menu}, {"id", "nothing"}}), nullptr);

    const json file_rid = file["rid"];
    ok(app, "menu", "append", {{"rid", file_rid}, {"kind", "Submenu"}, {"items", {{{"rid", save[0]}}}}});
    // Here `items` is a single object, not an array; the command takes both forms.
    ok(app, "menu", "prepend", {{"rid", file_rid}, {"items", {{"rid", wrap[0]}, {"kind", "Check"}}}});
    // The submenu goes from open, save to wrap, open, save with the prepend. Inserting two at
    // position 1 keeps their order: wrap, copy, separator, open, save. The separator is described
    // in place, so it has no resource id yet.
    ok(app, "menu", "insert",
       {{"rid", file_rid}, {"items", {{{"rid", copy[0]}}, {{"item", "Separator"}}}}, {"position", 1}});
    // Asks the plugin afresh on each call, so it shows the list as it stands after the latest
    // edit.
    auto ids = [&] {
      std::vector<std::string> out;
      for (const auto& item : ok(app, "menu", "items", {{"rid", file_rid}})) out.push_back(item["id"]);
      return out;
    };
    auto listed = ids();
    // Must stop here on a wrong size, as the lines below index up to 4. Index 2 is the separator,
    // whose id the test does not know.
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], "wrap");
    EXPECT_EQ(listed[1], copy[1]);
    EXPECT_EQ(listed[3], "open");
    EXPECT_EQ(listed[4], save[1]);

    ok(app, "menu", "remove", {{"rid", file_rid}, {"item", {{"rid", copy[0]}, {"kind", "Predefined"}}}});
    // Removing takes the item out of the menu but does not close it: the resource id still names
    // it, and its text is read further down.
    EXPECT_EQ(refused(app, "menu", "remove", {{"rid", file_rid}, {"item", {{"rid", copy[0]}}}}),
              "the item is not in this menu");
    // With copy gone the list is wrap, separator, open, save, so position 1 is the separator.
    auto removed = ok(app, "menu", "remove_at", {{"rid", file_rid}, {"position", 1}});
    EXPECT_EQ(removed["kind"], "Predefined") << "the separator";
    // Three items are left. A position past the end removes nothing and answers null, whereas
    // `insert` refuses one.
    EXPECT_EQ(ok(app, "menu", "remove_at", {{"rid", file_rid}, {"position", 9}}), nullptr);
    EXPECT_EQ(ids(), (std::vector<std::string>{"wrap", "open", save[1]}));

    // Properties, each read back after a change.
    EXPECT_EQ(ok(app, "menu", "text", {{"rid", copy[0]}}), "Copy");
    ok(app, "menu", "set_text", {{"rid", save[0]}, {"text", "Save As"}});
    EXPECT_EQ(ok(app, "menu", "text", {{"rid", save[0]}}), "Save As");
    EXPECT_EQ(ok(app, "menu", "is_enabled", {{"rid", save[0]}}), true);
    ok(app, "menu", "set_enabled", {{"rid", save[0]}, {"enabled", false}});
    EXPECT_EQ(ok(app, "menu", "is_enabled", {{"rid", save[0]}}), false);
    EXPECT_EQ(ok(app, "menu", "is_checked", {{"rid", wrap[0]}}), false);
    ok(app, "menu", "set_checked", {{"rid", wrap[0]}, {"checked", true}});
    EXPECT_EQ(ok(app, "menu", "is_checked", {{"rid", wrap[0]}}), true);
  });
}

TEST(CoreMenuPlugin, RefusesWithTheTextsPagesSee) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    auto menu = ok(app, "menu", "new", {{"kind", "Menu"}})[0];
    auto item = ok(app, "menu", "new", {{"kind", "MenuItem"}, {"options", {{"text", "A"}}}})[0];
    auto submenu = ok(app, "menu", "new", {{"kind", "Submenu"}, {"options", {{"text", "S"}}}})[0];
    const std::string item_rid = item.dump();
    // The rows run in order on the same three resources. A refused call must change nothing: the
    // `insert` row counts on `menu` still having 0 items.
    const std::pair<std::pair<std::string, json>, std::string> cases[] = {
        {{"new", {{"kind", "Thing"}}},
         "invalid args `kind` for command `new`: unknown kind `Thing`, expected Menu, Submenu, MenuItem, Check, Icon "
         "or Predefined"},
        {{"new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}}, "unknown predefined item `Teleport`"},
        {{"new", {{"kind", "Predefined"}}},
         "invalid args `options` for command `new`: a Predefined item needs `item`, the name of the item"},
        {{"new", {{"kind", "MenuItem"}, {"options", {{"text", 5}}}}},
         "invalid args `options` for command `new`: `text`: invalid type: integer `5`, expected a string"},
        {{"is_checked", {{"rid", item}}}, "`is_checked` does not apply to a MenuItem"},
        {{"set_icon", {{"rid", item}, {"icon", nullptr}}}, "`set_icon` does not apply to a MenuItem"},
        {{"append", {{"rid", item}, {"items", json::array()}}}, "`append` does not apply to a MenuItem"},
        {{"text", {{"rid", item}, {"kind", "Check"}}}, "resource id " + item_rid + " is a MenuItem, not a Check"},
        {{"append", {{"rid", submenu}, {"items", {{"rid", submenu}}}}}, "a menu cannot contain itself"},
        {{"append", {{"rid", submenu}, {"items", {{"rid", menu}}}}},
         "a Menu cannot be an item of another menu; use a Submenu"},
        {{"insert", {{"rid", menu}, {"items", {{"rid", item}}}, {"position", 3}}},
         "position 3 is past the end of a menu of 0 items"},
        {{"set_as_app_menu", {{"rid", submenu}}}, "`set_as_app_menu` does not apply to a Submenu"},
        {{"set_as_help_menu_for_nsapp", {{"rid", menu}}}, "`set_as_help_menu_for_nsapp` does not apply to a Menu"},
        {{"popup", {{"rid", menu}, {"at", {{"x", 1}}}}},
         "invalid args `at` for command `popup`: expected `{ x, y }` in physical pixels"},
        {{"set_text", {{"rid", item}}},
         "invalid args `text` for command `set_text`: command set_text missing required key text"},
    };
    for (const auto& [request, expected] : cases) {
      // Compared whole, unlike the image refusals, so a change to any of these wordings has to be
      // made here as well.
      EXPECT_EQ(refused(app, "menu", request.first, request.second), expected) << request.first << request.second;
    }
  });
}

// The item `id` in a rendered menu, searched depth first.
const MenuItem* find_item(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    // The pointer leads into the caller's list and is good only as long as that list stays alive
    // and unchanged. An item is tested before its submenu.
    if (item.id == id) return &item;
    if (const auto* found = find_item(item.submenu, id)) return found;
  }
  return nullptr;
}

TEST(CoreMenuPlugin, InstalledMenusFollowChanges) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend& backend) {
    auto menu = ok(app, "menu", "new",
                   {{"kind", "Menu"},
                    {"options",
                     {{"items",
                       {{{"text", "Tools"},
                         {"id", "tools"},
                         {"items",
                          {{{"id", "run"}, {"text", "Run"}, {"accelerator", "CmdOrCtrl+R"}},
                           {{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}},
                           {{"item", "Quit"}}}}}}}}}})[0];
    ok(app, "menu", "set_as_app_menu", {{"rid", menu}});
    const MenuItem* run = find_item(app->app_menu().items, "run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->label, "Run");
    EXPECT_EQ(run->accelerator, "CmdOrCtrl+R");
    // A predefined item given by name, here `Quit`, turns into a role in the rendered menu, so it
    // is checked by role and not by label.
    EXPECT_EQ(find_item(app->app_menu().items, "tools")->submenu.back().role, MenuRole::Quit);

    // The items were described in place, so the page has no resource ids for them until `get`
    // hands them out.
    auto run_rid = ok(app, "menu", "get", {{"rid", menu}, {"id", "run"}})["rid"];
    auto wrap_rid = ok(app, "menu", "get", {{"rid", menu}, {"id", "wrap"}})["rid"];
    auto tools_rid = ok(app, "menu", "get", {{"rid", menu}, {"id", "tools"}})["rid"];
    ok(app, "menu", "set_text", {{"rid", run_rid}, {"text", "Run &Again"}});
    ok(app, "menu", "set_accelerator", {{"rid", run_rid}, {"accelerator", nullptr}});
    ok(app, "menu", "set_enabled", {{"rid", run_rid}, {"enabled", false}});
    ok(app, "menu", "set_checked", {{"rid", wrap_rid}, {"checked", true}});
    // Looked up again, because the earlier pointer belongs to the menu as it was before the
    // changes.
    run = find_item(app->app_menu().items, "run");
    EXPECT_EQ(run->label, "Run Again") << "access-key markers are not shown";
    EXPECT_EQ(run->accelerator, std::nullopt);
    EXPECT_FALSE(run->enabled);
    // `checked` is optional, and an empty one would not equal true, so this also proves that the
    // item is still a check item.
    EXPECT_EQ(find_item(app->app_menu().items, "wrap")->checked, true);

    // The Help role: shown under the shell's reserved id, the page keeps its own.
    ok(app, "menu", "set_as_help_menu_for_nsapp", {{"rid", tools_rid}});
    EXPECT_EQ(app->app_menu().items.at(0).id, kHelpMenuId);
    // The lookup runs on the page's own model, where the id is still `tools` although the rendered
    // menu now carries another.
    EXPECT_EQ(ok(app, "menu", "get", {{"rid", menu}, {"id", "tools"}})["rid"], tools_rid);

    // The window menu goes to the calling window alone; pop-ups open over it.
    auto other = ok(app, "menu", "new", {{"kind", "Menu"}, {"options", {{"items", {{{"id", "only-here"}}}}}}})[0];
    ok(app, "menu", "set_as_window_menu", {{"rid", other}});
    ASSERT_TRUE(backend.window_menus["main"].has_value());
    EXPECT_NE(find_item(backend.window_menus["main"]->items, "only-here"), nullptr);
    // Setting the window's menu must leave the application's alone, so the new item may not turn
    // up there.
    EXPECT_EQ(find_item(app->app_menu().items, "only-here"), nullptr);
    ok(app, "menu", "popup", {{"rid", other}, {"at", {{"x", 40}, {"y", 12.5}}}});
    ok(app, "menu", "popup", {{"rid", other}});
    // Both calls must have arrived before they are indexed. The first carries a fractional
    // coordinate, which has to pass without rounding.
    ASSERT_EQ(backend.popups.size(), 2u);
    EXPECT_EQ(backend.popups[0].second->x, 40);
    EXPECT_EQ(backend.popups[0].second->y, 12.5);
    EXPECT_FALSE(backend.popups[1].second.has_value()) << "at the pointer";
  });
}

TEST(CoreMenuPlugin, ActivationFlipsChecksThenReachesTheWindow) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend& backend) {
    // The item is put in no menu at all; activation has to find it by its id.
    auto wrap = ok(app, "menu", "new", {{"kind", "Check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}}}})[0];
    std::vector<std::pair<std::string, bool>> seen;
    // The payload is JSON text, hence the quotes inside the expected strings. The listener calls
    // back into the plugin while the event is being delivered, so the flip must be finished before
    // the event goes out.
    event_bus(*app)->listen(kMenuEventName, EventTarget::any(), [&](const NativeEvent& event) {
      // The state the page reads while handling the event is the new one.
      seen.emplace_back(event.payload_json, ok(app, "menu", "is_checked", {{"rid", wrap}}).get<bool>());
    });
    // The item starts unchecked, so the first choice gives true and the second false. Both events
    // must have been delivered when these calls return, as `seen` is compared right away.
    backend.events.menu_item_activated("main", "wrap");
    backend.events.menu_item_activated("main", "wrap");
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"\"wrap\"", true}, {"\"wrap\"", false}}));
  });
}

TEST(CoreMenuPlugin, DefaultMenuAsResources) {
  run_with_menus([](const AppHandle& app, MenuRecordingBackend&) {
    auto menu = ok(app, "menu", "create_default", json::object())[0];
    auto top = ok(app, "menu", "items", {{"rid", menu}});
    std::vector<std::string> texts;
    for (const auto& submenu : top) texts.push_back(ok(app, "menu", "text", {{"rid", submenu["rid"]}}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Quorvin", "File", "Edit", "View", "Window", "Help"}));
    // Index 2 is Edit in the list just checked; its last item is read through a resource id of its
    // own.
    auto edit = ok(app, "menu", "items", {{"rid", top[2]["rid"]}});
    EXPECT_EQ(ok(app, "menu", "text", {{"rid", edit.back()["rid"]}}), "Select All");
    // Installed as it is, it shows what the shell starts with.
    const Menu standard = app->app_menu();
    // The copy in `standard` has to be taken before this call, which replaces the application's
    // menu.
    ok(app, "menu", "set_as_app_menu", {{"rid", menu}});
    ASSERT_EQ(app->app_menu().items.size(), standard.items.size());
    // Positions 4 and 5 are Window and Help. They must carry the shell's reserved ids even though
    // this menu came from a page's resources.
    EXPECT_EQ(app->app_menu().items[4].id, kWindowMenuId);
    EXPECT_EQ(app->app_menu().items[5].id, kHelpMenuId);
    EXPECT_EQ(app->app_menu().items[2].submenu.size(), standard.items[2].submenu.size());
  });
}

}  // namespace
}  // namespace quorvin
