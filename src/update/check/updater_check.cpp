// The check: ask each endpoint in turn until one gives a usable manifest,
// then decide whether its release is an update and pick this platform's
// package.
#include <optional>
#include <string>

#include "net/http_client.h"
#include "update/check/manifest.h"
#include "update/check/request_url.h"
#include "update/check/updater.h"

namespace quorvin {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// A manifest that one endpoint answered with, and the document as received.
struct FetchedManifest {
  ReleaseManifest manifest;
  nlohmann::ordered_json raw_json;  // members in the order received
};

}  // namespace

Result<std::optional<UpdateRecord>> Updater::check() const {
  RequestSettings settings = request_settings();
  HttpHeaders headers = settings.headers;
  if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/json"});

  const std::string target = options_.target.value_or(platform_.target);
  const PlaceholderValues placeholders{current_version_.to_string(), target, platform_.arch, platform_.package_kind};

  std::optional<HttpClient> client;
  std::optional<Error> remembered;
  std::optional<FetchedManifest> fetched;
  for (const auto& endpoint : endpoints_) {
    auto url = TRY(form_request_url(endpoint, placeholders));

    if (!client) {
      auto created = TRY(HttpClient::create(settings));
      client.emplace(std::move(created));
    }

    std::string body;
    ResponseSink sink;
    // Only a 2xx answer other than 204 has a body worth reading.
    sink.on_head = [](const ResponseHead& head) { return is_success(head.status) && head.status != 204; };
    bool too_large = false;
    sink.on_chunk = [&body, &too_large](std::span<const std::uint8_t> chunk) {
      // A manifest is a few kilobytes; a server that sends without end
      // must not fill the memory.
      if (chunk.size() > kMaxManifestBytes - body.size()) {
        too_large = true;
        return false;
      }
      body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      return true;
    };
    GetOutcome outcome = client->get(url, headers, sink);
    if (too_large) return fail(manifest_too_large_message());

    if (!outcome.head) {
      // Unreachable for now; a later endpoint may still answer.
      remembered = std::move(*outcome.error);
      continue;
    }
    if (!is_success(outcome.head->status)) continue;
    if (outcome.head->status == 204) return std::optional<UpdateRecord>();
    if (outcome.error) return std::move(*outcome.error);

    auto document = TRY(parse_manifest_body(body));
    auto manifest = read_release_manifest(body, document);
    if (!manifest) {
      remembered = std::move(manifest).take_error();
      continue;
    }
    remembered.reset();
    // The body parsed once already; this copy keeps its members' order.
    fetched = FetchedManifest{std::move(*manifest), nlohmann::ordered_json::parse(body)};
    break;
  }
  if (remembered) return std::move(*remembered);
  if (!fetched) return fail("Could not fetch a valid release JSON from the remote");

  const ReleaseManifest& release = fetched->manifest;
  bool is_update = options_.version_comparator ? options_.version_comparator(current_version_, release)
                                               : compare_with_build(release.version, current_version_) > 0;

  // The package is picked even when there is no update, so that a manifest
  // without this platform fails the check either way.
  auto package = TRY(choose_package(release, platform_keys(platform_, options_.target), options_.target.has_value()));
  if (!is_update) return std::optional<UpdateRecord>();

  UpdateRecord record;
  record.current_version = current_version_.to_string();
  record.version = release.version.to_string();
  record.date = release.pub_date;
  record.body = release.notes;
  record.download_url = std::move(package.url);
  record.signature = std::move(package.signature);
  record.raw_json = std::move(fetched->raw_json);
  record.request = std::move(settings);
  record.settings = settings_;
  record.install_root = install_root_;
  record.run_on_main_thread = run_on_main_thread_;
  return std::optional<UpdateRecord>(std::move(record));
}

}  // namespace quorvin
