// What ties a signed package to the release manifest that announces it.
// The manifest is not signed, but the package's signature is, and so is its
// trusted comment: the release tool writes the package's version and file
// name there as tab-separated "name:value" fields, for example
//   timestamp:1714564800<TAB>file:Quorvin-0.2.0-linux-x86_64.tar.gz<TAB>version:0.2.0
// A package is installed only under a manifest that announces the version
// its comment names, so whoever serves the manifest cannot pass an old
// signed package off as a new release. A comment without a version could
// stand for any release, so such a package is refused everywhere: every
// release Quorvin ever shipped carries the tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// Any thread. The value of the trusted comment's "version:" field, if it
// has one (the last one, if several).
std::optional<std::string> tagged_package_version(std::string_view trusted_comment);

// The refusal of a package whose trusted comment names no version.
inline constexpr std::string_view kUntaggedPackage =
    "The update package's signature names no version, so it could be any older release; nothing was installed";

// Any thread. Succeeds when `trusted_comment` names `announced_version`
// (compared as versions, a leading "v" ignored). Fails with
// kUntaggedPackage when it names none, otherwise with "The update package
// is version {tag}, but the release manifest announces {announced};
// nothing was installed".
Result<void> check_package_matches_release(std::string_view trusted_comment, std::string_view announced_version);

// Any thread. Succeeds when `trusted_comment` names a version newer than
// `installed_version` (Semantic Versioning precedence, then build
// metadata, as the update check orders releases). Fails with
// kUntaggedPackage when it names none, and otherwise with "The update
// package is version {tag}, which is not newer than the installed version
// {installed}; nothing was installed".
Result<void> check_package_is_newer(std::string_view trusted_comment, std::string_view installed_version);

}  // namespace quorvin
