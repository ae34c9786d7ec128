// Whether a calling page is the application's own content (local) or
// somebody else's (remote). Grants name one kind or the other, so this
// decides which grants can admit a call at all.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/url/url.h"

namespace quorvin {

class CallerOrigin {
 public:
  // Any thread.
  static CallerOrigin local() { return CallerOrigin(std::nullopt); }
  static CallerOrigin remote(Url url) { return CallerOrigin(std::move(url)); }

  // Any thread.
  bool is_local() const { return !remote_url_.has_value(); }
  // Any thread. The page's URL when remote, otherwise nullptr.
  const Url* remote_url() const { return remote_url_ ? &*remote_url_ : nullptr; }

 private:
  explicit CallerOrigin(std::optional<Url> url) : remote_url_(std::move(url)) {}
  std::optional<Url> remote_url_;
};

// The address from which pages carried inside the program would be served.
// It serves none, but a page there would still be the program's own.
inline constexpr std::string_view kShellContentAddress = "quorvin-asset://localhost";

class OriginClassifier {
 public:
  // Any thread. `frontend_url` is the frontend location (the service base
  // address with path "/"); fails when it does not parse.
  static Result<OriginClassifier> create(std::string_view frontend_url);

  // Any thread. Local when the URL has the shell content address's scheme
  // and host, or the frontend location's scheme, host and port (a default
  // port counts as absent); path, query, fragment and credentials do not
  // matter. The program registers no further content schemes of its own,
  // so everything else is remote.
  CallerOrigin classify(const Url& origin_url) const;

 private:
  OriginClassifier(Url shell_content, Url frontend)
      : shell_content_(std::move(shell_content)), frontend_(std::move(frontend)) {}
  Url shell_content_;
  Url frontend_;
};

}  // namespace quorvin
