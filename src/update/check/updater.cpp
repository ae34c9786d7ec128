/*
 * Builds an updater completely or not at all: endpoints, executable path and install root are
 * settled first, and a failure in one of them is returned in place of an object. Requests later
 * merge the caller's options with the configured certificate switches.
 */
#include "update/check/updater.h"

#include "update/install/install_root.h"

namespace quorvin {

// Ignores precedence, so with 2.1.0 running a release 2.0.3 counts as an update, and only an equal
// version does not.
VersionComparator any_difference_is_update() {
  return [](const SemVer& current, const ReleaseManifest& release) { return !(release.version == current); };
}

Result<Updater> Updater::create(const UpdaterSettings& settings, const UpdaterOptions& options,
                                const SemVer& current_version, UpdaterEnvironment environment) {
  Updater updater;
  // The caller's list replaces the configured one whole, even when it is empty, which then fails
  // just below.
  updater.endpoints_ = options.endpoints ? *options.endpoints : settings.endpoints;
  if (updater.endpoints_.empty()) return fail("Updater does not have any endpoints set.");

  auto executable = TRY(environment.executable_path ? environment.executable_path() : running_executable_path());
  // Reads `executable`, so it has to come before the move into the updater.
  auto install_root = TRY(derive_install_root(executable));

  updater.current_version_ = current_version;
  updater.platform_ = std::move(environment.platform);
  updater.options_ = options;
  updater.settings_ = settings;
  updater.executable_ = std::move(executable);
  updater.install_root_ = std::move(install_root);
  updater.run_on_main_thread_ = std::move(environment.run_on_main_thread);
  return updater;
}

RequestSettings Updater::request_settings() const {
  RequestSettings request;
  request.headers = options_.headers;
  request.timeout = options_.timeout;
  request.timeouts = options_.timeouts;
  request.proxy = options_.proxy;
  request.no_proxy = options_.no_proxy;
  request.accept_invalid_certs = settings_.dangerous_accept_invalid_certs;
  request.accept_invalid_hostnames = settings_.dangerous_accept_invalid_hostnames;
  request.extra_ca_file = options_.extra_ca_file;
  return request;
}

}  // namespace quorvin
