// The compiled-in context: everything the application knows, fixed at build
// time and built once at start. Read-only afterwards, from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/image.h"
#include "base/result.h"
#include "config/permission_data.h"

namespace quorvin {

struct PackageInfo {
  std::string name;
  std::string version;  // parsed as a semantic version at start
  std::string authors;
  std::string description;
  std::string package_name;
};

// Pages carried inside the program. This application carries none, so every
// lookup finds nothing.
class AssetTable {
 public:
  // Any thread.
  std::optional<std::span<const std::uint8_t>> lookup(std::string_view path) const;

 private:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> assets_;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> executable_name;
  std::string service_url;      // base address, no trailing "/"
  std::string frontend_url;     // service_url + "/"
  std::string development_url;  // service_url + "/"
  bool global_api = false;
  bool freeze_prototype = false;
  std::string bridge_pattern = "brownfield";
  std::map<std::string, nlohmann::json, std::less<>> plugin_sections;
};

struct CompiledContext {
  AppConfig config;
  PackageInfo package;
  Image icon;  // the application's own, 32 x 32
  AssetTable assets;
  PermissionData permissions;

  // Any thread. The plugin's section, or JSON null when it has none.
  nlohmann::json plugin_section(std::string_view plugin) const;
};

// Any thread. The values this program was built with (the deployer's CMake
// settings). Fails when a compiled-in URL or version does not parse, or the
// permission data does not resolve.
Result<CompiledContext> make_compiled_context();

// Main thread. Runs `factory` on a new thread with an 8 MiB stack and waits
// for it, as start-up does; a thread that cannot be started is fatal.
Result<CompiledContext> build_context_on_large_stack(const std::function<Result<CompiledContext>()>& factory);

}  // namespace quorvin
