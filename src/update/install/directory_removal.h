// Removal of a directory tree that never leaves it: every step works on an
// open directory descriptor, so a folder of the tree that someone replaces
// with a symbolic link while the removal runs is removed as a link, and
// nothing the link points at is read, changed or deleted. The privileged
// step of an update removes root-owned trees with it; a removal by path
// could be steered into any directory on the system.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvin {

// Called with the parent directory's descriptor and the entry's name just
// before the removal opens a directory to empty it: the moment at which a
// swap for a symbolic link would matter. For tests; empty in the
// application.
using BeforeDescending = std::function<void(int parent_fd, const std::string& name)>;

// Any thread. The names in the directory open at `fd` ("." and ".." left
// out), read through a descriptor of its own so `fd` is not moved. The list
// is taken whole before the caller changes anything: removing entries while
// a directory is being read may skip some.
std::vector<std::string> directory_entries(int fd);

// Any thread; blocks. Removes the entry `name` of the directory open at
// `parent_fd`, and everything below it when it is a directory. Symbolic
// links are removed, never followed. A directory whose owner may not write
// or search it (a package may carry read-only ones) is first given those
// bits through a descriptor of its own (fchmod), never through a path.
// Errors are ignored: what cannot be removed stays.
void remove_tree_at(int parent_fd, const std::string& name, const BeforeDescending& before_descending = {});

// Any thread; blocks. The same for `path`: its parent directory is opened
// (following the links of the path above the last component, which the
// caller vouches for) and the last component is removed as above.
void remove_tree(const std::filesystem::path& path, const BeforeDescending& before_descending = {});

}  // namespace quorvin
