// The decoded "updater" section of the compiled-in configuration.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quorvin {

struct UpdaterSettings {
  // Endpoint URL texts as written in the section; each one parsed as a URL
  // during decoding, so every entry here is known to be a valid URL.
  std::vector<std::string> endpoints;
  // Base64 text of a minisign public-key file.
  std::string pubkey;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

// Any thread. Decodes the section; the error text is the decoder's own
// message ("missing field `pubkey`", the https rule, ...), without the
// "plugins.updater" prefix that start-up adds.
Result<UpdaterSettings> decode_updater_settings(const nlohmann::json& section);

}  // namespace quorvin
