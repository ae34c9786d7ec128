// Which URLs and paths the opener may open, from the scope values of the
// grants that admitted a call. Each value is an object with a "url" or a
// "path" glob and an optional "app" rule:
//   absent  - matches only when no application is asked for;
//   boolean - true matches any application (or none), false matches none;
//   string  - matches only that exact application.
// Globs are fnmatch(3) patterns without FNM_PATHNAME: case-sensitive, `*`
// crosses "/", and the pattern must match the whole text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/invocation.h"

namespace quorvin {

enum class OpenTarget { Url, Path };

// Any thread. Whether `scopes` lets `target` (a URL or a path, as `kind`)
// be opened with `with`: some allow value matches and no deny value does.
// Values of the other kind, or of an unknown shape, never match.
bool opener_scope_allows(const CommandScopes& scopes, OpenTarget kind, std::string_view target,
                         const std::optional<std::string>& with);

// Any thread. "Not allowed to open url <url>[ with <app>]" or "... path ...".
std::string opener_refusal(OpenTarget kind, std::string_view target, const std::optional<std::string>& with);

}  // namespace quorvin
