// The permission data: which commands page content may call, from which
// kind of page and in which windows. The catalogues and capabilities are
// data files compiled into the program; they are resolved once at start into
// the tables below, and nothing changes them afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvin {

// One resolved permission of a command. The remote pattern is kept as text
// here; the permission authority compiles it at start.
struct GrantSpec {
  // std::nullopt: the grant covers local pages. Otherwise it covers remote
  // pages whose URL matches this URL Pattern constructor string.
  std::optional<std::string> remote_pattern;
  std::vector<std::string> window_labels;   // shell-style wildcard patterns
  std::vector<std::string> webview_labels;  // shell-style wildcard patterns
  std::optional<std::uint64_t> scope_id;    // key into PermissionData::command_scopes

  friend bool operator==(const GrantSpec&, const GrantSpec&) = default;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionData {
  // Full command string ("plugin:window|title", or a bare application
  // command such as "set_unread_badge") to its grants, in table order.
  std::map<std::string, std::vector<GrantSpec>, std::less<>> grants;
  // Same form; a matching execution context here refuses the call outright.
  std::map<std::string, std::vector<GrantSpec>, std::less<>> denials;
  // Scope ids count from 1.
  std::map<std::uint64_t, ScopeLists> command_scopes;
  // Catalogue key to the scope that every command of that catalogue reads.
  std::map<std::string, ScopeLists, std::less<>> global_scopes;
  // True when the catalogues include the application's own (`__app-acl__`),
  // which puts the application's commands under the same check.
  bool app_acl = false;
};

// Any thread. Resolves the compiled-in catalogues and capabilities, with
// `service_url` (the service base address) standing in for "{service_url}".
Result<PermissionData> resolve_permission_data(std::string_view service_url);

// Any thread. The same resolution over the given JSON texts; fails with a
// message naming the faulty entry.
Result<PermissionData> resolve_permission_data(std::string_view catalogues_json, std::string_view capabilities_json,
                                               std::string_view service_url);

// Any thread. The command string by which page content calls `command` of
// the catalogue `catalogue_key`: "core:X" -> "plugin:X|cmd", `__app-acl__`
// -> the bare name, any other key K -> "plugin:K|cmd".
std::string command_string(std::string_view catalogue_key, std::string_view command);

}  // namespace quorvin
