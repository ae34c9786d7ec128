// One page call as a command sees it, and the way it answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvin {

class Application;

using Bytes = std::vector<std::uint8_t>;

// A call's arguments: a JSON value, or raw bytes for binary payloads.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// What a command answers with. Failures carry a JSON value (as a rule the
// message string that the page's promise rejects with).
struct InvokeResponse {
  enum class Kind { JsonSuccess, RawSuccess, Failure };
  Kind kind;
  std::string json_text;  // JsonSuccess and Failure: serialised JSON
  Bytes bytes;            // RawSuccess

  static InvokeResponse ok(const nlohmann::json& value);
  static InvokeResponse raw(Bytes bytes);
  static InvokeResponse error(const nlohmann::json& value);
};

// Delivers one answer back over the transport the call came by. The first
// answer wins; later ones are dropped. Any thread.
class Responder {
 public:
  Responder();
  virtual ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  void respond(InvokeResponse response);

  // Any thread. Calls of the process that have a responder and no answer
  // yet: a figure that only grows while pages keep calling means calls
  // that are never answered.
  static std::size_t pending();

 protected:
  virtual void deliver(InvokeResponse response) = 0;

 private:
  std::atomic_flag answered_;
};

// The scope values that admitted a call, for commands that read scopes
// (for example which URLs the opener may open).
struct CommandScopes {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Invocation {
  std::string command;       // command name within its plugin, or the app's own name
  std::string full_command;  // as sent: "plugin:x|y" or the bare name
  InvokeBody body;
  std::map<std::string, std::string> headers;
  std::string window_label;
  std::string webview_label;
  // The key under which the calling document receives deliveries (events,
  // channel messages) of what this call sets up; empty when the call
  // carried none, and then nothing is ever delivered for it.
  std::string delivery_key;
  // The calling page is local: of the service's own origin (or the shell's
  // content address). False for calls that the permission check did not
  // look at.
  bool from_local_page = false;
  std::shared_ptr<Application> app;
  std::shared_ptr<Responder> responder;
  // Any thread. The allow and deny values of the grants that admitted this
  // call, for the catalogue `key` (for example "opener"); empty when unset.
  std::function<CommandScopes(std::string_view key)> scopes;

  // Any thread. Shorthands for responder->respond(...).
  void resolve(const nlohmann::json& value) const { responder->respond(InvokeResponse::ok(value)); }
  void reject(const nlohmann::json& value) const { responder->respond(InvokeResponse::error(value)); }
};

// Commands run on the main thread when called; they may answer later from
// any thread through the invocation's responder.
using CommandHandler = std::function<void(const Invocation&)>;
using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

}  // namespace quorvin
