/*
 * Checks the standard menu as data, then the two translations a GTK menu bar needs: labels without
 * their access-key markers, and portable accelerator texts as GDK keys and modifiers. The menu is
 * compared as flattened text lines, so a wrong label, order or key equivalent shows up directly in
 * the failure message.
 */
#include "shell/menu_model.h"

#include <gtest/gtest.h>

#include "shell/gtk/gtk_menu_bar.h"
#include "shell/standard_menu.h"

namespace quorvin {
namespace {

// One line per item: label, key equivalent and role, "-" for separators.
std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) {
    // Separators are recognised by role, before the label is looked at. Roles are otherwise not
    // part of the line, so the test checks About and Quit on their own.
    if (item.role == MenuRole::Separator) {
      lines.push_back("-");
      continue;
    }
    lines.push_back(item.label + (item.accelerator ? " [" + *item.accelerator + "]" : ""));
  }
  return lines;
}

TEST(StandardMenu, SubmenusItemsAndKeyEquivalents) {
  PackageInfo package{"Quorvin", "0.1.11", "", "", "quorvin"};
  const Menu menu = standard_menu("Quorvin", package);

  struct Expected {
    std::string label;
    std::string id;
    std::vector<std::string> items;
  };
  const std::vector<Expected> expected = {
      {"Quorvin", "", {"About Quorvin", "-", "Hide Quorvin [CmdOrCtrl+H]", "-", "Quit Quorvin [CmdOrCtrl+Q]"}},
      {"File", "", {"Close Window [CmdOrCtrl+W]"}},
      {"Edit",
       "",
       {"Undo [CmdOrCtrl+Z]", "Redo [Shift+CmdOrCtrl+Z]", "-", "Cut [CmdOrCtrl+X]", "Copy [CmdOrCtrl+C]",
        "Paste [CmdOrCtrl+V]", "Select All [CmdOrCtrl+A]"}},
      {"View", "", {"Toggle Full Screen [F11]"}},
      {"Window", std::string(kWindowMenuId), {"Minimize [CmdOrCtrl+M]", "Zoom", "-", "Close Window [CmdOrCtrl+W]"}},
      {"Help", std::string(kHelpMenuId), {}},
  };
  // Must stop the test on a mismatch, since the loop indexes both lists.
  ASSERT_EQ(menu.items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_TRUE(menu.items[i].is_submenu);
    EXPECT_EQ(menu.items[i].label, expected[i].label);
    EXPECT_EQ(menu.items[i].id, expected[i].id);
    EXPECT_EQ(describe(menu.items[i].submenu), expected[i].items);
  }
  EXPECT_EQ(menu.items[0].submenu[0].role, MenuRole::About);
  EXPECT_EQ(menu.items[0].submenu.back().role, MenuRole::Quit);

  EXPECT_EQ(menu.about.name, "Quorvin");
  EXPECT_EQ(menu.about.version, "0.1.11");
  EXPECT_FALSE(menu.about.copyright.has_value());
}

// The name is simply appended, so an empty one leaves the trailing space in place.
TEST(StandardMenu, WithoutAnApplicationNameTheLabelsKeepTheirSpace) {
  const Menu menu = standard_menu("", PackageInfo{});
  EXPECT_EQ(menu.items[0].submenu[0].label, "About ");
  EXPECT_EQ(menu.items[0].submenu.back().label, "Quit ");
}

// A single & is dropped and a double one stands for a literal &. In "&&&Go" the first two give &
// and the third is dropped, leaving "&Go". A lone & at the end disappears too.
TEST(MenuLabels, AccessKeyMarkers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&Copy", "Copy"},
      {"Cu&t", "Cut"},
      {"Select &All", "Select All"},
      {"C&lose Window", "Close Window"},
      {"Salt && Pepper", "Salt & Pepper"},
      {"&&&Go", "&Go"},
      {"Trailing&", "Trailing"},
      {"Plain", "Plain"},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(strip_access_keys(stored), shown) << stored;
}

TEST(MenuAccelerators, PortableFormBecomesGtkAccelerators) {
  struct Case {
    std::string text;
    guint key;
    GdkModifierType modifiers;
  };
  // Cmd and CmdOrCtrl both become Control here. Letters give the lower-case key even with Shift,
  // which stays in the modifiers. In "CmdOrCtrl++" the last plus is the key itself, and "super+a"
  // shows that modifier names ignore case.
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Q", GDK_KEY_q, GDK_CONTROL_MASK},
      {"Shift+CmdOrCtrl+Z", GDK_KEY_z, static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK)},
      {"Alt+Cmd+H", GDK_KEY_h, static_cast<GdkModifierType>(GDK_MOD1_MASK | GDK_CONTROL_MASK)},
      {"F11", GDK_KEY_F11, GdkModifierType{}},
      {"CmdOrCtrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"super+a", GDK_KEY_a, GDK_SUPER_MASK},
  };
  for (const auto& c : cases) {
    guint key = 0;
    GdkModifierType modifiers{};
    ASSERT_TRUE(parse_menu_accelerator(c.text, &key, &modifiers)) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(modifiers, c.modifiers) << c.text;
  }
  // An unknown modifier, an unknown key and an empty text must each be refused as a whole.
  for (const std::string bad : {"Hyper+Q", "CmdOrCtrl+NoSuchKey", ""}) {
    guint key = 0;
    GdkModifierType modifiers{};
    EXPECT_FALSE(parse_menu_accelerator(bad, &key, &modifiers)) << bad;
  }
}

}  // namespace
}  // namespace quorvin
