// Which certificate authorities update requests trust beyond the system
// store. A deployer's build trusts the system store alone. A demo build also
// trusts the demo CA made in its own build tree. A test build configured
// with QUORVIN_UPDATE_TEST_CA also trusts that private CA (a staging
// server's); a release build refuses that setting, and so does the release
// tool.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvin {

// Any thread. A path from which the extra CA certificates (PEM) can be read
// for the life of the process, or nothing when the build trusts the system
// store alone. The certificates are kept in an anonymous in-memory file, so
// nothing is written to disk.
std::optional<std::filesystem::path> extra_update_ca_file();

}  // namespace quorvin
