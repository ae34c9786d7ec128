// Makes the native side's calls in Node.js (js/event_page.js) in a page
// that holds the injected scripts exactly as the shell renders them, the
// way the desktop backend's extension makes them (arguments parsed as
// JSON data, the function entered through the extension's own call-each
// function), and returns what the page saw.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/injected_scripts.h"
#include "shell/gtk/page_extension/call_each.h"
#include "shell/page_call.h"

namespace quorvin::testing {

// The page scripts run in Node.js; a machine without it cannot run these
// tests, and that is a failure, not a pass.
inline bool node_available() { return std::system("node --version > /dev/null 2>&1") == 0; }
inline constexpr const char* kNodeMissing = "node is not installed: the page scripts cannot be run";

// `handlers` maps page callback ids to names; `page_code` runs as the
// page's own script before `calls`. The result holds "received" (handler
// name and data, ArrayBuffers as {"bytes": [...]}), "logged", "hooked"
// (what page code recorded in `hooked`) and "injected". The page's delivery
// key is testing::kTestDeliveryKey.
inline nlohmann::json run_in_page(const std::vector<PageCall>& calls,
                                  const std::map<std::uint32_t, std::string>& handlers,
                                  const std::string& page_code = {}) {
  InjectedScriptOptions options;
  options.invoke_key = "test-key";
  options.window_label = "main";
  options.webview_label = "main";
  nlohmann::json input;
  input["page"] = build_injected_scripts(options);
  input["callEach"] = kCallEachSource;
  input["calls"] = nlohmann::json::array();
  for (const auto& call : calls)
    input["calls"].push_back({{"path", call.path}, {"arguments", page_call_arguments(call)}});
  input["pageCode"] = page_code;
  input["handlers"] = nlohmann::json::object();
  for (const auto& [id, name] : handlers) input["handlers"][std::to_string(id)] = name;
  char path[] = "/tmp/quorvin-event-page-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  close(fd);
  std::ofstream(path) << input.dump();
  const std::string command = std::string("node ") + QUORVIN_SOURCE_DIR + "/tests/bridge/js/event_page.js < " + path;
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  std::remove(path);
  return nlohmann::json::parse(output, nullptr, false);
}

}  // namespace quorvin::testing
