/*
 * Calls getrandom until the whole buffer is filled, or fails with the system's error text; an
 * empty buffer succeeds without a call.
 */
#include "base/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvin {

Result<void> system_entropy(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, because later library calls may change errno.
      int code = errno;
      return fail(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
    }
    filled += static_cast<std::size_t>(got);
  }
  return success();
}

}  // namespace quorvin
