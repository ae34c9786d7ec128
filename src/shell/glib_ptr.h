// Ownership of GLib values: every owning pointer is a std::unique_ptr whose
// deleter releases the value the way its library says that kind of value is
// released, so no code calls g_object_unref, g_free and the like by hand.
// Where a reference truly passes to C code (a destroy notify, a "transfer
// full" parameter), `release()` hands it over at that point.
//
// Header-only: the shell's own library has no GLib in it. It lives here, the
// lowest layer whose code uses GLib, so that the GTK backend, the plugins,
// the desktop layer and the demo service share it.
#pragma once

#include <glib-object.h>

#include <memory>

#include "base/c_ptr.h"

namespace quorvin {

// A value released by `Release`, for the reference-counted or boxed types of
// the libraries built on GLib (GdkEvent, WebKitUserScript...).
template <class T, auto Release>
using glib_ptr = c_ptr<T, Release>;

// One reference to a GObject. Constructing one takes over a reference the
// caller owns (a "transfer full" return value); retain() adds one of its own
// (for "transfer none" values).
template <class T>
using gobject_ptr = glib_ptr<T, g_object_unref>;

template <class T>
gobject_ptr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return gobject_ptr<T>(object);
}

using gchar_ptr = glib_ptr<char, g_free>;
using gstrv_ptr = glib_ptr<gchar*, g_strfreev>;  // a NULL-terminated array of strings
using gerror_ptr = glib_ptr<GError, g_error_free>;
// GVariant, GBytes and GHashTable are no GObjects: each has a reference
// count of its own.
using gvariant_ptr = glib_ptr<GVariant, g_variant_unref>;
using gbytes_ptr = glib_ptr<GBytes, g_bytes_unref>;
using ghash_table_ptr = glib_ptr<GHashTable, g_hash_table_unref>;
using gmain_loop_ptr = glib_ptr<GMainLoop, g_main_loop_unref>;
// A list whose elements are borrowed ("transfer container"): only the list
// is freed.
using glist_ptr = glib_ptr<GList, g_list_free>;

// The `T**` a C function's out-parameter wants (a `GError**` most often),
// whose result `owner` takes over when the full expression holding the call
// ends:
//
//   gerror_ptr error;
//   gobject_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out_ptr(error)));
//   if (!bus) report(error->message);
//
// `owner` is therefore read after that expression, never inside it; what it
// held before is released.
template <class Owner>
class OutPtr {
 public:
  explicit OutPtr(Owner& owner) : owner_(owner) {}
  OutPtr(const OutPtr&) = delete;
  OutPtr& operator=(const OutPtr&) = delete;
  ~OutPtr() { owner_.reset(raw_); }

  operator typename Owner::pointer *() { return &raw_; }

 private:
  Owner& owner_;
  typename Owner::pointer raw_ = nullptr;
};

template <class T, class Deleter>
OutPtr<std::unique_ptr<T, Deleter>> out_ptr(std::unique_ptr<T, Deleter>& owner) {
  return OutPtr<std::unique_ptr<T, Deleter>>(owner);
}

}  // namespace quorvin
