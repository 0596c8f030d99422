/*
 * Deleters that let std::unique_ptr release GLib objects, URIs and errors, each with its matching
 * release function. Such a pointer must own the reference it is given, since its destruction gives
 * one up.
 */
#pragma once
// Owning pointers for the GLib objects the HTTPS client holds.
#include <gio/gio.h>

#include <memory>

namespace vondrel::http_detail {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct UriUnref {
    void operator()(GUri* uri) const {
        if (uri) g_uri_unref(uri);
    }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct ErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace vondrel::http_detail
