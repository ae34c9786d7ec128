#include "bridge/delivery_key.h"

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "bridge/bridge_names.h"

namespace quorvin {

std::string delivery_key_or_none(std::string_view received) {
  constexpr std::size_t kLongest = 64;
  if (received.empty() || received.size() > kLongest) return {};
  for (unsigned char c : received) {
    if (!is_ascii_alphanumeric(c) && c != '-' && c != '_') return {};
  }
  return std::string(received);
}

std::vector<std::string> delivery_path(std::string_view function) {
  return {bridge_names::kBridgeObject, kDeliveriesMember, std::string(function)};
}

PageCall delivery_call(std::string_view function, std::string_view delivery_key,
                       std::vector<std::string> json_arguments) {
  // The key's form is checked on the way in; it is checked again here
  // rather than trusted, since only a key of that form may ever reach a
  // page as the one its deliveries carry.
  PageCall call;
  call.path = delivery_path(function);
  call.json_arguments.reserve(json_arguments.size() + 1);
  call.json_arguments.push_back(nlohmann::json(delivery_key_or_none(delivery_key)).dump());
  for (auto& argument : json_arguments) call.json_arguments.push_back(std::move(argument));
  return call;
}

}  // namespace quorvin
