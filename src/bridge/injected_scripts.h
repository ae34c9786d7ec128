// The scripts every page of a bridged web view receives at document start,
// in the order they must run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/compiled_context.h"

namespace quorvin {

struct InjectedScriptOptions {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  bool freeze_prototype = false;
  std::string bridge_pattern = "brownfield";
  // The window's zoom-hotkeys setting: adds the zoom-key script.
  bool zoom_hotkeys = false;
  // Scripts of the registered plugins, in registration order.
  std::vector<std::string> plugin_scripts;
};

// Any thread. Flag and bridge object, transport, metadata, core bundle, then
// the plugin scripts (path values, event internals, drag regions and the
// print override first, the zoom keys last).
std::vector<std::string> build_injected_scripts(const InjectedScriptOptions& options);

}  // namespace quorvin
