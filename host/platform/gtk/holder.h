#pragma once

#include <glib-object.h>

#include <memory>

namespace stillwren::gtk {

// Owns one reference of a GObject (or of a boxed type, through its own unref function) and
// drops it when it goes out of scope. Used where g_autoptr cannot be: members and captures.
template <auto Unref>
struct Unreffer {
  template <typename T>
  void operator()(T* p) const {
    if (p) Unref(p);
  }
};

template <typename T>
using ObjectHolder = std::unique_ptr<T, Unreffer<g_object_unref>>;

// Takes a new reference to `object`.
template <typename T>
ObjectHolder<T> hold_ref(T* object) {
  return ObjectHolder<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace stillwren::gtk
