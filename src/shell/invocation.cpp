#include "shell/invocation.h"

namespace quorvin {

InvokeResponse InvokeResponse::ok(const nlohmann::json& value) {
  return {Kind::JsonSuccess, value.dump(), {}};
}

InvokeResponse InvokeResponse::raw(Bytes bytes) { return {Kind::RawSuccess, {}, std::move(bytes)}; }

InvokeResponse InvokeResponse::error(const nlohmann::json& value) {
  return {Kind::Failure, value.dump(), {}};
}

void Responder::respond(InvokeResponse response) {
  if (answered_.test_and_set()) return;
  deliver(std::move(response));
}

}  // namespace quorvin
