#pragma once
// GLib's, GObject's and GIO's functions as the keyring and the desktop's
// proxy resolver call them. The three always ship together, of one version,
// so one table holds them; it is loaded at its first use, which the keyring
// makes at its first lookup and the resolver on its own loading thread.

#include <gio/gio.h>

namespace vindral {

struct GLibLibrary {
    // GLib
    decltype(&g_main_context_new) mainContextNew = nullptr;
    decltype(&g_main_context_push_thread_default) mainContextPushThreadDefault = nullptr;
    decltype(&g_main_context_pop_thread_default) mainContextPopThreadDefault = nullptr;
    decltype(&g_main_context_iteration) mainContextIteration = nullptr;
    decltype(&g_main_context_unref) mainContextUnref = nullptr;
    decltype(&g_timeout_source_new) timeoutSourceNew = nullptr;
    decltype(&g_timeout_source_new_seconds) timeoutSourceNewSeconds = nullptr;
    decltype(&g_source_set_callback) sourceSetCallback = nullptr;
    decltype(&g_source_attach) sourceAttach = nullptr;
    decltype(&g_source_destroy) sourceDestroy = nullptr;
    decltype(&g_source_unref) sourceUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_strfreev) strfreev = nullptr;
    // GObject
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_type_name) typeName = nullptr;
    // GIO
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_proxy_resolver_get_default) resolverGetDefault = nullptr;
    decltype(&g_proxy_resolver_lookup) resolverLookup = nullptr;
    decltype(&g_proxy_resolver_lookup_async) resolverLookupAsync = nullptr;
    decltype(&g_proxy_resolver_lookup_finish) resolverLookupFinish = nullptr;
    decltype(&g_settings_new) settingsNew = nullptr;
    decltype(&g_settings_get_enum) settingsGetEnum = nullptr;
};

// The table, loaded once per process whichever thread asks first; throws
// MissingLibrary, each time, when one of the three cannot be loaded.
const GLibLibrary& glib();

// Runs context, the thread's default meanwhile (for what a call started from
// it starts from its callbacks), until it has dispatched once or for at most
// waitMs; with none, it dispatches only what is ready. glib() must have
// loaded.
void iterate(GMainContext* context, int waitMs);

}  // namespace vindral
