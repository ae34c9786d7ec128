// What ties a signed package to the release manifest that announces it.
// The manifest is not signed, but the package's signature is, and so is its
// trusted comment: the release tool writes the package's version and file
// name there as tab-separated "name:value" fields, for example
//   timestamp:1714564800<TAB>file:Quorvin-0.2.0-linux-x86_64.tar.gz<TAB>version:0.2.0
// A package whose comment names a version is installed only under a
// manifest that announces that same version, so whoever serves the
// manifest cannot pass an old signed package off as a new release.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

// Any thread. The value of the trusted comment's "version:" field, if it
// has one (the last one, if several).
std::optional<std::string> tagged_package_version(std::string_view trusted_comment);

// Any thread. Succeeds when `trusted_comment` names no version (packages
// made before the release tool wrote one) or names `announced_version`
// (compared as versions, a leading "v" ignored). Otherwise fails with
// "The update package is version {tag}, but the release manifest announces
// {announced}; nothing was installed".
Result<void> check_package_matches_release(std::string_view trusted_comment, std::string_view announced_version);

}  // namespace quorvin
