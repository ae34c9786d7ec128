#include "bridge/dispatcher.h"

#include <cstdio>

#include "base/url/url.h"
#include "bridge/bridge_names.h"
#include "shell/main_thread.h"

namespace quorvin {

Result<PluginCommand> split_plugin_command(std::string_view cmd) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!cmd.starts_with(kPrefix)) return fail("`" + std::string(cmd) + "` is not a plugin command");
  cmd.remove_prefix(kPrefix.size());
  auto bar = cmd.find('|');
  PluginCommand names;
  names.plugin = std::string(cmd.substr(0, bar));
  if (bar != std::string_view::npos) {
    std::string_view rest = cmd.substr(bar + 1);
    names.command = std::string(rest.substr(0, rest.find('|')));
  }
  return names;
}

Dispatcher::Dispatcher(std::weak_ptr<Application> app, std::shared_ptr<const PermissionAuthority> authority,
                       std::string invoke_key, DiagnosticSink diagnostics)
    : app_(std::move(app)),
      authority_(std::move(authority)),
      invoke_key_(std::move(invoke_key)),
      diagnostics_(std::move(diagnostics)) {
  // An empty std::function throws when called, so the default is set here and `admit_key` can
  // write without a check.
  if (!diagnostics_) {
    diagnostics_ = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }
}

bool Dispatcher::admit_key_or_log(const std::string& received, const std::string& expected) const {
  if (received == expected) return true;
  // The key is a secret: the line names what was expected only by its
  // length, and shows what arrived as a JSON string so that it cannot forge
  // further lines.
  diagnostics_(std::string(bridge_names::kInvokeKeyField) + " expected " + std::string(expected.size(), '*') +
               " but received " +
               nlohmann::json(received).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return false;
}

void Dispatcher::dispatch(InvokeRequest request, std::shared_ptr<Responder> responder) const {
  assert_main_thread();
  if (!admit_key_or_log(request.invoke_key)) return;
  dispatch_admitted(std::move(request), std::move(responder));
}

const std::optional<CallerOrigin>& Dispatcher::classify_caller(const std::string& origin_text) const {
  if (origin_text != last_origin_text_) {
    auto url = Url::parse(origin_text);
    last_caller_ = url ? std::optional(authority_->classify_origin(*url)) : std::nullopt;
    last_origin_text_ = origin_text;
  }
  return last_caller_;
}

void Dispatcher::dispatch_admitted(InvokeRequest request, std::shared_ptr<Responder> responder) const {
  assert_main_thread();
  auto reject = [&responder](const std::string& text) { responder->respond(InvokeResponse::error(text)); };

  // With the application gone, so are all its web views, the caller's too:
  // the page hears what it hears when its own web view has gone.
  auto app = app_.lock();
  if (!app) return reject("failed to acquire webview reference");

  auto plugin_command = split_plugin_command(request.cmd);
  const bool is_plugin_command = plugin_command.ok();
  // The channel-data commands hand a document only what was sent to it, and
  // every page that opens a channel needs them.
  const bool exempt = request.cmd == bridge_names::kFetchChannelDataCommand ||
                      request.cmd == bridge_names::kFetchManyChannelDataCommand;

  std::vector<Grant> grants;
  bool from_local_page = false;
  if (!exempt && (is_plugin_command || authority_->app_acl())) {
    const auto& origin = classify_caller(request.origin);
    std::optional<std::vector<Grant>> admitted;
    if (origin) {
      from_local_page = origin->is_local();
      admitted = authority_->lookup_for_webview(request.cmd, request.webview_label, *origin);
    }
    if (!admitted) return reject("Command " + request.cmd + " not allowed by ACL");
    grants = std::move(*admitted);
  }

  const CommandHandler* handler = nullptr;
  std::string command;
  if (is_plugin_command) {
    Plugin* target = app->find_plugin(plugin_command->plugin);
    if (!target) return reject("plugin " + plugin_command->plugin + " not found");
    command = std::move(plugin_command->command);
    auto found = target->commands().find(command);
    if (found == target->commands().end()) return reject("Command " + command + " not found");
    handler = &found->second;
  } else {
    command = request.cmd;
    auto found = app->app_commands().find(command);
    if (found == app->app_commands().end()) return reject("Command " + request.cmd + " not found");
    handler = &found->second;
  }

  Invocation call;
  call.command = command;
  call.full_command = request.cmd;
  call.body = std::move(request.body);
  call.headers = std::move(request.headers);
  call.window_label = request.webview_label;  // each web view fills the window of its label
  call.webview_label = request.webview_label;
  call.delivery_key = std::move(request.delivery_key);
  call.from_local_page = from_local_page;
  call.app = app;
  call.responder = responder;
  call.scopes = [authority = authority_, grants = std::move(grants)](std::string_view key) {
    ScopeValues values = authority->scopes_for(grants, key);
    return CommandScopes{std::move(values.allow), std::move(values.deny)};
  };
  (*handler)(call);
}

}  // namespace quorvin
