// Showing files in the desktop's file manager, selected
// (org.freedesktop.FileManager1.ShowItems on the session bus).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace quorvin {

// Any thread. The file:// URLs of `paths`; fails with "Failed to convert
// path to file:// url" for a path that has none (a relative one).
Result<std::vector<std::string>> file_urls_for_paths(const std::vector<std::string>& paths);

// Any thread. Asks the file manager to show and select `file_urls`; does not
// wait for it, and a file manager that is missing or refuses goes unreported.
void reveal_in_file_manager(const std::vector<std::string>& file_urls);

}  // namespace quorvin
