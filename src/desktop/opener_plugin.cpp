#include "desktop/opener_plugin.h"

#include <cstdio>
#include <mutex>
#include <span>

#include "base/detached_process.h"
#include "bridge/command_args.h"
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

// The arguments of the commands, each read in the order listed.
struct OpenArgs {
  std::string target;  // `url` or `path`
  std::optional<std::string> with;
};
struct RevealArgs {
  std::vector<std::string> paths;
};

// The command opening a `kind` of target, given in argument `argument`.
CommandHandler open_target(OpenTarget kind, const char* argument) {
  return with_args({required(argument, &OpenArgs::target), optional("with", &OpenArgs::with)},
                   [kind](const Invocation& call, const OpenArgs& args) {
                     const CommandScopes scopes = call.scopes ? call.scopes("opener") : CommandScopes{};
                     if (!opener_scope_allows(scopes, kind, args.target, args.with)) {
                       return call.reject(opener_refusal(kind, args.target, args.with));
                     }
                     auto started = start_detached(launcher_argv(args.target, args.with));
                     if (!started) {
                       if (!args.with && started.error().ends_with("(os error 2)")) report_missing_launcher();
                       return call.reject(started.error());
                     }
                     call.resolve(nullptr);
                   });
}

void reveal_item_in_dir(const Invocation& call, const RevealArgs& args) {
  auto urls = file_urls_for_paths(args.paths);
  if (!urls) return call.reject(urls.error());
  reveal_in_file_manager(*urls);
  call.resolve(nullptr);
}

class OpenerPlugin : public Plugin {
 public:
  OpenerPlugin() {
    commands_.emplace("open_url", open_target(OpenTarget::Url, "url"));
    commands_.emplace("open_path", open_target(OpenTarget::Path, "path"));
    commands_.emplace("reveal_item_in_dir", with_args({required("paths", &RevealArgs::paths)}, reveal_item_in_dir));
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
