/*
 * Lets a page check for, download and install an update through four commands. The handlers read
 * their arguments first and then move the network and disk work to a detached worker, which
 * answers the call. State passes between commands through the web view's resource table: `check`
 * stores an UpdateRecord and answers with its id, `download` takes that id and stores a package,
 * and `install` takes both ids. `download_and_install` needs the record alone. The plugin's
 * settings must be initialised before a check runs.
 */
#include "update/updater_plugin.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/semver.h"
#include "base/url/url.h"
#include "bridge/channel.h"
#include "bridge/command_args.h"
#include "bridge/resource_table.h"
#include "shell/application.h"
#include "shell/async_runtime.h"
#include "update/check/download.h"
#include "update/check/update_trust.h"
#include "update/check/updater.h"

namespace quorvin {
namespace {

// A downloaded, verified package: a file beside the install root, never
// held in memory.
using Package = PackageFile;

// Header names are tokens; values are visible ASCII, spaces, tabs and
// bytes above 0x7F, but never other control characters.
bool is_header_name(const std::string& name) {
  // The loop below would accept an empty name, since it would have no character to refuse.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_header_value(const std::string& value) {
  // Read as unsigned, a byte such as 0xC3 is 195 and passes; as a signed char it would be negative
  // and fail the test against 0x20.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// The `headers` argument: a list of [name, value] string pairs.
Result<HttpHeaders> headers_arg(const Invocation& call, std::string_view name) {
  auto value = TRY(arg<nlohmann::json>(call, name));
  HttpHeaders headers;
  const auto& list = value;
  bool shaped = list.is_array();
  if (shaped) {
    for (const auto& pair : list) {
      // The tests run left to right, so the elements are looked at only once the pair is known to
      // be an array of two: ["Accept"] already stops at the size test. An empty list passes and
      // gives no headers.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) shaped = false;
    }
  }
  if (!shaped) {
    return fail(invalid_args(name, call.command, detail::type_mismatch(list, "a sequence of string pairs")));
  }
  for (const auto& pair : list) {
    HttpHeader header{pair[0].get<std::string>(), pair[1].get<std::string>()};
    // One bad header fails the whole argument; the pairs before it are dropped with the local
    // list.
    if (!is_header_name(header.name)) return fail("invalid HTTP header name");
    if (!is_header_value(header.value)) return fail("failed to parse header value");
    headers.push_back(std::move(header));
  }
  return headers;
}

Result<std::chrono::milliseconds> timeout_arg(const Invocation& call, std::string_view name) {
  auto value = TRY(arg<std::uint64_t>(call, name));
  // The page gives whole milliseconds, so 30000 means 30 seconds.
  return std::chrono::milliseconds(value);
}

// A proxy URL is refused with the URL parser's own text.
Result<std::string> proxy_arg(const Invocation& call, std::string_view name) {
  auto value = arg<std::string>(call, name);
  if (!value) return value;
  TRY(Url::parse(*value));
  // Parsing serves only as a check: the caller gets the text as the page wrote it, not a
  // normalised form.
  return value;
}

// The arguments of the commands, each read in the order listed.
struct CheckArgs {
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};
struct DownloadArgs {
  std::uint32_t rid = 0;
  // Optional so that the struct can exist before its fields are read. The field is listed as
  // required, which is what lets read_download_request dereference it.
  std::optional<Channel> channel;  // `onEvent`
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
};
struct InstallArgs {
  std::uint32_t update_rid = 0;
  std::uint32_t bytes_rid = 0;
};

void reject_with(const Invocation& call, const std::string& message) { call.reject(nlohmann::json(message)); }

// The `check` answer: its members in the documented order, which a plain
// JSON object (sorted by name) would not keep.
void resolve_check(const Invocation& call, ResourceTable::Id rid, const UpdateRecord& record,
                   const std::optional<std::string>& date) {
  nlohmann::ordered_json answer;
  answer["rid"] = rid;
  answer["currentVersion"] = record.current_version;
  answer["version"] = record.version;
  // A missing date or body is sent as null rather than left out, so the page finds the same six
  // members in each answer.
  answer["date"] = date ? nlohmann::ordered_json(*date) : nlohmann::ordered_json(nullptr);
  answer["body"] = record.body ? nlohmann::ordered_json(*record.body) : nlohmann::ordered_json(nullptr);
  answer["rawJson"] = record.raw_json;
  call.responder->respond(InvokeResponse{InvokeResponse::Kind::JsonSuccess, answer.dump(), {}});
}

// The download with its page events on `channel`: Started before the first
// chunk's Progress, Progress per chunk, Finished after the last one.
// Delivery failures are not the download's concern.
Result<Package> download_with_events(const UpdateRecord& record, const Channel& channel) {
  // Both callbacks refer to locals of this function, so they may run only until
  // download_and_verify returns. Two chunks of 4096 and 100 bytes send Started, Progress 4096 and
  // Progress 100; without a chunk no Started is sent. An unknown content length is sent as null.
  bool started = false;
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> content_length) {
    if (!started) {
      started = true;
      channel.send(
          {{"event", "Started"},
           {"data", {{"contentLength", content_length ? nlohmann::json(*content_length) : nlohmann::json()}}}});
    }
    channel.send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
  };
  auto on_finished = [&] { channel.send({{"event", "Finished"}}); };
  return download_and_verify(record, on_chunk, on_finished);
}

struct DownloadRequest {
  std::shared_ptr<ResourceTable> table;
  UpdateRecord record;  // a copy, with this call's headers and timeout
  Channel channel;
};

// The parts `download` and `download_and_install` share, read on the main
// thread before the work leaves it.
Result<DownloadRequest> read_download_request(const Invocation& call) {
  static const ArgFields<DownloadArgs> fields = {
      required("rid", &DownloadArgs::rid),
      required("onEvent", &DownloadArgs::channel, Channel::from_arg),
      optional("headers", &DownloadArgs::headers, headers_arg),
      optional("timeout", &DownloadArgs::timeout, timeout_arg),
  };
  auto args = TRY(decode_args(call, fields));
  auto table = resource_table_of(*call.app, call.webview_label);
  // A null table skips the lookup and ends in the same error as a null record.
  auto record = table ? table->get<UpdateRecord>(args.rid) : nullptr;
  if (!record) return fail(invalid_resource_text(args.rid));
  // The record in the table is shared with later calls that use the same id. Changing it in place
  // would carry this call's headers and timeout over to them.
  UpdateRecord copy = *record;
  // This call's headers add to those the check was made with.
  copy.request.headers.insert(copy.request.headers.end(), args.headers.begin(), args.headers.end());
  // Without a timeout of its own, the call keeps the one copied with the record's request.
  if (args.timeout) copy.request.timeout = *args.timeout;
  return DownloadRequest{std::move(table), std::move(copy), std::move(*args.channel)};
}

}  // namespace

// The handlers that need settings_ or options_ reach them through `this`, also from their workers,
// so the plugin must outlive every worker it starts.
UpdaterPlugin::UpdaterPlugin(UpdaterPluginOptions plugin_options) : options_(std::move(plugin_options)) {
  commands_["check"] =
      with_args({optional("headers", &CheckArgs::headers, headers_arg),
                 optional("timeout", &CheckArgs::timeout, timeout_arg), optional("proxy", &CheckArgs::proxy, proxy_arg),
                 optional("target", &CheckArgs::target), optional("allowDowngrades", &CheckArgs::allow_downgrades)},
                [this](const Invocation& call, const CheckArgs& args) {
                  UpdaterOptions options;
                  options.headers = args.headers;
                  options.timeout = args.timeout;
                  options.proxy = args.proxy;
                  options.target = args.target;
                  if (args.allow_downgrades) options.version_comparator = any_difference_is_update();
                  options.extra_ca_file = extra_update_ca_file();
                  // The call is captured by value because the handler has returned by the time the
                  // worker answers it.
                  spawn_detached([this, call, options = std::move(options)] {
                    auto version = SemVer::parse(call.app->context().package.version);
                    if (!version) return reject_with(call, version.error());
                    UpdaterEnvironment environment;
                    environment.executable_path = options_.executable_path;
                    auto updater = Updater::create(settings_, options, *version, std::move(environment));
                    if (!updater) return reject_with(call, updater.error());
                    auto record = updater->check();
                    if (!record) return reject_with(call, record.error());
                    // Two levels are told apart here: a failed result was rejected above, while a
                    // result without a record means there is no update and is answered with null.
                    if (!*record) return call.resolve(nullptr);
                    std::optional<std::string> date;
                    if ((*record)->date) {
                      auto formatted = format_rfc3339(*(*record)->date);
                      // Formatted before the record is stored, so a date that cannot be written
                      // leaves no entry in the table.
                      if (!formatted) return reject_with(call, "Failed to format date");
                      date = std::move(formatted).value();
                    }
                    // Looked up only now, after the network wait, because the web view may have
                    // closed in the meantime.
                    auto table = resource_table_of(*call.app, call.webview_label);
                    if (!table) return reject_with(call, "the web view `" + call.webview_label + "` is gone");
                    auto rid = table->add(std::make_shared<UpdateRecord>(**record));
                    resolve_check(call, rid, **record, date);
                  });
                });

  commands_["download"] = [](const Invocation& call) {
    auto request = read_download_request(call);
    if (!request) return reject_with(call, request.error());
    spawn_detached([call, request = std::move(request).value()] {
      auto package = download_with_events(request.record, request.channel);
      if (!package) return reject_with(call, package.error());
      // The page receives only an id, which it passes to `install` as bytesRid. The request has
      // held the table since before the download, so there is still a table to add to.
      call.resolve(request.table->add(std::make_shared<Package>(std::move(package).value())));
    });
  };

  commands_["install"] = with_args(
      {required("updateRid", &InstallArgs::update_rid), required("bytesRid", &InstallArgs::bytes_rid)},
      [this](const Invocation& call, const InstallArgs& args) {
        auto table = resource_table_of(*call.app, call.webview_label);
        auto record = table ? table->get<UpdateRecord>(args.update_rid) : nullptr;
        if (!record) return reject_with(call, invalid_resource_text(args.update_rid));
        // The table cannot be null here: a null table gives a null record, which has already
        // returned.
        auto package = table->get<Package>(args.bytes_rid);
        if (!package) return reject_with(call, invalid_resource_text(args.bytes_rid));
        // The captured pointers share ownership of the record and the package, so both last
        // through the installation whatever happens to the table.
        spawn_detached([this, call, record, package] {
          auto installed = install_package(record->install_root, *package, {record->signature}, options_.install);
          if (!installed) return reject_with(call, installed.error());
          call.resolve(nullptr);
        });
      });

  commands_["download_and_install"] = [this](const Invocation& call) {
    auto request = read_download_request(call);
    if (!request) return reject_with(call, request.error());
    spawn_detached([this, call, request = std::move(request).value()] {
      // The package goes straight from the download to the installer and never gets an id, so the
      // page cannot reuse it with `install`.
      auto package = download_with_events(request.record, request.channel);
      if (!package) return reject_with(call, package.error());
      auto installed =
          install_package(request.record.install_root, *package, {request.record.signature}, options_.install);
      if (!installed) return reject_with(call, installed.error());
      call.resolve(nullptr);
    });
  };
}

Result<void> UpdaterPlugin::initialize(const std::shared_ptr<Application>&, const nlohmann::json& section) {
  // Decoded into a local first, so a section that fails to decode leaves settings_ unchanged.
  // Workers read settings_ without a lock, so this must not run while a check is under way.
  auto settings = TRY(decode_updater_settings(section));
  settings_ = std::move(settings);
  return success();
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterPluginOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace quorvin
