/*
 * Names the platform this binary was built for and derives the manifest keys from it. The values
 * are fixed by the preprocessor, so an unlisted system or processor stops the build instead of
 * failing at run time.
 */
#include "update/check/platform.h"

namespace quorvin {

PlatformValues PlatformValues::current() {
  PlatformValues values;
  // A port names its own target here ("darwin" for macOS);
  // docs/porting.md lists what else it provides.
#if defined(__linux__)
  values.target = "linux";
#else
#error "no updater target for this operating system"
#endif
#if defined(__x86_64__)
  values.arch = "x86_64";
#elif defined(__aarch64__)
  values.arch = "aarch64";
#else
#error "no updater architecture name for this processor"
#endif
  values.package_kind = "app";
  return values;
}

std::vector<std::string> platform_keys(const PlatformValues& platform,
                                       const std::optional<std::string>& target_override) {
  // An override is the sole key, so a miss does not fall back to this build's own platform.
  if (target_override) return {*target_override};
  return {platform.target + "-" + platform.arch + "-" + platform.package_kind, platform.target + "-" + platform.arch};
}

std::string describe_platform_keys(const std::vector<std::string>& keys) {
  // An empty list gives "[]"; keys are quoted but not escaped.
  std::string text = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + keys[i] + "\"";
  }
  return text + "]";
}

}  // namespace quorvin
