#include "update/check/update_trust.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "config/deployer.h"
#include "config/embedded.h"

namespace quorvin {
namespace {

// The release tool looks for this text in the executable and refuses to
// ship one that trusts a private CA for its updates.
[[gnu::used]] constexpr const char* kTestCaMark = deployer::kUpdateTestCaMark;

std::optional<std::filesystem::path> make_in_memory_ca_file(const std::string& pem) {
  // Kept open (close-on-exec) until the process ends: every update request
  // reads the certificates again through /proc/self/fd.
  int fd = memfd_create("quorvin-update-ca", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::size_t written = 0;
  while (written < pem.size()) {
    ssize_t n = write(fd, pem.data() + written, pem.size() - written);
    if (n <= 0) {
      close(fd);
      return std::nullopt;
    }
    written += static_cast<std::size_t>(n);
  }
  return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
}

std::string extra_certificates() {
  std::string pem;
  if (deployer::kDemoBuild) {
    const auto demo = embedded::demo_ca_certificate();
    pem.append(demo.begin(), demo.end());
    pem += '\n';
  }
  if (deployer::kTrustsUpdateTestCa) {
    const auto test = embedded::update_test_ca_certificate();
    pem.append(test.begin(), test.end());
  }
  return pem;
}

}  // namespace

std::optional<std::filesystem::path> extra_update_ca_file() {
  if (!deployer::kDemoBuild && !deployer::kTrustsUpdateTestCa) return std::nullopt;
  static const std::optional<std::filesystem::path> file = make_in_memory_ca_file(extra_certificates());
  return file;
}

}  // namespace quorvin
