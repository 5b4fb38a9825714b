#include "GLibLibrary.h"

#include "soapclient/DynamicLibrary.h"

namespace vindral {

namespace {

// GLib's ABI, and with it GObject's and GIO's, has been 2.0 since 2002.
GLibLibrary load() {
    GLibLibrary g;
    LibraryLoader glibLibrary("libglib-2.0.so.0");
    glibLibrary.bind(g.mainContextNew, "g_main_context_new");
    glibLibrary.bind(g.mainContextPushThreadDefault, "g_main_context_push_thread_default");
    glibLibrary.bind(g.mainContextPopThreadDefault, "g_main_context_pop_thread_default");
    glibLibrary.bind(g.mainContextIteration, "g_main_context_iteration");
    glibLibrary.bind(g.mainContextUnref, "g_main_context_unref");
    glibLibrary.bind(g.timeoutSourceNew, "g_timeout_source_new");
    glibLibrary.bind(g.timeoutSourceNewSeconds, "g_timeout_source_new_seconds");
    glibLibrary.bind(g.sourceSetCallback, "g_source_set_callback");
    glibLibrary.bind(g.sourceAttach, "g_source_attach");
    glibLibrary.bind(g.sourceDestroy, "g_source_destroy");
    glibLibrary.bind(g.sourceUnref, "g_source_unref");
    glibLibrary.bind(g.errorFree, "g_error_free");
    glibLibrary.bind(g.strfreev, "g_strfreev");
    LibraryLoader gobjectLibrary("libgobject-2.0.so.0");
    gobjectLibrary.bind(g.objectUnref, "g_object_unref");
    gobjectLibrary.bind(g.typeName, "g_type_name");
    LibraryLoader gioLibrary("libgio-2.0.so.0");
    gioLibrary.bind(g.cancellableNew, "g_cancellable_new");
    gioLibrary.bind(g.cancellableCancel, "g_cancellable_cancel");
    gioLibrary.bind(g.ioErrorQuark, "g_io_error_quark");
    gioLibrary.bind(g.resolverGetDefault, "g_proxy_resolver_get_default");
    gioLibrary.bind(g.resolverLookup, "g_proxy_resolver_lookup");
    gioLibrary.bind(g.resolverLookupAsync, "g_proxy_resolver_lookup_async");
    gioLibrary.bind(g.resolverLookupFinish, "g_proxy_resolver_lookup_finish");
    gioLibrary.bind(g.settingsNew, "g_settings_new");
    gioLibrary.bind(g.settingsGetEnum, "g_settings_get_enum");
    return g;
}

gboolean endWait(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

const GLibLibrary& glib() {
    static const LoadedOnce<GLibLibrary> library(load);
    if (!library.api()) throw MissingLibrary(library.missing());
    return *library.api();
}

void iterate(GMainContext* context, int waitMs) {
    const GLibLibrary& g = glib();
    g.mainContextPushThreadDefault(context);
    GSource* timer = nullptr;
    if (waitMs > 0) {
        timer = g.timeoutSourceNew(static_cast<guint>(waitMs));
        g.sourceSetCallback(timer, endWait, nullptr, nullptr);
        g.sourceAttach(timer, context);
    }
    g.mainContextIteration(context, waitMs > 0 ? TRUE : FALSE);
    if (timer) {
        g.sourceDestroy(timer);
        g.sourceUnref(timer);
    }
    g.mainContextPopThreadDefault(context);
}

}  // namespace vindral
