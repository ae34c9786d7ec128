// Host parsing shared by the URL parser and its setters: domains (through
// UTS #46), IPv4 in all the legacy forms browsers accept, IPv6, and opaque
// hosts of non-special schemes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvin::url_detail {

// Any thread. `input` is UTF-8; returns the serialised host.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace quorvin::url_detail
