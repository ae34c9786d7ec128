// The values that name this build's platform in update requests and in the
// manifest's platform keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvin {

struct PlatformValues {
  std::string target;        // operating-system name: "linux" (a macOS port: "darwin")
  std::string arch;          // "x86_64", "aarch64"
  std::string package_kind;  // "app"

  // Any thread. The platform this binary was compiled for.
  static PlatformValues current();
};

// Any thread. The platform keys a manifest is searched for, in order: the
// target override alone when one is given, else target-arch-kind then
// target-arch ("linux-x86_64-app", "linux-x86_64").
std::vector<std::string> platform_keys(const PlatformValues& platform,
                                       const std::optional<std::string>& target_override);

// Any thread. The keys as the "None of the fallback platforms" message lists
// them: ["linux-x86_64-app", "linux-x86_64"].
std::string describe_platform_keys(const std::vector<std::string>& keys);

}  // namespace quorvin
