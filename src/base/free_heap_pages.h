// Handing the allocator's free memory back to the system.
#pragma once

namespace quorvin {

// Any thread. Returns the pages that the C library's allocator holds free,
// in every thread's arena, to the system. Start-up frees much of what it
// allocated (the theme, the configuration, the page scripts being built),
// and the allocator keeps pages between live blocks mapped until told
// otherwise. Takes the allocator's locks for as long as it walks the
// arenas: call it where a pause of a few milliseconds goes unnoticed.
void free_heap_pages();

}  // namespace quorvin
