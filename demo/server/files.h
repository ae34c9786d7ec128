// Mapping request paths to files: content types and the safe join of a
// request path onto a served folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvin::demo {

// Content type chosen by file extension; unknown kinds are sent as bytes.
// Any thread.
std::string content_type_for(std::string_view file_name);

// Joins a percent-encoded request path below a served folder. Returns nothing
// for paths that would leave the folder ("..", NUL, backslash) or are empty,
// so that no file outside it can ever be named. Any thread.
std::optional<std::string> file_below(const std::string& folder, std::string_view encoded_path);

}  // namespace quorvin::demo
