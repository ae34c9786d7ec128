// The release manifest an update server answers with.
#include "update/check/manifest.h"

#include "base/url/url.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto document = quorvin::parse_manifest_body(body);
  if (!document) {
    FUZZ_CHECK(document.error().starts_with("error decoding response body"), document.error());
    return 0;
  }
  auto manifest = quorvin::read_release_manifest(body, *document);
  if (!manifest) {
    FUZZ_CHECK(!manifest.error().empty(), std::string(body));
    return 0;
  }
  // Either shape gives a package or a clear refusal for any platform.
  FUZZ_CHECK(manifest->platforms || (manifest->url && manifest->signature), std::string(body));
  // The version reads back as written (less any leading "v").
  auto version = quorvin::SemVer::parse(manifest->version.to_string());
  FUZZ_CHECK(version && version->to_string() == manifest->version.to_string(), manifest->version.to_string());
  for (bool override_keys : {false, true}) {
    auto package = quorvin::choose_package(*manifest, {"linux-x86_64-app", "linux-x86_64"}, override_keys);
    if (package) {
      auto url = quorvin::Url::parse(package->url);
      FUZZ_CHECK(url && url->href() == package->url, package->url);
    } else {
      FUZZ_CHECK(!package.error().empty(), std::string(body));
    }
  }
  return 0;
}
