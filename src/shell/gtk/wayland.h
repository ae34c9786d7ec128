// Whether a widget is shown through a Wayland compositor. There the
// compositor alone places windows (no positions, no centring by the
// application, no pointer warping, no stacking or taskbar hints) and windows
// have no icons of their own; callers answer such requests as unsupported
// rather than pretend they took effect.
#pragma once

#include <gtk/gtk.h>

namespace quorvin {

// Main thread.
bool on_wayland(GtkWidget* widget);

}  // namespace quorvin
