// The content area of a GtkWebWindow is its web view, not the whole window:
// the menu bar sits above it. Every size a page reads or sets (queries,
// resize events, setters, limits) goes through these, so they agree.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvin {

// Logical (GTK) pixels.
struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct LogicalPosition {
  int x = 0;
  int y = 0;
};

// Main thread. What the window adds around the web view: the natural size of
// every other shown child of the window's box (the menu bar).
LogicalSize chrome_size(GtkWindow* window, WebKitWebView* web_view);

// Main thread. The web view's size: its allocation once it has one, before
// that the window's size less the chrome.
LogicalSize content_size(GtkWindow* window, WebKitWebView* web_view);

// Main thread. Where the web view starts inside the window's client area.
LogicalPosition content_offset(GtkWindow* window, WebKitWebView* web_view);

}  // namespace quorvin
