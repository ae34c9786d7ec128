// Fetching the update package that an update record names, with the same
// client setup as the manifest check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "update/check/update_record.h"
#include "update/install/package_file.h"

namespace quorvin {

// Called for every received piece of the body with its length and the
// response's content length, if it gave a usable one.
using DownloadChunkCallback =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
// Called once after the last piece.
using DownloadFinishedCallback = std::function<void()>;

// Any thread except the main thread (it blocks on the network). Streams the
// package into a new PackageFile beside the record's install root (hashed
// as it arrives), not yet verified; nothing holds the package in memory.
// Fails with "`Download request failed with status: 404 Not Found`" for a
// status outside 200 to 299, with the HTTP client's message, with
// package_too_large_message() when the announced length or the body exceeds
// the record's maximum, or with "The update package is longer than the
// {N} bytes its Content-Length announced" when the body does.
Result<PackageFile> download_package(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                     const DownloadFinishedCallback& on_finished);

// Any thread except the main thread. The download followed by the check of
// the package against the record's signature and the configured public key,
// and of the signed version (if the package carries one) against the
// record's; a package that fails either is never returned. Messages: those
// of download_package, then those of the signature check, then that of
// check_package_matches_release().
Result<PackageFile> download_and_verify(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                        const DownloadFinishedCallback& on_finished);

// Any thread; may read the whole file for a legacy signature. The checks of
// download_and_verify for a package already on disk.
Result<void> verify_downloaded_package(const UpdateRecord& record, const PackageFile& package);

// Any thread. A Content-Length value counts when it is made of visible ASCII
// characters and reads as a decimal unsigned 64-bit number, a leading "+"
// allowed.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace quorvin
