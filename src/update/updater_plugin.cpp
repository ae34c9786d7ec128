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
#include "update/demo_trust.h"
#include "update/download.h"
#include "update/updater.h"

namespace quorvin {
namespace {

// A downloaded, verified package: a file beside the install root, never
// held in memory.
using Package = PackageFile;

// Header names are tokens; values are visible ASCII, spaces, tabs and
// bytes above 0x7F, but never other control characters.
bool is_header_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_header_value(const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// The optional `headers` argument: a list of [name, value] string pairs.
Result<HttpHeaders> headers_arg(const Invocation& call) {
  auto value = optional_arg<nlohmann::json>(call, "headers");
  if (!value) return std::move(value).take_error();
  HttpHeaders headers;
  if (!*value) return headers;
  const auto& list = **value;
  bool shaped = list.is_array();
  if (shaped) {
    for (const auto& pair : list) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) shaped = false;
    }
  }
  if (!shaped) {
    return fail(invalid_args("headers", call.command, detail::type_mismatch(list, "a sequence of string pairs")));
  }
  for (const auto& pair : list) {
    HttpHeader header{pair[0].get<std::string>(), pair[1].get<std::string>()};
    if (!is_header_name(header.name)) return fail("invalid HTTP header name");
    if (!is_header_value(header.value)) return fail("failed to parse header value");
    headers.push_back(std::move(header));
  }
  return headers;
}

Result<std::optional<std::chrono::milliseconds>> timeout_arg(const Invocation& call) {
  auto value = optional_arg<std::uint64_t>(call, "timeout");
  if (!value) return std::move(value).take_error();
  if (!*value) return std::optional<std::chrono::milliseconds>();
  return std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(**value));
}

void reject_with(const Invocation& call, const std::string& message) { call.reject(nlohmann::json(message)); }

// The `check` answer: its members in the documented order, which a plain
// JSON object (sorted by name) would not keep.
void resolve_check(const Invocation& call, ResourceTable::Id rid, const UpdateRecord& record,
                   const std::optional<std::string>& date) {
  nlohmann::ordered_json answer;
  answer["rid"] = rid;
  answer["currentVersion"] = record.current_version;
  answer["version"] = record.version;
  answer["date"] = date ? nlohmann::ordered_json(*date) : nlohmann::ordered_json(nullptr);
  answer["body"] = record.body ? nlohmann::ordered_json(*record.body) : nlohmann::ordered_json(nullptr);
  answer["rawJson"] = record.raw_json;
  call.responder->respond(InvokeResponse{InvokeResponse::Kind::JsonSuccess, answer.dump(), {}});
}

// The download with its page events on `channel`: Started before the first
// chunk's Progress, Progress per chunk, Finished after the last one.
// Delivery failures are not the download's concern.
Result<Package> download_with_events(const UpdateRecord& record, const Channel& channel) {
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
  auto rid = arg<std::uint32_t>(call, "rid");
  if (!rid) return std::move(rid).take_error();
  auto channel = Channel::from_arg(call, "onEvent");
  if (!channel) return std::move(channel).take_error();
  auto headers = headers_arg(call);
  if (!headers) return std::move(headers).take_error();
  auto timeout = timeout_arg(call);
  if (!timeout) return std::move(timeout).take_error();
  auto table = resource_table_of(*call.app, call.webview_label);
  auto record = table ? table->get<UpdateRecord>(*rid) : nullptr;
  if (!record) return fail(invalid_resource_text(*rid));
  UpdateRecord copy = *record;
  // This call's headers add to those the check was made with.
  copy.request.headers.insert(copy.request.headers.end(), headers->begin(), headers->end());
  if (*timeout) copy.request.timeout = *timeout;
  return DownloadRequest{std::move(table), std::move(copy), std::move(channel).value()};
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(UpdaterPluginOptions plugin_options) : options_(std::move(plugin_options)) {
  commands_["check"] = [this](const Invocation& call) {
    auto headers = headers_arg(call);
    if (!headers) return reject_with(call, headers.error());
    auto timeout = timeout_arg(call);
    if (!timeout) return reject_with(call, timeout.error());
    auto proxy = optional_arg<std::string>(call, "proxy");
    if (!proxy) return reject_with(call, proxy.error());
    if (*proxy) {
      if (auto parsed = Url::parse(**proxy); !parsed) return reject_with(call, parsed.error());
    }
    auto target = optional_arg<std::string>(call, "target");
    if (!target) return reject_with(call, target.error());
    auto allow_downgrades = optional_arg<bool>(call, "allowDowngrades");
    if (!allow_downgrades) return reject_with(call, allow_downgrades.error());

    UpdaterOptions options;
    options.headers = std::move(*headers);
    options.timeout = *timeout;
    options.proxy = *proxy;
    options.target = *target;
    if (allow_downgrades->value_or(false)) options.version_comparator = any_difference_is_update();
    options.extra_ca_file = demo_update_ca_file();
    spawn_detached([this, call, options = std::move(options)] {
      auto version = SemVer::parse(call.app->context().package.version);
      if (!version) return reject_with(call, version.error());
      UpdaterEnvironment environment;
      environment.executable_path = options_.executable_path;
      auto updater = Updater::create(settings_, options, *version, std::move(environment));
      if (!updater) return reject_with(call, updater.error());
      auto record = updater->check();
      if (!record) return reject_with(call, record.error());
      if (!*record) return call.resolve(nullptr);
      std::optional<std::string> date;
      if ((*record)->date) {
        auto formatted = format_rfc3339(*(*record)->date);
        if (!formatted) return reject_with(call, "Failed to format date");
        date = std::move(formatted).value();
      }
      auto table = resource_table_of(*call.app, call.webview_label);
      if (!table) return reject_with(call, "the web view `" + call.webview_label + "` is gone");
      auto rid = table->add(std::make_shared<UpdateRecord>(**record));
      resolve_check(call, rid, **record, date);
    });
  };

  commands_["download"] = [](const Invocation& call) {
    auto request = read_download_request(call);
    if (!request) return reject_with(call, request.error());
    spawn_detached([call, request = std::move(request).value()] {
      auto package = download_with_events(request.record, request.channel);
      if (!package) return reject_with(call, package.error());
      call.resolve(request.table->add(std::make_shared<Package>(std::move(package).value())));
    });
  };

  commands_["install"] = [this](const Invocation& call) {
    auto update_rid = arg<std::uint32_t>(call, "updateRid");
    if (!update_rid) return reject_with(call, update_rid.error());
    auto bytes_rid = arg<std::uint32_t>(call, "bytesRid");
    if (!bytes_rid) return reject_with(call, bytes_rid.error());
    auto table = resource_table_of(*call.app, call.webview_label);
    auto record = table ? table->get<UpdateRecord>(*update_rid) : nullptr;
    if (!record) return reject_with(call, invalid_resource_text(*update_rid));
    auto package = table->get<Package>(*bytes_rid);
    if (!package) return reject_with(call, invalid_resource_text(*bytes_rid));
    spawn_detached([this, call, record, package] {
      auto installed =
          install_package(record->install_root, *package, {record->signature, record->version}, options_.install);
      if (!installed) return reject_with(call, installed.error());
      call.resolve(nullptr);
    });
  };

  commands_["download_and_install"] = [this](const Invocation& call) {
    auto request = read_download_request(call);
    if (!request) return reject_with(call, request.error());
    spawn_detached([this, call, request = std::move(request).value()] {
      auto package = download_with_events(request.record, request.channel);
      if (!package) return reject_with(call, package.error());
      auto installed = install_package(request.record.install_root, *package,
                                       {request.record.signature, request.record.version}, options_.install);
      if (!installed) return reject_with(call, installed.error());
      call.resolve(nullptr);
    });
  };
}

Result<void> UpdaterPlugin::initialize(const std::shared_ptr<Application>&, const nlohmann::json& section) {
  auto settings = decode_updater_settings(section);
  if (!settings) return std::move(settings).take_error();
  settings_ = std::move(settings).value();
  return success();
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterPluginOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace quorvin
