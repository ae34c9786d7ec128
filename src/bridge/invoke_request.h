// One page call as both transports deliver it to the dispatcher.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "shell/invocation.h"

namespace quorvin {

struct InvokeRequest {
  std::string cmd;  // the full command string, percent-decoded
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string origin;  // the calling page's origin URL text
  InvokeBody body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string invoke_key;
  std::string webview_label;
  // The calling document's delivery key (bridge/delivery_key.h), of the
  // checked form or empty.
  std::string delivery_key;

  bool operator==(const InvokeRequest&) const = default;
};

}  // namespace quorvin
