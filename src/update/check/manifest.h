// The release manifest: the JSON document an update endpoint answers with,
// in its static shape (packages keyed by platform) or its dynamic shape
// (one package for whoever asked).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/rfc3339.h"
#include "base/semver.h"
#include "update/check/platform.h"

namespace quorvin {

struct PackageEntry {
  std::string url;  // serialised absolute URL
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;  // after any leading "v" was removed
  std::optional<std::string> notes;
  std::optional<Rfc3339Time> pub_date;
  // Static shape: present. Dynamic shape: absent, and `url` and `signature`
  // below are both set.
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// The largest manifest body read; a manifest is a few kilobytes, and a
// server that sends more (or sends without end) must not fill the memory.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1024} * 1024;

// Any thread. The message of a check that met a longer manifest body:
// "The release manifest is larger than the limit of 1048576 bytes".
std::string manifest_too_large_message();

// Any thread. Parses a response body as JSON; the error is the decoding
// message the check ends with ("error decoding response body: ...").
Result<nlohmann::json> parse_manifest_body(std::string_view body);

// Any thread. Reads a manifest from the body's text (needed to see members
// given twice, which a parsed document no longer shows) and its parsed
// document. The error is the message that failure carries: "duplicate field
// `version`", the version parser's message, "invalid value for `pub_date`:
// ...", the missing `url` / `signature` messages, and so on.
Result<ReleaseManifest> read_release_manifest(std::string_view body, const nlohmann::json& document);

// Any thread. Picks the package for this computer: in the static shape the
// first of `keys` present in `platforms`, in the dynamic shape the top-level
// package. With a target override `keys` holds just the override, and a
// miss gets the "platform `{}` was not found" message; otherwise the "None
// of the fallback platforms" one.
Result<PackageEntry> choose_package(const ReleaseManifest& manifest, const std::vector<std::string>& keys,
                                    bool keys_from_override);

}  // namespace quorvin
