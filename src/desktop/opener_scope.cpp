/*
 * Matches an open request against the scope entries of a grant and words the refusal. An entry
 * counts only if its glob and its application rule both hold, and one matching deny entry
 * outweighs every allow entry. Malformed entries are skipped rather than reported.
 */
#include "desktop/opener_scope.h"

#include <fnmatch.h>

namespace quorvin {
namespace {

// fnmatch needs terminated strings, which a string_view does not promise, hence the copy. Its
// error result is nonzero as well, so it counts as no match.
bool glob_matches(const std::string& pattern, std::string_view text) {
  return fnmatch(pattern.c_str(), std::string(text).c_str(), 0) == 0;
}

bool app_rule_matches(const nlohmann::json& entry, const std::optional<std::string>& with) {
  auto rule = entry.find("app");
  if (rule == entry.end() || rule->is_null()) return !with.has_value();
  if (rule->is_boolean()) return rule->get<bool>();
  if (rule->is_string()) return with.has_value() && *with == rule->get<std::string>();
  // A number, list or object as the rule matches nothing, even when no application is asked for.
  return false;
}

bool entry_matches(const nlohmann::json& entry, OpenTarget kind, std::string_view target,
                   const std::optional<std::string>& with) {
  if (!entry.is_object()) return false;
  auto pattern = entry.find(kind == OpenTarget::Url ? "url" : "path");
  if (pattern == entry.end() || !pattern->is_string()) return false;
  return glob_matches(pattern->get<std::string>(), target) && app_rule_matches(entry, with);
}

bool any_matches(const std::vector<nlohmann::json>& entries, OpenTarget kind, std::string_view target,
                 const std::optional<std::string>& with) {
  for (const auto& entry : entries) {
    if (entry_matches(entry, kind, target, with)) return true;
  }
  return false;
}

}  // namespace

bool opener_scope_allows(const CommandScopes& scopes, OpenTarget kind, std::string_view target,
                         const std::optional<std::string>& with) {
  // Deny goes first so that a match ends the decision. With an empty allow list everything is
  // refused.
  if (any_matches(scopes.deny, kind, target, with)) return false;
  return any_matches(scopes.allow, kind, target, with);
}

std::string opener_refusal(OpenTarget kind, std::string_view target, const std::optional<std::string>& with) {
  std::string text = kind == OpenTarget::Url ? "Not allowed to open url " : "Not allowed to open path ";
  text += target;
  if (with) {
    text += " with ";
    text += *with;
  }
  return text;
}

}  // namespace quorvin
