/*
 * Checks the JSON section strictly and copies it into plain settings structs. The entry point
 * walks `mobile` and `desktop`, handing each element to a helper that builds one struct, and the
 * helpers share one reader for string lists. The first error ends the decoding through TRY or
 * fail, so a caller gets complete settings or a message, never a partly filled result. Keys that
 * are not looked up are ignored.
 */
#include "launch/deep_link_settings.h"

namespace quorvin {
namespace {

Result<std::vector<std::string>> read_strings(const nlohmann::json& object, const char* key) {
  std::vector<std::string> values;
  auto found = object.find(key);
  // A missing key gives an empty list, but a key present with null is not an array and fails
  // below.
  if (found == object.end()) return values;
  if (!found->is_array()) return fail(std::string("invalid type for `") + key + "`, expected a list of strings");
  for (const auto& entry : *found) {
    if (!entry.is_string()) return fail(std::string("invalid type in `") + key + "`, expected a string");
    values.push_back(entry.get<std::string>());
  }
  return values;
}

Result<AssociatedDomain> decode_domain(const nlohmann::json& entry) {
  if (!entry.is_object()) return fail("invalid type: expected an associated-domain map");
  AssociatedDomain domain;
  struct ListField {
    const char* key;
    std::vector<std::string> AssociatedDomain::*field;
  };
  // Pairs each JSON key with the member it fills, so the five lists share one loop; with several
  // bad lists, the first in this order is the one reported.
  for (const ListField& list :
       {ListField{"scheme", &AssociatedDomain::scheme}, ListField{"path", &AssociatedDomain::path},
        ListField{"pathPattern", &AssociatedDomain::path_pattern},
        ListField{"pathPrefix", &AssociatedDomain::path_prefix},
        ListField{"pathSuffix", &AssociatedDomain::path_suffix}}) {
    auto values = TRY(read_strings(entry, list.key));
    domain.*list.field = std::move(values);
  }
  if (auto host = entry.find("host"); host != entry.end()) {
    if (!host->is_string()) return fail("invalid type for `host`, expected a string");
    std::string text = host->get<std::string>();
    if (auto separator = text.find("://"); separator != std::string::npos) {
      std::string scheme = text.substr(0, separator);
      return fail("host `" + text + "` cannot start with a scheme, please remove the `" + scheme + "://` prefix");
    }
    domain.host = text;
  }
  if (auto app_link = entry.find("appLink"); app_link != entry.end()) {
    if (!app_link->is_boolean()) return fail("invalid type for `appLink`, expected a boolean");
    domain.app_link = app_link->get<bool>();
  }
  return domain;
}

Result<DesktopSchemes> decode_desktop_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return fail("not an object");
  DesktopSchemes desktop;
  auto schemes = TRY(read_strings(entry, "schemes"));
  auto domains = TRY(read_strings(entry, "domains"));
  desktop.schemes = std::move(schemes);
  desktop.domains = std::move(domains);
  return desktop;
}

}  // namespace

Result<DeepLinkSettings> decode_deep_link_settings(const nlohmann::json& section) {
  DeepLinkSettings settings;
  if (section.is_null()) return settings;
  if (!section.is_object()) return fail("invalid type: expected a map with the deep-link settings");

  // Unlike `desktop`, a `mobile` of null is not taken as absent: it fails the array check.
  if (auto mobile = section.find("mobile"); mobile != section.end()) {
    if (!mobile->is_array()) return fail("invalid type for `mobile`, expected a list of associated domains");
    for (const auto& entry : *mobile) {
      auto domain = TRY(decode_domain(entry));
      settings.mobile.push_back(std::move(domain));
    }
  }

  // `desktop` is one object, or else a list of such objects.
  if (auto desktop = section.find("desktop"); desktop != section.end() && !desktop->is_null()) {
    // The single-object form is tried first. Its error is not kept, so an object with a bad
    // `schemes` list ends in the general message of the last branch, while a bad list element has
    // its reason appended.
    if (auto single = decode_desktop_entry(*desktop)) {
      settings.desktop.push_back(std::move(single).value());
    } else if (desktop->is_array()) {
      for (const auto& entry : *desktop) {
        auto item = decode_desktop_entry(entry);
        if (!item) return fail("data did not match any variant of `desktop`: " + item.error());
        settings.desktop.push_back(std::move(item).value());
      }
    } else {
      return fail("data did not match any variant of `desktop`");
    }
  }
  return settings;
}

}  // namespace quorvin
