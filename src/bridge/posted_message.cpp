#include "bridge/posted_message.h"

#include "base/ascii.h"
#include "base/outside_json.h"
#include "bridge/bridge_names.h"
#include "bridge/delivery_key.h"
#include "bridge/json_types.h"
#include "bridge/posted_message_shortcut.h"

namespace quorvin {
namespace {

Result<std::uint32_t> read_u32(const nlohmann::json& message, const char* field) {
  auto found = message.find(field);
  if (found == message.end()) return fail(std::string("missing field `") + field + "`");
  // The parser stores non-negative integers as unsigned, so -1 and 1.0 are refused by type. The
  // range test must come before the cast, which would wrap: 4294967295 passes, while 4294967296
  // would become 0.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFull) {
    return fail(invalid_type(*found, "u32") + " at `" + field + "`");
  }
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

Result<std::string> read_string(const nlohmann::json& message, const char* field) {
  auto found = message.find(field);
  if (found == message.end()) return fail(std::string("missing field `") + field + "`");
  if (!found->is_string()) return fail(invalid_type(*found, "a string") + " at `" + field + "`");
  return found->get<std::string>();
}

}  // namespace

Result<InvokeRequest> parse_posted_message(std::string_view text) {
  if (auto call = read_posted_message_shortcut(text)) return std::move(*call);
  return parse_posted_message_in_full(text);
}

Result<InvokeRequest> parse_posted_message_in_full(std::string_view text) {
  // Any frame of the view can post, so the text is read with the depth
  // bound and without exceptions before anything else looks at it.
  auto parsed = TRY(parse_outside_json(text));
  nlohmann::json& message = parsed;
  if (!message.is_object()) return fail(invalid_type(message, "an invoke message map"));

  InvokeRequest call;
  auto cmd = TRY(read_string(message, "cmd"));
  call.cmd = std::move(cmd);
  auto callback = TRY(read_u32(message, "callback"));
  call.callback = callback;
  auto error = TRY(read_u32(message, "error"));
  call.error = error;

  auto payload = message.find("payload");
  if (payload == message.end()) return fail("missing field `payload`");
  // Moved, not copied: a copy walks the whole value once more.
  call.body = std::move(*payload);

  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object()) return fail(invalid_type(*options, "an options map") + " at `options`");
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return fail(invalid_type(*headers, "a map of strings") + " at `options.headers`");
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return fail(invalid_type(value, "a string") + " at `options.headers." + name + "`");
        call.headers[ascii_lowercase(name)] = value.get<std::string>();
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_boolean()) {
      return fail(invalid_type(*blocked, "a boolean") + " at `options.customProtocolIpcBlocked`");
    }
  }

  auto key = TRY(read_string(message, bridge_names::kInvokeKeyField));
  call.invoke_key = std::move(key);
  // Optional: a message without it is still a call, only nothing it sets up
  // is ever delivered.
  if (auto delivery_key = message.find(kDeliveryKeyField); delivery_key != message.end() && delivery_key->is_string()) {
    call.delivery_key = delivery_key_or_none(delivery_key->get_ref<const std::string&>());
  }
  return call;
}

}  // namespace quorvin
