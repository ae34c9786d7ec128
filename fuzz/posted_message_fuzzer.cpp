// The posted-message parser: any text a page posts.
#include "bridge/posted_message.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = quorvin::parse_posted_message(text);
  // The quick reader for the bridge script's own messages must never change
  // what a text reads as.
  auto general = quorvin::parse_posted_message_in_full(text);
  FUZZ_CHECK(request.ok() == general.ok(), std::string(text));
  if (request.ok()) {
    FUZZ_CHECK(*request == *general, std::string(text));
  } else {
    FUZZ_CHECK(request.error() == general.error(), std::string(text));
  }
  if (!request) {
    // The page is told why in a console line, written as the bridge writes
    // it: the parser's text may quote bytes that are not UTF-8.
    FUZZ_CHECK(!request.error().empty(), std::string(text));
    (void)nlohmann::json(request.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
  }
  FUZZ_CHECK(std::holds_alternative<nlohmann::json>(request->body), std::string(text));
  // Whatever was accepted can be written back as JSON for the answer.
  (void)nlohmann::json(request->cmd).dump();
  (void)std::get<nlohmann::json>(request->body).dump();
  for (const auto& [name, value] : request->headers) (void)nlohmann::json(name + value).dump();
  return 0;
}
