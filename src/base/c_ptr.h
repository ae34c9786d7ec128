// Ownership of values from C libraries: a std::unique_ptr whose deleter is
// the library's own release function, named once where the type is named,
// so that no code writes a deleter struct or calls the release by hand.
//
//   using ArchiveReader = c_ptr<archive, archive_read_free>;
#pragma once

#include <memory>

namespace quorvin {

// Calls `Release` on what it deletes (its result, if any, is ignored: a
// release that fails has nothing left to undo).
template <auto Release>
struct release_with {
  template <class T>
  void operator()(T* value) const {
    Release(value);
  }
};

// A `T*` owned by this pointer and released by `Release`.
template <class T, auto Release>
using c_ptr = std::unique_ptr<T, release_with<Release>>;

}  // namespace quorvin
