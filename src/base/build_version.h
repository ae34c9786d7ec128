// The application's version, fixed by the build setting QUORVIN_VERSION.
//
// It is defined in one small generated source file of its own (see
// cmake/Version.cmake), so that a build of another version recompiles that
// file alone and relinks: everything else is the same object code.
#pragma once

#include <string_view>

namespace quorvin {

// Any thread. The version text, for example "0.1.11".
std::string_view build_version();

// The text that precedes the version in the executable's read-only data:
// tools/make-release reads a staged executable's version by looking for it.
inline constexpr std::string_view kBuildVersionTag = "quorvin-build-version=";

}  // namespace quorvin
