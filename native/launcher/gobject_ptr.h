// Owning pointers for GLib and GObject resources, so every reference taken
// is released on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace velmor {

struct GObjectUnref {
  void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
struct GVariantUnref {
  void operator()(GVariant* p) const { if (p) g_variant_unref(p); }
};
struct GErrorFree {
  void operator()(GError* p) const { if (p) g_error_free(p); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
// A list whose elements the list does not own (gtk_window_list_toplevels,
// gtk_container_get_children).
struct GListFree {
  void operator()(GList* l) const { g_list_free(l); }
};
struct GSourceRemove {
  void operator()(GSource* p) const {
    if (p) {
      g_source_destroy(p);
      g_source_unref(p);
    }
  }
};

// A GObject reference (T is the instance struct, e.g. GtkWidget).
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;
using GVariantRef = std::unique_ptr<GVariant, GVariantUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GSourceRef = std::unique_ptr<GSource, GSourceRemove>;
using GListRef = std::unique_ptr<GList, GListFree>;

// Adopts a pointer already owned (a "transfer full" return value).
template <class T>
GRef<T> adopt(T* p) { return GRef<T>(p); }

// Receives a GError** out-parameter and owns what lands in it.
class GErrorOut {
 public:
  ~GErrorOut() { if (e_) g_error_free(e_); }
  GError** operator&() { return &e_; }
  GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  const char* message() const { return e_ ? e_->message : ""; }

 private:
  GError* e_ = nullptr;
};

}  // namespace velmor
