#include "update/updater_settings.h"

#include "base/url/url.h"

namespace quorvin {
namespace {

// Reads a boolean stored under `key` or its hyphenated alias.
Result<bool> read_flag(const nlohmann::json& section, const char* key, const char* alias) {
  // The first name present decides. With both present the alias is not looked at, and a value of
  // the wrong type under `key` fails instead of falling back to the alias.
  for (const char* name : {key, alias}) {
    auto found = section.find(name);
    if (found == section.end()) continue;
    if (!found->is_boolean()) return fail(std::string("invalid type for `") + name + "`, expected a boolean");
    return found->get<bool>();
  }
  return false;
}

}  // namespace

Result<UpdaterSettings> decode_updater_settings(const nlohmann::json& section) {
  if (!section.is_object()) return fail("invalid type: expected a map with the updater settings");
  UpdaterSettings settings;

  if (auto endpoints = section.find("endpoints"); endpoints != section.end()) {
    if (!endpoints->is_array()) return fail("invalid type for `endpoints`, expected a list of URLs");
    for (const auto& entry : *endpoints) {
      if (!entry.is_string()) return fail("invalid type in `endpoints`, expected a URL string");
      auto url = Url::parse(entry.get<std::string>());
      if (!url) return fail("invalid URL `" + entry.get<std::string>() + "` in `endpoints`: " + url.error());
      settings.endpoints.push_back(entry.get<std::string>());
    }
  }

  auto pubkey = section.find("pubkey");
  if (pubkey == section.end()) return fail("missing field `pubkey`");
  if (!pubkey->is_string()) return fail("invalid type for `pubkey`, expected a string");
  settings.pubkey = pubkey->get<std::string>();

  struct Flag {
    const char* key;
    const char* alias;
    bool UpdaterSettings::*field;
  };
  for (const Flag& flag : {
           Flag{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
                &UpdaterSettings::dangerous_insecure_transport_protocol},
           Flag{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                &UpdaterSettings::dangerous_accept_invalid_certs},
           Flag{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                &UpdaterSettings::dangerous_accept_invalid_hostnames},
       }) {
    auto value = TRY(read_flag(section, flag.key, flag.alias));
    settings.*flag.field = value;
  }

  if (!settings.dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : settings.endpoints) {
      if (Url::parse(endpoint)->scheme() != "https") {
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
      }
    }
  }
  return settings;
}

}  // namespace quorvin
