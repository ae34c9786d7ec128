#include "shell/invocation.h"

namespace quorvin {

namespace {

// The strict writer refuses text that is not valid UTF-8 (a path command on
// a home folder whose name is Latin-1, say) by throwing, which inside a GTK
// callback would end the process. The page gets the writer's own message as
// the call's rejection instead; that message is plain ASCII.
InvokeResponse written(InvokeResponse::Kind kind, const nlohmann::json& value) {
  try {
    return {kind, value.dump(), {}};
  } catch (const nlohmann::json::exception& error) {
    return {InvokeResponse::Kind::Failure, nlohmann::json(error.what()).dump(), {}};
  }
}

}  // namespace

InvokeResponse InvokeResponse::ok(const nlohmann::json& value) { return written(Kind::JsonSuccess, value); }

InvokeResponse InvokeResponse::raw(Bytes bytes) { return {Kind::RawSuccess, {}, std::move(bytes)}; }

InvokeResponse InvokeResponse::error(const nlohmann::json& value) { return written(Kind::Failure, value); }

void Responder::respond(InvokeResponse response) {
  if (answered_.test_and_set()) return;
  deliver(std::move(response));
}

}  // namespace quorvin
