// Light or dark: what the page hears as theme-changed and reads as the
// window's theme. The desktop states its preference through the settings
// portal's colour scheme (org.freedesktop.appearance color-scheme); without a
// portal, or with no preference stated there, GTK's own settings decide. A
// page's set_theme overrides both.
#pragma once

#include <functional>
#include <optional>

namespace quorvin {

// Main thread. Starts following the portal's colour scheme on the session
// bus, now and whenever a portal appears later; `changed` runs whenever the
// look may have changed (the portal's value, or the page's choice).
void watch_desktop_appearance(std::function<void()> changed);

// Main thread. Whether the look is dark: the page's choice, else the
// portal's colour scheme when it states one, else GTK's settings.
bool prefers_dark_theme();

// Main thread. The page's own choice; nullopt follows the desktop again.
void set_theme_override(std::optional<bool> dark);

}  // namespace quorvin
