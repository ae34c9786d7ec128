// What a check that found a newer release hands on to the download and the
// installation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/rfc3339.h"
#include "net/http_client.h"
#include "shell/main_thread_wait.h"
#include "update/updater_settings.h"

namespace quorvin {

struct UpdateRecord {
  std::string current_version;  // the running version, as text
  std::string version;          // the announced version, "v" removed, normalised
  std::optional<Rfc3339Time> date;
  std::optional<std::string> body;  // the release notes
  std::string download_url;
  std::string signature;               // base64 of the minisign signature file
  nlohmann::ordered_json raw_json;     // the manifest document as received, members in their order
  RequestSettings request;             // copied from the updater, for the download
  UpdaterSettings settings;            // for the public key
  std::filesystem::path install_root;  // the installed application's directory
  MainThreadRunner run_on_main_thread;
};

}  // namespace quorvin
