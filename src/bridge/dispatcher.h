// Where every page call goes after its transport: the invoke-key check, the
// permission lookup, routing to a plugin or the application's own commands,
// and the call itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/invoke_request.h"
#include "bridge/permission_authority.h"
#include "shell/application.h"

namespace quorvin {

class Dispatcher {
 public:
  // Receives the one diagnostic line a call with a wrong invoke key causes.
  using DiagnosticSink = std::function<void(const std::string& line)>;

  // Any thread. `diagnostics` defaults to standard error.
  Dispatcher(std::weak_ptr<Application> app, std::shared_ptr<const PermissionAuthority> authority,
             std::string invoke_key, DiagnosticSink diagnostics = {});

  // Main thread. Answers through `responder` at most once: at once for a
  // refusal, or whenever the command answers. A wrong invoke key gets no
  // answer at all.
  void dispatch(InvokeRequest request, std::shared_ptr<Responder> responder) const;

  // Main thread. The rest of dispatch, for a call whose key its transport
  // has already admitted.
  void dispatch_admitted(InvokeRequest request, std::shared_ptr<Responder> responder) const;

  // Any thread. True when `received` is `expected`; otherwise writes the one
  // diagnostic line a wrong key causes. `expected` defaults to this run's key.
  bool admit_key_or_log(const std::string& received) const { return admit_key_or_log(received, invoke_key_); }
  bool admit_key_or_log(const std::string& received, const std::string& expected) const;

 private:
  std::weak_ptr<Application> app_;
  std::shared_ptr<const PermissionAuthority> authority_;
  std::string invoke_key_;
  DiagnosticSink diagnostics_;

  // Main thread. How the page at `origin_text` is classified; nullopt when
  // the text is no URL. A page's calls come in runs with the same origin,
  // and the answer depends on the text alone, so the last one is kept. It
  // starts as the answer for the empty text, which is no URL.
  const std::optional<CallerOrigin>& classify_caller(const std::string& origin_text) const;
  mutable std::string last_origin_text_;
  mutable std::optional<CallerOrigin> last_caller_;
};

// The two names of a plugin's command, "plugin:<plugin>|<command>".
struct PluginCommand {
  std::string plugin;
  std::string command;
};

// Any thread. The plugin and command names of "plugin:<plugin>|<command>"
// (anything after a second "|" is not part of the command); an error for
// the application's own (bare) command names.
Result<PluginCommand> split_plugin_command(std::string_view cmd);

}  // namespace quorvin
