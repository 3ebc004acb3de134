#pragma once

// Owning handles for what GLib and GIO hand back: objects to unreference and strings to free.
// A file that also uses Qt includes <gio/gio.h> before any Qt header (GLib's headers name struct fields
// "signals", which Qt defines as a macro); this header may then come anywhere.

#include <gio/gio.h>

#include <memory>

namespace kovrel {

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
// A string GLib allocated.
using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace kovrel
