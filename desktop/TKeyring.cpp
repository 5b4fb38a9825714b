#include "desktop/TKeyring.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// A lookup that has not answered by then (a Secret Service that is
// registered but never replies) counts as no entry.
constexpr guint kLookupTimeoutSeconds = 20;

// GLib would try to autolaunch a session bus when it finds none, which can
// block or leave a daemon behind; a keyring needs a running session anyway.
bool sessionBusExists() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat st {};
        const std::string bus = std::string(runtime) + "/bus";
        return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    return false;
}

const SecretSchema* schema() {
    // Matching on the schema name would miss entries made by secret-tool,
    // which stores them under its generic schema.
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = kKeyringSchema;
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"program", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &s;
}

struct TLookupState {
    bool done = false;
    gchar* password = nullptr;
    GError* error = nullptr;
};

void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<TLookupState*>(data);
    state->password = secret_password_lookup_finish(result, &state->error);
    state->done = true;
}

gboolean onTimeout(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

class TSecretServiceKeyring final : public IKeyring {
public:
    std::optional<std::string> lookup(const std::string& program, const std::string& key) override {
        if (!sessionBusExists()) return std::nullopt;

        // The same shape as libsecret's own blocking calls: a private main
        // context, so no other event source of the program runs meanwhile;
        // unlike them, it gives up after a while.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GCancellable* cancellable = g_cancellable_new();
        GSource* timeout = g_timeout_source_new_seconds(kLookupTimeoutSeconds);
        g_source_set_callback(timeout, onTimeout, cancellable, nullptr);
        g_source_attach(timeout, context);

        TLookupState state;
        secret_password_lookup(schema(), cancellable, onLookedUp, &state, "program", program.c_str(), "key",
                               key.c_str(), nullptr);
        while (!state.done) g_main_context_iteration(context, TRUE);

        g_source_destroy(timeout);
        g_source_unref(timeout);
        g_object_unref(cancellable);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);

        std::optional<std::string> found;
        if (state.password) {
            found = std::string(state.password);
            secret_password_free(state.password);
        }
        // A keyring that cannot be reached or refuses counts as no entry; the
        // settings file is the next place to look.
        if (state.error) g_error_free(state.error);
        return found;
    }
};

}  // namespace

std::shared_ptr<IKeyring> SecretServiceKeyring() { return std::make_shared<TSecretServiceKeyring>(); }
