/*
 * Supplies the text, shortcuts and item values from which menus are built. Labels of predefined
 * roles are stored with access-key markers, and the item builder strips them before the label
 * reaches a menu. Shortcuts come from a separate lookup that varies by platform for full screen
 * only.
 */
#include "shell/menu_model.h"

namespace quorvin {

// A single pass: "Cu&t" gives "Cut", "A && B" gives "A & B", and a lone "&" at the end is dropped.
std::string strip_access_keys(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '&') {
      out += label[i];
    } else if (i + 1 < label.size() && label[i + 1] == '&') {
      out += '&';
      // Skips the second "&" of the pair, which would otherwise be read as a marker of its own.
      ++i;
    }
  }
  return out;
}

std::string predefined_label(MenuRole role, std::string_view app_name) {
  const std::string app(app_name);
  switch (role) {
    case MenuRole::None:
    case MenuRole::Separator:
      return "";
    case MenuRole::About:
      return "About " + app;
    case MenuRole::Services:
      return "Services";
    case MenuRole::Hide:
      return "Hide " + app;
    case MenuRole::HideOthers:
      return "Hide Others";
    case MenuRole::ShowAll:
      return "Show All";
    case MenuRole::Quit:
      return "Quit " + app;
    case MenuRole::CloseWindow:
      return "C&lose Window";
    case MenuRole::Minimize:
      return "&Minimize";
    case MenuRole::Zoom:
      return "Zoom";
    case MenuRole::ToggleFullScreen:
      return "Toggle Full Screen";
    case MenuRole::Undo:
      return "Undo";
    case MenuRole::Redo:
      return "Redo";
    case MenuRole::Cut:
      return "Cu&t";
    case MenuRole::Copy:
      return "&Copy";
    case MenuRole::Paste:
      return "&Paste";
    case MenuRole::SelectAll:
      return "Select &All";
    case MenuRole::BringAllToFront:
      return "Bring All to Front";
  }
  // Reached only by a value outside the enumerators; having no default case lets compilers warn
  // when a new role lacks a label.
  return "";
}

std::optional<std::string> predefined_accelerator(MenuRole role) {
  switch (role) {
    case MenuRole::Hide:
      return "CmdOrCtrl+H";
    case MenuRole::HideOthers:
      return "Alt+CmdOrCtrl+H";
    case MenuRole::Quit:
      return "CmdOrCtrl+Q";
    case MenuRole::CloseWindow:
      return "CmdOrCtrl+W";
    case MenuRole::Minimize:
      return "CmdOrCtrl+M";
#if defined(__APPLE__)
    case MenuRole::ToggleFullScreen:
      return "Ctrl+Cmd+F";
#else
    // Control-Command-F would fold into Ctrl+F with Ctrl standing in for
    // Command, taking the page's find key; F11 is this desktop's own key.
    case MenuRole::ToggleFullScreen:
      return "F11";
#endif
    case MenuRole::Undo:
      return "CmdOrCtrl+Z";
    case MenuRole::Redo:
      return "Shift+CmdOrCtrl+Z";
    case MenuRole::Cut:
      return "CmdOrCtrl+X";
    case MenuRole::Copy:
      return "CmdOrCtrl+C";
    case MenuRole::Paste:
      return "CmdOrCtrl+V";
    case MenuRole::SelectAll:
      return "CmdOrCtrl+A";
    // Separators, ordinary items and roles such as About or Zoom have no shortcut.
    default:
      return std::nullopt;
  }
}

// The id stays empty, so the role is what identifies the item.
MenuItem MenuItem::predefined(MenuRole role, std::string_view app_name) {
  MenuItem item;
  item.role = role;
  item.label = strip_access_keys(predefined_label(role, app_name));
  item.accelerator = predefined_accelerator(role);
  return item;
}

MenuItem MenuItem::make_submenu(std::string id, std::string label, std::vector<MenuItem> items) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.submenu = std::move(items);
  // Set explicitly because an empty item list alone could not tell an empty submenu from an
  // ordinary item.
  item.is_submenu = true;
  return item;
}

}  // namespace quorvin
