#include "plugins/app_plugin.h"

#include <mutex>
#include <set>

#include "base/build_version.h"
#include "bridge/command_args.h"
#include "shell/application.h"

namespace quorvin {
namespace {

// The arguments of both listener commands, read in this order.
struct Listener {
  std::string event;
  std::uint32_t handler = 0;
};

class CoreAppPlugin : public Plugin {
 public:
  CoreAppPlugin() {
    table_ = {
        {"version", [](const Invocation& call) { call.resolve(call.app->context().package.version); }},
        {"name", [](const Invocation& call) { call.resolve(call.app->context().package.name); }},
        {"identifier", [](const Invocation& call) { call.resolve(call.app->context().config.identifier); }},
        {"shell_version",
         [](const Invocation& call) {
           // The shell is built with the application, so both carry the same version.
           call.resolve(std::string(build_version()));
         }},
        // A gzip tar of the application directory, the one package kind here.
        {"bundle_type", [](const Invocation& call) { call.resolve("app"); }},
        {"supports_multiple_windows", [](const Invocation& call) { call.resolve(true); }},
        {"register_listener",
         with_args({required("event", &Listener::event), required("handler", &Listener::handler)},
                   [this](const Invocation& call, const Listener& args) { register_listener(call, args); })},
        {"remove_listener",
         with_args({required("event", &Listener::event), required("handler", &Listener::handler)},
                   [this](const Invocation& call, const Listener& args) { remove_listener(call, args); })},
    };
  }

  std::string name() const override { return "app"; }
  const CommandTable& commands() const override { return table_; }

 private:
  // Application-level page listeners (`{ event, handler }`). No application
  // event is delivered this way on the desktop; the records only keep
  // register and remove symmetrical for page code written for other systems.
  void register_listener(const Invocation& call, const Listener& args) {
    std::lock_guard lock(mutex_);
    listeners_.insert({args.event, args.handler});
    call.resolve(nullptr);
  }

  void remove_listener(const Invocation& call, const Listener& args) {
    std::lock_guard lock(mutex_);
    if (listeners_.erase({args.event, args.handler}) == 0) {
      return call.reject("no listener for `" + args.event + "` with handler " + std::to_string(args.handler));
    }
    call.resolve(nullptr);
  }

  CommandTable table_;
  std::mutex mutex_;
  std::set<std::pair<std::string, std::uint32_t>> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> make_core_app_plugin() { return std::make_unique<CoreAppPlugin>(); }

}  // namespace quorvin
