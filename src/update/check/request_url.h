// Forming an update request's URL from an endpoint and its placeholders.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin {

struct PlaceholderValues {
  std::string current_version;  // as text, not yet encoded
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// Any thread. Percent-encodes the version's control characters and plus
// signs ("1.2.3+build.5" becomes "1.2.3%2Bbuild.5"), so that a query keeps
// the "+" instead of reading it as a space.
std::string encode_version_for_url(std::string_view version);

// Any thread. Replaces every placeholder of the endpoint, in the percent-
// encoded form ("%7B%7Btarget%7D%7D", which a URL's path keeps) and then the
// plain form ("{{target}}"), and parses the result; the error is the URL
// parser's message.
Result<std::string> form_request_url(std::string_view endpoint, const PlaceholderValues& values);

}  // namespace quorvin
