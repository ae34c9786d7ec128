// Ownership helpers for GLib objects: one reference per pointer, released
// by the destructor, so no code calls g_object_unref by hand.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quorvin {

template <class T>
class gobject_ptr {
 public:
  gobject_ptr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static gobject_ptr adopt(T* object) {
    gobject_ptr ptr;
    ptr.object_ = object;
    return ptr;
  }
  // Adds a reference of our own (for "transfer none" values).
  static gobject_ptr retain(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  gobject_ptr(const gobject_ptr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  gobject_ptr(gobject_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  gobject_ptr& operator=(gobject_ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~gobject_ptr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { gobject_ptr().swap_with(*this); }

 private:
  void swap_with(gobject_ptr& other) { std::swap(object_, other.object_); }
  T* object_ = nullptr;
};

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using gerror_ptr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using gchar_ptr = std::unique_ptr<char, GFreeDeleter>;

// GVariant is no GObject: it has a reference count of its own.
struct GVariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using gvariant_ptr = std::unique_ptr<GVariant, GVariantDeleter>;

}  // namespace quorvin
