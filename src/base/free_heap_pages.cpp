#include "base/free_heap_pages.h"

// Any C library header says which library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvin {

void free_heap_pages() {
#if defined(__GLIBC__)
  // A pad of 0 keeps nothing spare at the top of the main heap; the call
  // also releases whole free pages inside each arena.
  malloc_trim(0);
#endif
}

}  // namespace quorvin
