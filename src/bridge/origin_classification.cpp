/*
 * Sorts callers into local and remote by comparing their URL with the shell content address and
 * the frontend location. create parses both once and fails if either is malformed, so classify
 * works on parsed addresses and has no error case.
 */
#include "bridge/origin_classification.h"

#include <string>

namespace quorvin {

namespace {

std::optional<std::uint16_t> effective_port(const Url& url) {
  // An explicit port wins over the scheme's default, so for https a missing port and 443 compare
  // equal.
  if (url.port_number()) return url.port_number();
  return Url::default_port(url.scheme());
}

}  // namespace

Result<OriginClassifier> OriginClassifier::create(std::string_view frontend_url) {
  auto shell_content = Url::parse(kShellContentAddress);
  if (!shell_content) return fail("invalid shell content address: " + shell_content.error());
  auto frontend = Url::parse(frontend_url);
  if (!frontend) return fail("invalid frontend location `" + std::string(frontend_url) + "`: " + frontend.error());
  return OriginClassifier(std::move(*shell_content), std::move(*frontend));
}

CallerOrigin OriginClassifier::classify(const Url& origin_url) const {
  const bool shell_content =
      origin_url.scheme() == shell_content_.scheme() && origin_url.hostname() == shell_content_.hostname();
  // The port counts only in this comparison; the one for shell content looks at scheme and host
  // name.
  const bool frontend = origin_url.scheme() == frontend_.scheme() && origin_url.hostname() == frontend_.hostname() &&
                        effective_port(origin_url) == effective_port(frontend_);
  if (shell_content || frontend) return CallerOrigin::local();
  return CallerOrigin::remote(origin_url);
}

}  // namespace quorvin
