// Randomness from the operating system (getrandom(2)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"

namespace quorvin {

// Fills a buffer with random bytes; the error text describes the system error.
using EntropySource = std::function<Result<void>(std::span<std::uint8_t>)>;

// Any thread. The system source, retrying short reads and interruptions.
Result<void> system_entropy(std::span<std::uint8_t> buffer);

}  // namespace quorvin
