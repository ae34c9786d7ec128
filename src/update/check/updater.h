// The updater: built anew for every check from the decoded settings, the
// builder options and the environment it runs in.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/semver.h"
#include "net/http_client.h"
#include "shell/main_thread_wait.h"
#include "update/check/manifest.h"
#include "update/check/platform.h"
#include "update/check/update_record.h"
#include "update/updater_settings.h"

namespace quorvin {

// Decides whether an announced release counts as an update to the running
// version. Without one, a release is an update when it is newer by
// precedence with build metadata as the tie-break.
using VersionComparator = std::function<bool(const SemVer& current, const ReleaseManifest& release)>;

// Any thread. The comparison the page's `allowDowngrades` asks for: any
// difference, build metadata included, counts as an update.
VersionComparator any_difference_is_update();

// Builder options. The application's own start-up check leaves them all at
// their defaults, apart from `extra_ca_file` in the demo build.
struct UpdaterOptions {
  HttpHeaders headers;
  std::optional<std::string> target;  // replaces the operating-system name and the platform keys
  VersionComparator version_comparator;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  bool no_proxy = false;
  std::optional<std::vector<std::string>> endpoints;  // replaces the configured ones
  std::optional<std::filesystem::path> extra_ca_file;
  // For a server that stops answering; tests shorten them.
  TransferTimeouts timeouts;
};

// What the updater learns from the process it runs in; tests replace parts.
struct UpdaterEnvironment {
  PlatformValues platform = PlatformValues::current();
  // Empty: ask the operating system.
  std::function<Result<std::filesystem::path>()> executable_path;
  MainThreadRunner run_on_main_thread;
};

class Updater {
 public:
  // Any thread. Fails with "Updater does not have any endpoints set.", the
  // system's message when the executable's path is unknown, or "Failed to
  // determine updater package extract path.".
  static Result<Updater> create(const UpdaterSettings& settings, const UpdaterOptions& options,
                                const SemVer& current_version, UpdaterEnvironment environment = {});

  // Any thread except the main thread (it blocks on the network). Asks the
  // endpoints in order; returns nothing when there is no newer release.
  Result<std::optional<UpdateRecord>> check() const;

  // Accessors: any thread (an updater does not change after it is built).
  const std::vector<std::string>& endpoints() const { return endpoints_; }
  const std::filesystem::path& executable() const { return executable_; }
  const std::filesystem::path& install_root() const { return install_root_; }
  const SemVer& current_version() const { return current_version_; }
  // Any thread. The settings every request of this updater uses, including
  // the download.
  RequestSettings request_settings() const;

 private:
  Updater() = default;

  std::vector<std::string> endpoints_;
  SemVer current_version_;
  PlatformValues platform_;
  UpdaterOptions options_;
  UpdaterSettings settings_;
  std::filesystem::path executable_;
  std::filesystem::path install_root_;
  MainThreadRunner run_on_main_thread_;
};

}  // namespace quorvin
