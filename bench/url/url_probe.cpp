// url-probe: reads JSON lines {"input", "base"?} or {"pattern", "base"?,
// "inputs"} on stdin and prints one JSON line per request with what this
// library makes of it. Used by the differential check against Node.js.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/url/url.h"
#include "base/url/url_pattern.h"

using namespace quorvin;
using nlohmann::json;

namespace {

// Reads each component back through its getter, so a reply shows the URL as the parser serialized
// it, not as the request spelled it.
json describe(const Url& url) {
  return {{"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
          {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
          {"hostname", url.hostname()}, {"port", url.port()},         {"pathname", url.pathname()},
          {"search", url.search()},     {"hash", url.hash()}};
}

// A base that is absent or not a string, such as null, selects the one-argument parse. A parse
// failure becomes an ordinary reply with "failure" and "error", so the caller still gets a line
// for that request.
json probe_url(const json& request) {
  const std::string input = request["input"];
  Result<Url> url = request.contains("base") && request["base"].is_string()
                        ? Url::parse_with_base(input, request["base"].get<std::string>())
                        : Url::parse(input);
  if (!url) return {{"failure", true}, {"error", url.error()}};
  return describe(*url);
}

json probe_pattern(const json& request) {
  // Keeps the base string alive in this frame, because create is handed a string_view into it.
  std::optional<std::string> base;
  if (request.contains("base") && request["base"].is_string()) base = request["base"].get<std::string>();
  auto pattern = UrlPattern::create(request["pattern"].get<std::string>(),
                                    base ? std::optional<std::string_view>(*base) : std::nullopt);
  if (!pattern) return {{"error", pattern.error()}};
  json out = {{"protocol", pattern->protocol()}, {"username", pattern->username()}, {"password", pattern->password()},
              {"hostname", pattern->hostname()}, {"port", pattern->port()},         {"pathname", pattern->pathname()},
              {"search", pattern->search()},     {"hash", pattern->hash()}};
  // Results are in the order of "inputs", one boolean per entry. A request without "inputs" yields
  // an empty "tests" array.
  json results = json::array();
  for (const auto& input : request.value("inputs", json::array()))
    results.push_back(pattern->test(input.get<std::string>()));
  out["tests"] = results;
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is
    // answered below with an error line instead of ending the loop.
    const json request = json::parse(line, nullptr, false);
    json response;
    if (request.is_discarded())
      response = {{"error", "bad request"}};
    else if (request.contains("pattern"))
      response = probe_pattern(request);
    else
      response = probe_url(request);
    // Strict dump throws on invalid UTF-8; the replace handler writes U+FFFD instead. Replies keep
    // the order of the requests, and empty input lines get none.
    std::cout << response.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  }
  return 0;
}
