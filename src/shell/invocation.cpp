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

namespace {
std::atomic<std::size_t> unanswered{0};
}  // namespace

Responder::Responder() { unanswered.fetch_add(1, std::memory_order_relaxed); }

Responder::~Responder() {
  if (!answered_.test()) unanswered.fetch_sub(1, std::memory_order_relaxed);
}

void Responder::respond(InvokeResponse response) {
  if (answered_.test_and_set()) return;
  unanswered.fetch_sub(1, std::memory_order_relaxed);
  deliver(std::move(response));
}

std::size_t Responder::pending() { return unanswered.load(std::memory_order_relaxed); }

}  // namespace quorvin
