#include "bridge/permission_authority.h"

#include <fnmatch.h>

#include <algorithm>
#include <set>

namespace quorvin {

namespace {

// Shell-style wildcards; without FNM_PATHNAME a "*" also crosses "/".
bool label_matches(const std::string& pattern, const std::string& label) {
  return fnmatch(pattern.c_str(), label.c_str(), 0) == 0;
}

// fnmatch has no separate compile step, so the one fault it can report (a
// return other than match or no-match) is probed here, once, at start.
Result<void> check_label_pattern(const std::string& pattern) {
  // fnmatch takes C strings and would stop at an embedded NUL, so a pattern made of "main", a NUL
  // and "x" would quietly match the label "main".
  if (pattern.find('\0') != std::string::npos) return fail("invalid label pattern `" + pattern + "`");
  int outcome = fnmatch(pattern.c_str(), "", 0);
  if (outcome != 0 && outcome != FNM_NOMATCH) return fail("invalid label pattern `" + pattern + "`");
  return success();
}

Result<Grant> compile_grant(const GrantSpec& grant_spec) {
  Grant grant{std::nullopt, grant_spec.window_labels, grant_spec.webview_labels, grant_spec.scope_id};
  for (const auto* labels : {&grant_spec.window_labels, &grant_spec.webview_labels}) {
    for (const std::string& pattern : *labels) {
      TRY(check_label_pattern(pattern));
    }
  }
  if (grant_spec.remote_pattern) {
    auto pattern = TRY(compile_remote_pattern(*grant_spec.remote_pattern));
    grant.remote = RemotePattern{*grant_spec.remote_pattern, std::move(pattern)};
  }
  return grant;
}

Result<void> compile_table(const std::map<std::string, std::vector<GrantSpec>, std::less<>>& specs,
                           std::map<std::string, std::vector<Grant>, std::less<>>& out) {
  for (const auto& [command, list] : specs) {
    std::vector<Grant> grants;
    grants.reserve(list.size());
    for (const GrantSpec& grant_spec : list) {
      auto grant = TRY(compile_grant(grant_spec));
      grants.push_back(std::move(grant));
    }
    out.emplace(command, std::move(grants));
  }
  return success();
}

// An empty pattern list matches no label, so a grant with neither window nor webview patterns
// admits nothing.
bool any_label_matches(const std::vector<std::string>& patterns, const std::string& label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return label_matches(pattern, label); });
}

void append(ScopeValues& into, const ScopeLists& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace

// A pattern text such as "https://example.com" names an origin: whatever
// path, query and fragment a page there has should match, so components the
// text leaves open become wildcards.
Result<UrlPattern> compile_remote_pattern(const std::string& text) {
  auto init = UrlPatternInit::parse_constructor_string(text);
  if (!init) return fail("invalid remote pattern `" + text + "`: " + init.error());
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  auto pattern = UrlPattern::create(*init);
  if (!pattern) return fail("invalid remote pattern `" + text + "`: " + pattern.error());
  return std::move(*pattern);
}

bool Grant::matches_origin(const CallerOrigin& origin) const {
  if (origin.is_local()) return is_local();
  // The URL pointer is non-null here because local origins have returned above. A local grant
  // holds no pattern and fails on the first operand.
  return remote && remote->pattern.test(*origin.remote_url());
}

Result<PermissionAuthority> PermissionAuthority::create(const PermissionData& data, const AppConfig& config) {
  auto classifier = TRY(OriginClassifier::create(config.frontend_url));
  PermissionAuthority authority(std::move(classifier));
  TRY(compile_table(data.grants, authority.grants_));
  TRY(compile_table(data.denials, authority.denials_));
  authority.command_scopes_ = data.command_scopes;
  authority.global_scopes_ = data.global_scopes;
  authority.app_acl_ = data.app_acl;
  return authority;
}

CallerOrigin PermissionAuthority::classify_origin(const Url& origin_url) const {
  return classifier_.classify(origin_url);
}

std::optional<std::vector<Grant>> PermissionAuthority::lookup(std::string_view command, std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const CallerOrigin& origin) const {
  // Owned copies, because fnmatch needs terminated strings and a string_view does not promise one.
  const std::string window(window_label);
  const std::string webview(webview_label);
  std::lock_guard guard(*lock_);

  // A denial outranks every grant and ignores labels.
  if (auto denied = denials_.find(command); denied != denials_.end()) {
    for (const Grant& denial : denied->second) {
      if (denial.matches_origin(origin)) return std::nullopt;
    }
  }
  auto granted = grants_.find(command);
  if (granted == grants_.end()) return std::nullopt;
  std::vector<Grant> admitting;
  for (const Grant& grant : granted->second) {
    if (!grant.matches_origin(origin)) continue;
    // Either label is enough: window patterns {"main"} with no webview patterns admit every
    // webview in the window "main".
    if (any_label_matches(grant.webview_labels, webview) || any_label_matches(grant.window_labels, window)) {
      admitting.push_back(grant);
    }
  }
  // Callers can rely on a returned list holding at least one grant.
  if (admitting.empty()) return std::nullopt;
  return admitting;
}

ScopeValues PermissionAuthority::scopes_for(const std::vector<Grant>& grants, std::string_view catalogue_key) const {
  ScopeValues values;
  std::set<std::uint64_t> read;
  for (const Grant& grant : grants) {
    // The insert fails for an id already read, so grants with scope ids 3, none, 3 and 5 append
    // scope 3 once and then scope 5. An id the table lacks adds nothing.
    if (!grant.scope_id || !read.insert(*grant.scope_id).second) continue;
    if (auto scope = command_scopes_.find(*grant.scope_id); scope != command_scopes_.end())
      append(values, scope->second);
  }
  if (auto global = global_scopes_.find(catalogue_key); global != global_scopes_.end()) append(values, global->second);
  return values;
}

}  // namespace quorvin
