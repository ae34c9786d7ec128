/*
 * Reads the version from a package's tab-separated trusted comment and compares it with the
 * announced one, so that a package tagged for another release is refused. A comment without a
 * version field passes, as there is nothing to compare.
 */
#include "update/release_tag.h"

#include "base/semver.h"

namespace quorvin {

std::optional<std::string> tagged_package_version(std::string_view trusted_comment) {
  std::optional<std::string> version;
  constexpr std::string_view kField = "version:";
  while (!trusted_comment.empty()) {
    const auto tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    // A later field overwrites an earlier one: version:1.0.0, a tab, then version:1.1.0 gives
    // 1.1.0.
    if (field.starts_with(kField)) version = std::string(field.substr(kField.size()));
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  return version;
}

Result<void> check_package_matches_release(std::string_view trusted_comment, std::string_view announced_version) {
  const auto tagged = tagged_package_version(trusted_comment);
  if (!tagged) return success();
  // Leading v's are dropped, so v1.2.0 matches 1.2.0. Text that does not parse yields nothing and
  // never matches, even against identical text.
  const auto normalised = [](std::string_view text) -> std::optional<std::string> {
    while (text.starts_with('v')) text.remove_prefix(1);
    auto version = SemVer::parse(text);
    if (!version) return std::nullopt;
    return version->to_string();
  };
  const auto package = normalised(*tagged);
  const auto announced = normalised(announced_version);
  if (package && announced && *package == *announced) return success();
  return fail("The update package is version " + *tagged + ", but the release manifest announces " +
              std::string(announced_version) + "; nothing was installed");
}

}  // namespace quorvin
