/*
 * Fetches a package into memory and, for callers that ask, lets it out only after its signature
 * has been checked. The response head is handled first: it decides whether the body is wanted and
 * supplies the length that is then reported with each chunk. The outcome is judged once the
 * transfer has ended.
 */
#include "update/download.h"

#include <limits>

#include "update/http_client.h"
#include "update/http_status.h"
#include "update/signature_verification.h"

namespace quorvin {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  // A lone "+" leaves nothing and is refused below; a second sign fails the digit test.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far, a
    // further 5 gives exactly the maximum and passes, while a 6 is refused.
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

Result<std::vector<std::uint8_t>> download_package(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                                   const DownloadFinishedCallback& on_finished) {
  HttpHeaders headers = record.request.headers;
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/octet-stream"});

  auto client = HttpClient::create(record.request);
  if (!client) return std::move(client).take_error();

  std::vector<std::uint8_t> package;
  std::optional<std::uint64_t> content_length;
  ResponseSink sink;
  sink.on_head = [&content_length](const ResponseHead& head) {
    if (head.status < 200 || head.status > 299) return false;
    // An unusable length leaves this empty and does not stop the download.
    if (auto value = find_header(head.headers, "Content-Length")) content_length = parse_content_length(*value);
    return true;
  };
  sink.on_chunk = [&](std::span<const std::uint8_t> chunk) {
    // Reports this piece's length, not a running total; adding up is left to the callback.
    if (on_chunk) on_chunk(chunk.size(), content_length);
    package.insert(package.end(), chunk.begin(), chunk.end());
  };
  GetOutcome outcome = client->get(record.download_url, headers, sink);
  if (!outcome.head) return std::move(*outcome.error);
  // Tested before the transfer error, so a refused answer is reported by its status.
  if (outcome.head->status < 200 || outcome.head->status > 299) {
    return fail("`Download request failed with status: " + describe_http_status(outcome.head->status) + "`");
  }
  if (outcome.error) return std::move(*outcome.error);
  // Runs before download_and_verify checks the signature, so it marks the end of the transfer and
  // not a good package.
  if (on_finished) on_finished();
  return package;
}

Result<std::vector<std::uint8_t>> download_and_verify(const UpdateRecord& record, const DownloadChunkCallback& on_chunk,
                                                      const DownloadFinishedCallback& on_finished) {
  auto package = download_package(record, on_chunk, on_finished);
  if (!package) return package;
  auto verified = verify_package_signature(*package, record.signature, record.settings.pubkey);
  if (!verified) return std::move(verified).take_error();
  return package;
}

}  // namespace quorvin
