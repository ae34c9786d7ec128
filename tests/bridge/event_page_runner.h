// Runs native-side scripts in Node.js against the real page scripts
// (js/event_page.js) and returns what the page saw.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvin::testing {

inline bool node_available() { return std::system("node --version > /dev/null 2>&1") == 0; }

// `handlers` maps page callback ids to names; the result holds "received"
// (handler name and data, ArrayBuffers as {"bytes": [...]}), "logged",
// "registry" and "injected".
inline nlohmann::json run_in_page(const std::vector<std::string>& scripts,
                                  const std::map<std::uint32_t, std::string>& handlers,
                                  const std::string& unregister_script = "") {
  nlohmann::json input;
  input["scripts"] = scripts;
  input["unregister"] = unregister_script;
  input["handlers"] = nlohmann::json::object();
  for (const auto& [id, name] : handlers) input["handlers"][std::to_string(id)] = name;
  char path[] = "/tmp/quorvin-event-page-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  close(fd);
  std::ofstream(path) << input.dump();
  const std::string command =
      std::string("node ") + QUORVIN_SOURCE_DIR + "/tests/bridge/js/event_page.js < " + path;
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
