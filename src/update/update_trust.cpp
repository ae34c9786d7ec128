/*
 * Writes the embedded CA certificate into an anonymous memory file once per process and hands out
 * a path to it, or nothing outside a demo build.
 */
#include "update/demo_trust.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "config/deployer.h"
#include "config/embedded.h"

namespace quorvin {
namespace {

std::optional<std::filesystem::path> make_in_memory_ca_file() {
  auto pem = embedded::demo_ca_certificate();
  // Kept open (close-on-exec) until the process ends: every update request
  // reads the certificate again through /proc/self/fd.
  int fd = memfd_create("quorvin-demo-update-ca", MFD_CLOEXEC);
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
  // Opening this path gives a fresh file position at offset 0, so nothing has to rewind after the
  // writes.
  return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
}

}  // namespace

std::optional<std::filesystem::path> demo_update_ca_file() {
  if (!deployer::kDemoBuild) return std::nullopt;
  // Initialised once, even under concurrent calls; a failure is kept too.
  static const std::optional<std::filesystem::path> file = make_in_memory_ca_file();
  return file;
}

}  // namespace quorvin
