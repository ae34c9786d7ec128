// Owning handles for the GLib objects the demo server holds.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quorvin::demo {

// Gives up one reference, so a handle must be built from a reference its holder owns.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// For memory from GLib's allocator. g_free accepts null, so unlike the other deleters this one
// needs no test.
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GHashTableUnref {
  void operator()(GHashTable* table) const {
    if (table) g_hash_table_unref(table);
  }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

}  // namespace quorvin::demo
