// What an installation needs from the system, checked before anything is
// downloaded: an install that cannot finish should say so once, not fetch
// the package at every start and fail at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace quorvin {

// Any thread. The path of `program` found the way a shell finds it: a name
// with a "/" as it is, otherwise the first executable regular file of that
// name in the directories of `search_path` (the PATH value; an empty entry
// is the working directory). Nothing when there is none.
std::optional<std::filesystem::path> find_program(const std::string& program, const std::string& search_path);

// Any thread. Succeeds when this process may replace `install_root` itself
// (it may write the directory and its parent), or when `privilege_program`
// is found on PATH for the privileged move. Otherwise fails with a message
// that names the program and the package that provides it.
Result<void> check_privilege_program(const std::filesystem::path& install_root, const std::string& privilege_program);

}  // namespace quorvin
