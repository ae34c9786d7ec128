// Prints the scripts a bridged page receives, rendered by the shell's own
// templating, as a JSON array, so that the Node.js tests of the page scripts
// run exactly what a page runs (a fault in filling a placeholder shows
// there). The invoke key is a fixed test value.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridge/injected_scripts.h"

int main() {
  quorvin::InjectedScriptOptions options;
  options.invoke_key = "test-key";
  options.window_label = "main";
  options.webview_label = "main";
  const std::string text = nlohmann::json(quorvin::build_injected_scripts(options)).dump();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
