/*
 * Builds the application's fixed context from constants, build settings and embedded data.
 * make_compiled_context fills the settings first, because the package version, the normalised page
 * URLs and the permission data are derived from them, and it returns an error at the first value
 * that does not resolve. build_context_on_large_stack runs such a factory on a thread of its own
 * and hands the result back to the waiting caller.
 */
#include "config/compiled_context.h"

#include <pthread.h>

#include "base/build_version.h"
#include "base/fatal.h"
#include "base/semver.h"
#include "base/url/url.h"
#include "config/deployer.h"
#include "config/embedded.h"

namespace quorvin {

// The span points into the table's own bytes, so it is good only while the table lives and that
// entry is unchanged.
std::optional<std::span<const std::uint8_t>> AssetTable::lookup(std::string_view path) const {
  auto found = assets_.find(path);
  if (found == assets_.end()) return std::nullopt;
  return std::span<const std::uint8_t>(found->second);
}

nlohmann::json CompiledContext::plugin_section(std::string_view plugin) const {
  auto found = config.plugin_sections.find(plugin);
  return found == config.plugin_sections.end() ? nlohmann::json() : found->second;
}

namespace {

// Starts with a slash because updater_section appends it straight to kUpdateUrl.
constexpr const char* kManifestPath = "/storage/v1/object/public/desktop-app-releases/latest.json";

// Gives {"mobile": [{"scheme": ["quorvin"], "appLink": false}]}; the inner braces around "quorvin"
// make a list of one.
nlohmann::json deep_link_section() {
  return {{"mobile", nlohmann::json::array({{{"scheme", {"quorvin"}}, {"appLink", false}}})}};
}

nlohmann::json updater_section() {
  return {{"endpoints", {std::string(deployer::kUpdateUrl) + kManifestPath}}, {"pubkey", deployer::kUpdaterPubkey}};
}

}  // namespace

Result<CompiledContext> make_compiled_context() {
  CompiledContext context;
  AppConfig& config = context.config;
  config.product_name = "Quorvin";
  config.version = std::string(build_version());
  config.identifier = "com.oskvargroup.quorvin";
  config.service_url = deployer::kServiceUrl;
  config.frontend_url = config.service_url + "/";
  config.development_url = config.service_url + "/";
  config.plugin_sections.emplace("deep-link", deep_link_section());
  config.plugin_sections.emplace("updater", updater_section());

  // Each URL is replaced by its parsed, normalised form. service_url is not in this list, so it
  // keeps the spelling from the build settings, and the permission patterns below are filled from
  // that spelling.
  for (std::string* text : {&config.frontend_url, &config.development_url}) {
    auto parsed = Url::parse(*text);
    if (!parsed) return fail("invalid compiled-in URL `" + *text + "`: " + parsed.error());
    *text = parsed->href();
  }

  context.package = PackageInfo{"Quorvin", config.version, "Oskvar Group", "Quorvin desktop wrapper", "quorvin"};
  auto version = SemVer::parse(context.package.version);
  if (!version) return fail("invalid compiled-in version `" + context.package.version + "`: " + version.error());

  auto pixels = embedded::window_icon_rgba();
  context.icon = Image{32, 32, std::vector<std::uint8_t>(pixels.begin(), pixels.end())};

  auto permissions = TRY(resolve_permission_data(config.service_url));
  context.permissions = std::move(permissions);
  return context;
}

namespace {

struct ContextJob {
  const std::function<Result<CompiledContext>()>* factory;
  std::optional<Result<CompiledContext>> result;
};

}  // namespace

Result<CompiledContext> build_context_on_large_stack(const std::function<Result<CompiledContext>()>& factory) {
  constexpr std::size_t kStackSize = std::size_t{8} * 1024 * 1024;
  // The new thread writes its result into this stack frame, which works because the function waits
  // in pthread_join before it returns.
  ContextJob job{&factory, std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0 && pthread_attr_setstacksize(&attributes, kStackSize) == 0 &&
                 pthread_create(
                     &thread, &attributes,
                     [](void* data) -> void* {
                       auto* running = static_cast<ContextJob*>(data);
                       running->result.emplace((*running->factory)());
                       return nullptr;
                     },
                     &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // The factory has run to its end by now, so the result is set, whether it holds a context or an
  // error.
  return std::move(*job.result);
}

}  // namespace quorvin
