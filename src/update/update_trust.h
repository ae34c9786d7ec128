// The demo build's trust in its own update server: the demo CA, trusted for
// update requests in addition to the system store. Every other build trusts
// the system store alone.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvin {

// Any thread. In a demo build, a path from which the demo CA certificate
// (PEM) can be read for the life of the process; nothing in any other
// build. The certificate is kept in an anonymous in-memory file, so nothing
// is written to disk.
std::optional<std::filesystem::path> demo_update_ca_file();

}  // namespace quorvin
