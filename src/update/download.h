// Fetching the update package that an update record names, with the same
// client setup as the manifest check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "update/update_record.h"

namespace quorvin {

// Called for every received piece of the body with its length and the
// response's content length, if it gave a usable one.
using DownloadChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
// Called once after the last piece.
using DownloadFinishedCallback = std::function<void()>;

// Any thread except the main thread (it blocks on the network). Returns the
// package bytes as received, not yet verified. Fails with
// "`Download request failed with status: 404 Not Found`" for a status
// outside 200 to 299, or with the HTTP client's message.
Result<std::vector<std::uint8_t>> download_package(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                                   const DownloadFinishedCallback& on_finished);

// Any thread except the main thread. The download followed by the check of
// the package against the record's signature and the configured public key;
// bytes that fail it are never returned. Messages: those of
// download_package, then those of the signature check.
Result<std::vector<std::uint8_t>> download_and_verify(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                                      const DownloadFinishedCallback& on_finished);

// Any thread. A Content-Length value counts when it is made of visible ASCII
// characters and reads as a decimal unsigned 64-bit number, a leading "+"
// allowed.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace quorvin
