// Shared by the updater's tests: manifests as text, and an updater built
// against the loopback server with the test CA trusted.
#pragma once

#include <string>

#include "base/semver.h"
#include "update/check/updater.h"
#include "update_server_fixture.h"

namespace quorvin::testing {

// A static manifest listing both Linux keys.
inline std::string static_manifest(const std::string& version = "2.0.0") {
  return R"({"version":")" + version +
         R"(","notes":"Fixes","pub_date":"2024-05-01T12:00:00Z","platforms":{)"
         R"("linux-x86_64-app":{"url":"https://127.0.0.1/app.tar.gz","signature":"sig-app"},)"
         R"("linux-x86_64":{"url":"https://127.0.0.1/plain.tar.gz","signature":"sig-plain"}}})";
}

inline SemVer version_of(const std::string& text) { return *SemVer::parse(text); }

inline UpdaterEnvironment linux_test_environment() {
  UpdaterEnvironment environment;
  environment.platform = PlatformValues{"linux", "x86_64", "app"};
  environment.executable_path = [] { return Result<std::filesystem::path>("/opt/quorvin/quorvin"); };
  return environment;
}

// An updater for `endpoints` that trusts the test CA and nothing else new.
inline Result<Updater> make_test_updater(std::vector<std::string> endpoints, UpdaterOptions options = {},
                                         const std::string& current_version = "1.0.0", UpdaterSettings settings = {}) {
  settings.endpoints = std::move(endpoints);
  settings.pubkey = "unused";
  if (!options.extra_ca_file) options.extra_ca_file = TestPki::get().ca_pem;
  return Updater::create(settings, options, version_of(current_version), linux_test_environment());
}

}  // namespace quorvin::testing
