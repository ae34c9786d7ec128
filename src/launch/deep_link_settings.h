// The decoded "deep-link" section of the compiled-in configuration. On the
// desktop it changes nothing at run time; it only has to decode cleanly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvin {

struct AssociatedDomain {
  std::vector<std::string> scheme;
  std::optional<std::string> host;
  std::vector<std::string> path;
  std::vector<std::string> path_pattern;
  std::vector<std::string> path_prefix;
  std::vector<std::string> path_suffix;
  bool app_link = false;
};

struct DesktopSchemes {
  std::vector<std::string> schemes;
  std::vector<std::string> domains;
};

struct DeepLinkSettings {
  std::vector<AssociatedDomain> mobile;
  std::vector<DesktopSchemes> desktop;  // empty when absent
};

// Any thread. JSON null (no section) gives empty settings.
Result<DeepLinkSettings> decode_deep_link_settings(const nlohmann::json& section);

}  // namespace quorvin
