// The custom-scheme request parser: method, path, headers and body as a
// page's fetch can shape them.
// Input: method \n path \n header lines "name: value" separated by \t \n body.
#include <cctype>

#include "bridge/ipc_scheme.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = quorvin::fuzz::fields(data, size, 4);
  quorvin::SchemeRequest request;
  request.webview_label = "main";
  request.method = std::string(f[0]);
  request.path = std::string(f[1]);
  request.uri = "ipc://localhost" + request.path;
  std::string_view headers = f[2];
  while (!headers.empty()) {
    auto end = headers.find('\t');
    std::string_view line = headers.substr(0, end);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
      request.headers[name] = std::string(value);
    }
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 1);
  }
  request.body.assign(f[3].begin(), f[3].end());

  auto parsed = quorvin::parse_ipc_request(request);
  if (auto* response = std::get_if<quorvin::SchemeResponse>(&parsed)) {
    FUZZ_CHECK(response->status == 200 || response->status == 405 || response->status == 500,
               "status " + std::to_string(response->status));
    return 0;
  }
  auto& call = std::get<quorvin::InvokeRequest>(parsed);
  FUZZ_CHECK(request.method == "POST", request.method);
  FUZZ_CHECK(call.webview_label == "main", call.webview_label);
  // The command name reaches error texts and the page: it must be writable.
  (void)nlohmann::json(call.cmd).dump();
  if (auto* json = std::get_if<nlohmann::json>(&call.body)) (void)json->dump();
  return 0;
}
