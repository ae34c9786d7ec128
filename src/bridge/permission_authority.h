// The permission authority: asked once per page call whether any grant
// admits it, and by commands that read scopes for the values the admitting
// grants carry. Built once at start from the compiled-in permission data;
// its tables never change afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url/url.h"
#include "base/url/url_pattern.h"
#include "bridge/origin_classification.h"
#include "config/compiled_context.h"
#include "config/permission_data.h"

namespace quorvin {

// The remote half of an execution context: the pattern as written and its
// compiled form.
struct RemotePattern {
  std::string text;
  UrlPattern pattern;
};

// Any thread. Compiles a grant's remote pattern text as start-up does: the
// path, query and fragment a text leaves open (or names only as "/") match
// anything, so "https://example.com" admits every page of that origin. The
// error names the text.
Result<UrlPattern> compile_remote_pattern(const std::string& text);

// One grant, ready for matching. Label patterns are shell-style wildcards
// matched with fnmatch(3); fnmatch needs no compiled form, so they are kept
// as text (checked once at start).
struct Grant {
  std::optional<RemotePattern> remote;  // std::nullopt: covers local pages
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
  std::optional<std::uint64_t> scope_id;

  // Any thread.
  bool is_local() const { return !remote.has_value(); }
  // Any thread. Local contexts match local origins; a remote context matches
  // a remote origin whose URL its pattern matches.
  bool matches_origin(const CallerOrigin& origin) const;
};

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

class PermissionAuthority {
 public:
  // Any thread (start-up calls it once). Compiles every grant's remote
  // pattern and checks every label pattern; a pattern that does not compile
  // is an error, which start-up treats as fatal.
  static Result<PermissionAuthority> create(const PermissionData& data, const AppConfig& config);

  // Any thread. Local or remote, by the frontend location of `config`.
  CallerOrigin classify_origin(const Url& origin_url) const;

  // Any thread; takes the authority's lock for the duration of the lookup.
  // The grants that admit `command` for the given labels and origin, in
  // table order, or std::nullopt when none does (or a denial matches the
  // origin, whatever the labels).
  std::optional<std::vector<Grant>> lookup(std::string_view command, std::string_view window_label,
                                           std::string_view webview_label, const CallerOrigin& origin) const;

  // Any thread. lookup for a call from the web view labelled `label`. The
  // grants keep window and web-view labels apart, but here every web view
  // fills the window of its own label, so both are `label`.
  std::optional<std::vector<Grant>> lookup_for_webview(std::string_view command, std::string_view label,
                                                       const CallerOrigin& origin) const {
    return lookup(command, label, label, origin);
  }

  // Any thread. The allow and deny values of the command scopes that the
  // grants name (each scope once, in the order first named), followed by
  // the global scope of `catalogue_key`.
  ScopeValues scopes_for(const std::vector<Grant>& grants, std::string_view catalogue_key) const;

  // Any thread. Whether the application's own commands are checked too.
  bool app_acl() const { return app_acl_; }

 private:
  using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

  explicit PermissionAuthority(OriginClassifier classifier) : classifier_(std::move(classifier)) {}

  OriginClassifier classifier_;
  GrantTable grants_;
  GrantTable denials_;
  std::map<std::uint64_t, ScopeLists> command_scopes_;
  std::map<std::string, ScopeLists, std::less<>> global_scopes_;
  bool app_acl_ = false;
  // Held in a box so that the authority can be moved out of its factory.
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

}  // namespace quorvin
