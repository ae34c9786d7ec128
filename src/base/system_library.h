// A library of the system, opened at run time when a feature first needs
// it rather than linked, so that a process that never uses the feature
// never maps it. Its functions are looked up by name.
#pragma once

#include <string>

#include "base/result.h"

namespace quorvin {

class SystemLibrary {
 public:
  // Any thread. Opens `soname` by that name alone, so that the dynamic
  // loader finds it where it would find a linked library: the privileged
  // step runs as root and must never load one from a directory a user can
  // write. Never closed: the functions it hands out are kept for the run.
  // Fails with `unavailable` followed by the loader's message.
  static Result<SystemLibrary> open(const char* soname, std::string unavailable);

  // Looks `name` up into `function`, unless an earlier look-up failed.
  // Calls chain; found() says whether all of them succeeded.
  template <class Function>
  SystemLibrary& look_up(const char* name, Function& function) {
    function = reinterpret_cast<Function>(symbol(name));
    return *this;
  }

  // Success when every look-up so far found its function; otherwise the
  // first failure, as `unavailable` followed by the loader's message.
  Result<void> found() const;

 private:
  SystemLibrary(void* handle, const char* soname, std::string unavailable)
      : handle_(handle), soname_(soname), unavailable_(std::move(unavailable)) {}
  void* symbol(const char* name);

  void* handle_;
  const char* soname_;
  std::string unavailable_;
  std::string missing_;  // the loader's message for the first failed look-up
};

}  // namespace quorvin
