#include "desktop/opener_plugin.h"

#include <cstdio>
#include <mutex>
#include <span>

#include "bridge/command_args.h"
#include "desktop/detached_process.h"
#include "desktop/file_manager_reveal.h"
#include "desktop/opener_scope.h"

namespace quorvin {
namespace desktop_scripts {
std::span<const unsigned char> opener_js();
}  // namespace desktop_scripts

namespace {

// The desktop's default handler for a URL or file, or the named program with
// the target as its one argument.
std::vector<std::string> launcher_argv(const std::string& target, const std::optional<std::string>& with) {
  return {with ? *with : std::string("xdg-open"), target};
}

// The desktop's default handler comes in a package of its own. Without it
// every link fails; the page learns it from each call, the user from one
// line per run.
void report_missing_launcher() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::fputs("[opener] xdg-open is not installed (Debian package xdg-utils): links cannot be opened\n", stderr);
    std::fflush(stderr);
  });
}

void open_target(const Invocation& call, OpenTarget kind, const char* argument) {
  auto target = arg<std::string>(call, argument);
  if (!target) return call.reject(target.error());
  auto with = optional_arg<std::string>(call, "with");
  if (!with) return call.reject(with.error());

  const CommandScopes scopes = call.scopes ? call.scopes("opener") : CommandScopes{};
  if (!opener_scope_allows(scopes, kind, *target, *with)) return call.reject(opener_refusal(kind, *target, *with));

  auto started = start_detached(launcher_argv(*target, *with));
  if (!started) {
    if (!*with && started.error().ends_with("(os error 2)")) report_missing_launcher();
    return call.reject(started.error());
  }
  call.resolve(nullptr);
}

void reveal_item_in_dir(const Invocation& call) {
  auto paths = arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.reject(paths.error());
  auto urls = file_urls_for_paths(*paths);
  if (!urls) return call.reject(urls.error());
  reveal_in_file_manager(*urls);
  call.resolve(nullptr);
}

class OpenerPlugin : public Plugin {
 public:
  OpenerPlugin() {
    commands_.emplace("open_url", [](const Invocation& call) { open_target(call, OpenTarget::Url, "url"); });
    commands_.emplace("open_path", [](const Invocation& call) { open_target(call, OpenTarget::Path, "path"); });
    commands_.emplace("reveal_item_in_dir", reveal_item_in_dir);
  }

  std::string name() const override { return "opener"; }

  std::optional<std::string> page_script() const override {
    auto bytes = desktop_scripts::opener_js();
    return std::string(bytes.begin(), bytes.end());
  }

  const CommandTable& commands() const override { return commands_; }

 private:
  CommandTable commands_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace quorvin
