/*
 * Decides from a package's trusted comment whether it may be installed. Both checks first extract
 * the version field and refuse a comment without one, then parse both versions and compare them,
 * for equality with the announced version or for being newer than the installed one. The comment
 * is taken as given, so its signature has to be verified separately.
 */
#include "update/signing/release_tag.h"

#include <utility>

#include "base/semver.h"

namespace quorvin {

std::optional<std::string> tagged_package_version(std::string_view trusted_comment) {
  std::optional<std::string> version;
  constexpr std::string_view kField = "version:";
  while (!trusted_comment.empty()) {
    const auto tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    // The name must open the field, so "file:version:1" does not match. A bare "version:" yields
    // an empty string rather than nullopt, and so counts as tagged.
    if (field.starts_with(kField)) version = std::string(field.substr(kField.size()));
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  return version;
}

namespace {

// A version as the release tool and manifests write it: a leading "v" is
// not part of it.
std::optional<SemVer> parse_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = SemVer::parse(text);
  if (!version) return std::nullopt;
  return std::move(version).value();
}

}  // namespace

Result<void> check_package_matches_release(std::string_view trusted_comment, std::string_view announced_version) {
  const auto tagged = tagged_package_version(trusted_comment);
  if (!tagged) return fail(std::string(kUntaggedPackage));
  const auto package = parse_version(*tagged);
  const auto announced = parse_version(announced_version);
  // Text that does not parse leaves its optional empty and ends in the refusal below, even if both
  // strings are identical.
  if (package && announced && *package == *announced) return success();
  return fail("The update package is version " + *tagged + ", but the release manifest announces " +
              std::string(announced_version) + "; nothing was installed");
}

Result<void> check_package_is_newer(std::string_view trusted_comment, std::string_view installed_version) {
  const auto tagged = tagged_package_version(trusted_comment);
  if (!tagged) return fail(std::string(kUntaggedPackage));
  const auto package = parse_version(*tagged);
  const auto installed = parse_version(installed_version);
  // Strictly greater, so reinstalling the same version is refused too.
  if (package && installed && compare_with_build(*package, *installed) > 0) return success();
  return fail("The update package is version " + *tagged + ", which is not newer than the installed version " +
              std::string(installed_version) + "; nothing was installed");
}

}  // namespace quorvin
