#include "bridge/document_epochs.h"
#include "shell/main_thread.h"

namespace quorvin {

std::uint64_t DocumentEpochs::current(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto found = epochs_.find(label);
  return found == epochs_.end() ? 0 : found->second;
}

void DocumentEpochs::advance(std::string_view label) {
  assert_main_thread();
  std::lock_guard lock(mutex_);
  auto found = epochs_.find(label);
  if (found == epochs_.end()) {
    epochs_.emplace(std::string(label), 1);
  } else {
    ++found->second;
  }
}

}  // namespace quorvin
