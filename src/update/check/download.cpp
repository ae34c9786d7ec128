/*
 * Streams an update package to disk and checks it before handing it on. download_package gives the
 * HTTP client two callbacks that share the announced length, the open package and the reason for a
 * refusal; either one stops the transfer by returning false. Once the client returns, the outcome
 * is sorted into an error or a finished package. download_and_verify then has the signature and
 * the signed version checked.
 */
#include "update/check/download.h"

#include <limits>

#include "base/ascii.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "update/install/free_space.h"
#include "update/signing/release_tag.h"
#include "update/signing/signature_verification.h"

namespace quorvin {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (!is_ascii_digit(c)) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps. At 1844674407370955161 a further digit 5 still
    // fits and gives the 64-bit maximum, while for 6 the bound drops to 1844674407370955160 and
    // the value is rejected.
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

Result<PackageFile> download_package(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                     const DownloadFinishedCallback& on_finished) {
  HttpHeaders headers = record.request.headers;
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/octet-stream"});

  // Created before the package file, so that a failed client setup leaves nothing on disk.
  auto client = TRY(HttpClient::create(record.request));

  auto package = TRY(PackageFile::create_beside(record.install_root));
  const std::uint64_t limit = record.request.max_package_bytes;
  std::optional<std::uint64_t> content_length;
  std::optional<Error> refused;
  ResponseSink sink;
  sink.on_head = [&](const ResponseHead& head) {
    // Stops without setting `refused`; the status test after the transfer words this error.
    if (head.status < 200 || head.status > 299) return false;
    if (auto value = find_header(head.headers, "Content-Length")) content_length = parse_content_length(*value);
    if (content_length && *content_length > limit) {
      refused = fail(package_too_large_message(limit));
      return false;
    }
    // Before the body: a disk without room for the package and the
    // unpacked tree would fail only after the whole transfer.
    if (auto room = check_room_for_update(record.install_root, package.fd(), content_length); !room) {
      refused = std::move(room).take_error();
      return false;
    }
    return true;
  };
  sink.on_chunk = [&](std::span<const std::uint8_t> chunk) {
    // The body may not outgrow what the response announced, nor the limit:
    // a server that sends without end is cut off here, before the chunk is
    // counted or written.
    const std::uint64_t received = package.size();
    // Compares with what is left instead of adding to `received`, which could overflow. With 100
    // bytes announced and 90 received, a chunk of 11 exceeds the remaining 10 and is refused.
    if (content_length && chunk.size() > *content_length - received) {
      refused = fail("The update package is longer than the " + std::to_string(*content_length) +
                     " bytes its Content-Length announced");
      return false;
    }
    if (chunk.size() > limit - received) {
      refused = fail(package_too_large_message(limit));
      return false;
    }
    if (on_chunk) on_chunk(chunk.size(), content_length);
    if (auto written = package.append(chunk); !written) {
      refused = std::move(written).take_error();
      return false;
    }
    return true;
  };
  GetOutcome outcome = client.get(record.download_url, headers, sink);
  if (!outcome.head) return std::move(*outcome.error);
  if (outcome.head->status < 200 || outcome.head->status > 299) {
    return fail("`Download request failed with status: " + describe_http_status(outcome.head->status) + "`");
  }
  // Looked at before the client's own error, so that a transfer stopped by a callback reports the
  // callback's reason.
  if (refused) return std::move(*refused);
  if (outcome.error) return std::move(*outcome.error);
  // Runs before any signature check, so a caller must not take it to mean that the package was
  // accepted.
  if (on_finished) on_finished();
  return package;
}

Result<void> verify_downloaded_package(const UpdateRecord& record, const PackageFile& package) {
  // The version check relies on the comment this call returns, so the signature has to pass first.
  auto trusted_comment = TRY(verify_package_file(package, record.signature, record.settings.pubkey));
  return check_package_matches_release(trusted_comment, record.version);
}

Result<PackageFile> download_and_verify(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                        const DownloadFinishedCallback& on_finished) {
  auto package = download_package(record, on_chunk, on_finished);
  if (!package) return package;
  TRY(verify_downloaded_package(record, *package));
  return package;
}

}  // namespace quorvin
