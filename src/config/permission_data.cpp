/*
 * Turns two JSON documents, permission catalogues and capabilities, into the tables of grants,
 * denials and scopes in PermissionData. The catalogues are read completely first, because a
 * capability may refer to any of them. Each capability is then applied in document order: its
 * references are expanded into single permissions, and each command of those becomes one entry per
 * page context. Expanded permissions are pointers into the catalogues, which therefore have to
 * stay alive and unchanged until the last capability is done. The first error ends the work, and
 * the partly filled tables are dropped with it.
 */
#include "config/permission_data.h"

#include <span>
#include <utility>

namespace quorvin {

// Generated at build time from src/config/permissions/*.json.
namespace embedded {
std::span<const unsigned char> permission_catalogues();
std::span<const unsigned char> permission_capabilities();
}  // namespace embedded

namespace {

using Json = nlohmann::ordered_json;

// The home catalogue for bare identifiers in capabilities, and the one whose commands keep their
// plain names in command_string.
constexpr std::string_view kAppCatalogue = "__app-acl__";
constexpr std::string_view kServiceUrlPlaceholder = "{service_url}";
constexpr std::string_view kDefaultSet = "default";
// Default sets may name other sets; deeper nesting than this is a cycle.
constexpr int kMaxSetDepth = 16;

// One permission can allow commands, deny commands, carry scope values, or mix these. With no
// commands at all, its scope values go to the whole catalogue; see apply_capability.
struct Permission {
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  ScopeLists scope;
};

// A missing default set differs from an empty one: a reference to "default" fails in the first
// case and grants nothing in the second.
struct Catalogue {
  std::map<std::string, Permission, std::less<>> permissions;
  std::optional<std::vector<std::string>> default_set;
};

using Catalogues = std::map<std::string, Catalogue, std::less<>>;

// A permission does not know its catalogue, so the key travels with it; command_string and the
// global scopes need it. The pointer is borrowed from the Catalogues map.
struct ResolvedPermission {
  std::string catalogue_key;
  const Permission* permission;
};

Error data_error(std::string text) { return fail("permission data: " + std::move(text)); }

// Changes identifiers only: the command open_file gives "allow-open-file", while the grant tables
// keep the name open_file.
std::string dashed(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

// One item that is not a string fails the whole list. An empty list is accepted, so callers that
// need an entry check for that themselves.
Result<std::vector<std::string>> string_list(const Json& value, const std::string& what) {
  if (!value.is_array()) return data_error(what + " must be a list of strings");
  std::vector<std::string> list;
  for (const Json& item : value) {
    if (!item.is_string()) return data_error(what + " must be a list of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

// A missing member counts as an empty list; a member of another type is an error.
Result<std::vector<nlohmann::json>> value_list(const Json& object, const char* member, const std::string& what) {
  std::vector<nlohmann::json> values;
  auto found = object.find(member);
  if (found == object.end()) return values;
  if (!found->is_array()) return data_error(what + ": `" + member + "` must be a list");
  // Printing and parsing again converts from the ordered JSON type to the plain one, which sorts
  // object members. Values that differ only in member order, such as {"a":1,"b":2} and
  // {"b":2,"a":1}, then compare equal in scope_id_for.
  for (const Json& item : *found) values.push_back(nlohmann::json::parse(item.dump()));
  return values;
}

// Serves both catalogue permissions and capability references. "allow" and "deny" directly on the
// object are scope values; command names sit one level deeper, under "commands".
Result<ScopeLists> scope_of(const Json& object, const std::string& what) {
  auto allow = TRY(value_list(object, "allow", what));
  auto deny = TRY(value_list(object, "deny", what));
  return ScopeLists{std::move(allow), std::move(deny)};
}

Result<Json> parse_document(std::string_view text, const char* name) {
  // With exceptions off, bad syntax gives a discarded value instead of a throw, so both failures
  // end in the one check below.
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return data_error(std::string(name) + " is not a JSON object");
  return document;
}

// Every command C gets "allow-D" and "deny-D" (D is C with dashes); further
// permissions are listed by identifier.
Result<Catalogue> read_catalogue(const std::string& key, const Json& entry) {
  const std::string what = "catalogue `" + key + "`";
  if (!entry.is_object()) return data_error(what + " must be an object");
  Catalogue catalogue;
  auto commands = TRY(string_list(entry.value("commands", Json::array()), what + " commands"));
  for (const std::string& command : commands) {
    const std::string id = dashed(command);
    // The duplicate test works on the dashed form, so a_b and a-b in one catalogue also collide:
    // both would need the identifier "allow-a-b".
    if (!catalogue.permissions.emplace("allow-" + id, Permission{{command}, {}, {}}).second ||
        !catalogue.permissions.emplace("deny-" + id, Permission{{}, {command}, {}}).second) {
      return data_error(what + " lists command `" + command + "` twice");
    }
  }
  for (const Json& extra : entry.value("permissions", Json::array())) {
    // The contains test has to come before the subscript, because reading an absent key from a
    // const JSON object is undefined.
    if (!extra.is_object() || !extra.contains("identifier") || !extra["identifier"].is_string()) {
      return data_error(what + ": a permission needs a string identifier");
    }
    const std::string id = extra["identifier"].get<std::string>();
    const std::string permission_what = what + " permission `" + id + "`";
    Permission permission;
    // If "commands" is not an object, value() throws here; resolve_permission_data turns that into
    // an error result.
    if (auto listed = extra.find("commands"); listed != extra.end()) {
      auto allow = TRY(string_list(listed->value("allow", Json::array()), permission_what + " allowed commands"));
      auto deny = TRY(string_list(listed->value("deny", Json::array()), permission_what + " denied commands"));
      permission.allow_commands = std::move(allow);
      permission.deny_commands = std::move(deny);
    }
    auto scope = TRY(scope_of(extra, permission_what));
    permission.scope = std::move(scope);
    // The generated permissions are already in the map, so an explicit one named like
    // "allow-open-file" is refused when the catalogue lists open_file.
    if (!catalogue.permissions.emplace(id, std::move(permission)).second) {
      return data_error(what + " defines permission `" + id + "` twice");
    }
  }
  // Members are kept as written and not looked up here, since they may name catalogues not read
  // yet. A wrong name shows up only when a capability leads to this set.
  if (auto set = entry.find("default"); set != entry.end()) {
    auto members = TRY(string_list(*set, what + " default set"));
    catalogue.default_set = std::move(members);
  }
  return catalogue;
}

Result<Catalogues> read_catalogues(const Json& document) {
  auto list = document.find("catalogues");
  if (list == document.end() || !list->is_object()) return data_error("`catalogues` must be an object");
  Catalogues catalogues;
  for (const auto& [key, entry] : list->items()) {
    auto catalogue = TRY(read_catalogue(key, entry));
    catalogues.emplace(key, std::move(catalogue));
  }
  return catalogues;
}

// A reference "key:identifier" names a permission or set of catalogue `key`
// (split at the last colon, since keys such as "core:window" hold colons);
// a bare identifier is relative to `home_key`.
std::pair<std::string, std::string> split_reference(std::string_view reference, std::string_view home_key) {
  // "core:window:default" splits at position 11 into "core:window" and "default".
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(home_key), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// Walks sets depth first and appends what it finds to `out` in listed order. A permission reached
// by two paths is appended twice; add_grant later drops the equal grants. On failure `out` may
// hold part of the result.
Result<void> expand(const Catalogues& catalogues, std::string_view reference, std::string_view home_key, int depth,
                    std::vector<ResolvedPermission>& out) {
  // The capability's own reference has depth 0, so depth 16 still passes and 17 is refused. This
  // is what stops a set that contains itself.
  if (depth > kMaxSetDepth) return data_error("permission sets nest too deeply at `" + std::string(reference) + "`");
  auto [key, id] = split_reference(reference, home_key);
  auto catalogue = catalogues.find(key);
  if (catalogue == catalogues.end()) {
    return data_error("unknown catalogue `" + key + "` in `" + std::string(reference) + "`");
  }
  // Permissions are tried before the set, so a permission that is itself called "default" hides
  // the catalogue's default set.
  if (auto permission = catalogue->second.permissions.find(id); permission != catalogue->second.permissions.end()) {
    out.push_back({key, &permission->second});
    return success();
  }
  if (id == kDefaultSet && catalogue->second.default_set) {
    for (const std::string& member : *catalogue->second.default_set) {
      // Bare members are relative to the set's own catalogue `key`, not to the catalogue the
      // reference came from.
      if (auto expanded = expand(catalogues, member, key, depth + 1, out); !expanded) return expanded;
    }
    return success();
  }
  return data_error("unknown permission `" + std::string(reference) + "`");
}

std::string substitute_service_url(std::string text, std::string_view service_url) {
  while (!service_url.empty() && service_url.back() == '/') service_url.remove_suffix(1);
  for (auto at = text.find(kServiceUrlPlaceholder); at != std::string::npos;
       at = text.find(kServiceUrlPlaceholder, at + service_url.size())) {
    text.replace(at, kServiceUrlPlaceholder.size(), service_url);
  }
  return text;
}

void append_scope(ScopeLists& into, const ScopeLists& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

// Grants with identical scope values share one scope id.
std::uint64_t scope_id_for(PermissionData& data, ScopeLists scope) {
  // List order counts in this comparison: the same values in another order get an id of their own.
  for (const auto& [id, existing] : data.command_scopes) {
    if (existing.allow == scope.allow && existing.deny == scope.deny) return id;
  }
  // Ids count up from 1, and since no scope is removed during resolution, size + 1 is always
  // unused: with two scopes stored, the next gets 3.
  const std::uint64_t id = data.command_scopes.size() + 1;
  data.command_scopes.emplace(id, std::move(scope));
  return id;
}

// Equal grants arise when a capability names both a set and one of its members. The first one
// keeps its place, so the order in the table is that of first appearance.
void add_grant(std::map<std::string, std::vector<GrantSpec>, std::less<>>& table, const std::string& command,
               GrantSpec grant) {
  auto& grants = table[command];
  for (const GrantSpec& existing : grants) {
    if (existing == grant) return;
  }
  grants.push_back(std::move(grant));
}

// Checks one capability and adds its entries to `data`. Entries made before an error stay in
// `data`, so the caller has to discard it on failure.
Result<void> apply_capability(const Catalogues& catalogues, const Json& capability, std::string_view service_url,
                              PermissionData& data) {
  if (!capability.is_object()) return data_error("a capability must be an object");
  const std::string name = capability.value("identifier", std::string("(unnamed)"));
  const std::string what = "capability `" + name + "`";

  // Local pages first, then each remote pattern, so that a command's grants
  // keep that order in the table.
  std::vector<std::optional<std::string>> contexts;
  // An empty optional stands for local pages; a string is the URL pattern of a remote one.
  if (capability.value("local", false)) contexts.emplace_back(std::nullopt);
  if (auto remote = capability.find("remote"); remote != capability.end()) {
    auto urls = TRY(string_list(remote->value("urls", Json::array()), what + " remote URLs"));
    for (std::string& url : urls) contexts.emplace_back(substitute_service_url(std::move(url), service_url));
  }
  // A "remote" member with an empty URL list adds no context, so it does not satisfy this check by
  // itself.
  if (contexts.empty()) return data_error(what + " covers neither local nor remote pages");

  auto windows = TRY(string_list(capability.value("windows", Json::array()), what + " windows"));
  auto webviews = TRY(string_list(capability.value("webviews", Json::array()), what + " webviews"));
  if (windows.empty() && webviews.empty()) return data_error(what + " names no window or web view");

  auto references = capability.find("permissions");
  if (references == capability.end() || !references->is_array()) return data_error(what + " lists no permissions");
  for (const Json& reference : *references) {
    std::string identifier;
    // Scope values written next to the reference. When the reference names a set, they are added
    // to each permission the set expands to.
    ScopeLists attached;
    if (reference.is_string()) {
      identifier = reference.get<std::string>();
    } else if (reference.is_object() && reference.contains("identifier") && reference["identifier"].is_string()) {
      identifier = reference["identifier"].get<std::string>();
      auto scope = TRY(scope_of(reference, what + " permission `" + identifier + "`"));
      attached = std::move(scope);
    } else {
      return data_error(what + ": a permission entry must be an identifier or an object with one");
    }

    std::vector<ResolvedPermission> resolved;
    if (auto expanded = expand(catalogues, identifier, kAppCatalogue, 0, resolved); !expanded) return expanded;
    for (const ResolvedPermission& entry : resolved) {
      // A copy, because the catalogue's permission is shared by all capabilities and must not pick
      // up values attached to this one reference.
      ScopeLists scope = entry.permission->scope;
      append_scope(scope, attached);
      // Worked out before the scope is moved from below.
      const bool has_scope = !scope.allow.empty() || !scope.deny.empty();
      // Page contexts and windows are not recorded for these values. A permission with neither
      // commands nor scope is accepted and adds nothing.
      if (entry.permission->allow_commands.empty() && entry.permission->deny_commands.empty()) {
        // A permission of scope values alone applies to its whole catalogue.
        if (has_scope) append_scope(data.global_scopes[entry.catalogue_key], scope);
        continue;
      }
      std::optional<std::uint64_t> scope_id;
      if (has_scope) scope_id = scope_id_for(data, std::move(scope));
      // With local pages and two remote patterns, each allowed command gets three grants, in that
      // order, sharing one scope id.
      for (const std::optional<std::string>& context : contexts) {
        for (const std::string& command : entry.permission->allow_commands) {
          add_grant(data.grants, command_string(entry.catalogue_key, command),
                    GrantSpec{context, windows, webviews, scope_id});
        }
        // Denials carry no scope id even when the permission has scope values, so denials that
        // differ only in scope merge into one.
        for (const std::string& command : entry.permission->deny_commands) {
          add_grant(data.denials, command_string(entry.catalogue_key, command),
                    GrantSpec{context, windows, webviews, std::nullopt});
        }
      }
    }
  }
  return success();
}

// No copy is made; the view is good as long as the bytes are.
std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ("core:window", "set_title") gives "plugin:window|set_title", the same string a catalogue keyed
// "window" would give, so grants from both would land in one table entry. Commands of the
// application's own catalogue stay bare.
std::string command_string(std::string_view catalogue_key, std::string_view command) {
  if (catalogue_key == kAppCatalogue) return std::string(command);
  constexpr std::string_view kCorePrefix = "core:";
  std::string_view plugin = catalogue_key;
  if (plugin.starts_with(kCorePrefix)) plugin.remove_prefix(kCorePrefix.size());
  return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

Result<PermissionData> resolve_permission_data(std::string_view catalogues_json, std::string_view capabilities_json,
                                               std::string_view service_url) {
  auto catalogue_document = TRY(parse_document(catalogues_json, "the catalogue file"));
  Result<Catalogues> catalogues = Catalogues{};
  // The value() calls in the readers throw on a member of the wrong type; catching here keeps the
  // promise that bad data comes back as an error result.
  try {
    catalogues = read_catalogues(catalogue_document);
  } catch (const nlohmann::json::exception& error) {
    return data_error(std::string("malformed catalogue: ") + error.what());
  }
  if (!catalogues) return std::move(catalogues).take_error();

  auto capability_document = TRY(parse_document(capabilities_json, "the capability file"));
  auto capabilities = capability_document.find("capabilities");
  if (capabilities == capability_document.end() || !capabilities->is_array()) {
    return data_error("`capabilities` must be a list");
  }

  PermissionData data;
  try {
    for (const Json& capability : *capabilities) {
      TRY(apply_capability(*catalogues, capability, service_url, data));
    }
  } catch (const nlohmann::json::exception& error) {
    // A member of the wrong type (for instance "local": "yes").
    return data_error(std::string("malformed capability: ") + error.what());
  }
  // Only the flag outlives resolution; nothing reads the catalogues later.
  data.app_acl = catalogues->contains(kAppCatalogue);
  return data;
}

// Resolves the embedded documents; make_compiled_context takes this way in.
Result<PermissionData> resolve_permission_data(std::string_view service_url) {
  return resolve_permission_data(as_text(embedded::permission_catalogues()),
                                 as_text(embedded::permission_capabilities()), service_url);
}

}  // namespace quorvin
