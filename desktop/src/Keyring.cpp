#include "desktop/Keyring.h"

#include "GLibLibrary.h"
#include "soapclient/DynamicLibrary.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace vindral {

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

// libsecret is loaded at the first lookup, not at start-up: most runs never
// look a password up.
struct SecretAPI {
    decltype(&secret_password_lookup) passwordLookup = nullptr;
    decltype(&secret_password_lookup_finish) passwordLookupFinish = nullptr;
    decltype(&secret_password_free) passwordFree = nullptr;
};

// Null when libsecret cannot be loaded: then no keyring can be asked.
const SecretAPI* secretAPI() {
    static const LoadedOnce<SecretAPI> loaded([] {
        SecretAPI a;
        LibraryLoader library("libsecret-1.so.0");
        library.bind(a.passwordLookup, "secret_password_lookup");
        library.bind(a.passwordLookupFinish, "secret_password_lookup_finish");
        library.bind(a.passwordFree, "secret_password_free");
        return a;
    });
    return loaded.api();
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

// The loaded table that has the member function free.
template <class Member>
struct TableOf;
template <class Library, class F>
struct TableOf<F Library::*> {
    using Type = Library;
};
template <class Library>
const Library& loaded();
template <>
const SecretAPI& loaded() {
    return *secretAPI();
}
template <>
const GLibLibrary& loaded() {
    return glib();
}

// Hands p back to the loaded library's free function free, on every way out
// of the scope.
template <class T, auto free>
struct FreeWith {
    void operator()(T* p) const { (loaded<typename TableOf<decltype(free)>::Type>().*free)(p); }
};
template <class T, auto free>
using Owned = std::unique_ptr<T, FreeWith<T, free>>;

// A timeout has to leave its context before its last reference goes.
struct DestroySource {
    void operator()(GSource* source) const {
        glib().sourceDestroy(source);
        glib().sourceUnref(source);
    }
};

// Not an owner: undoes a push of context as the thread default.
struct PopThreadDefault {
    void operator()(GMainContext* context) const { glib().mainContextPopThreadDefault(context); }
};

struct LookupState {
    bool done = false;
    Owned<gchar, &SecretAPI::passwordFree> password;
    Owned<GError, &GLibLibrary::errorFree> error;
};

void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<LookupState*>(data);
    GError* error = nullptr;
    state->password.reset(secretAPI()->passwordLookupFinish(result, &error));
    state->error.reset(error);
    state->done = true;
}

gboolean onTimeout(gpointer cancellable) {
    glib().cancellableCancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

class SecretServiceKeyring final : public Keyring {
public:
    explicit SecretServiceKeyring(std::shared_ptr<ConnectionPool> waitOn) : waitOn_(std::move(waitOn)) {}

    std::optional<std::string> lookup(const std::string& program, const std::string& key) override {
        if (!sessionBusExists()) return std::nullopt;
        const SecretAPI* api = secretAPI();
        if (!api) return std::nullopt;
        const GLibLibrary* g = nullptr;
        try {
            g = &glib();
        } catch (const MissingLibrary&) {
            return std::nullopt;
        }

        // The same shape as libsecret's own blocking calls: a private main
        // context, so no other event source of the program runs from its
        // waits; unlike them, it gives up after a while, and it waits in the
        // pool's wait, where a window paints and Escape abandons the click.
        const Owned<GMainContext, &GLibLibrary::mainContextUnref> context(g->mainContextNew());
        const Owned<GCancellable, &GLibLibrary::objectUnref> cancellable(g->cancellableNew());
        const std::unique_ptr<GSource, DestroySource> timeout(g->timeoutSourceNewSeconds(kLookupTimeoutSeconds));
        g->sourceSetCallback(timeout.get(), onTimeout, cancellable.get(), nullptr);
        g->sourceAttach(timeout.get(), context.get());

        LookupState state;
        {
            g->mainContextPushThreadDefault(context.get());
            const std::unique_ptr<GMainContext, PopThreadDefault> pushed(context.get());
            api->passwordLookup(schema(), cancellable.get(), onLookedUp, &state, "program", program.c_str(), "key",
                                key.c_str(), nullptr);
        }
        try {
            const auto step = [&](int waitMs) {
                iterate(context.get(), waitMs);
                return state.done;
            };
            if (waitOn_)
                waitOn_->wait(step);
            else
                while (!step(kQuietWaitMs)) {
                }
        } catch (...) {
            // Abandoned: the callback still owns state until it has run,
            // which a cancelled call does at its next dispatch.
            g->cancellableCancel(cancellable.get());
            while (!state.done) iterate(context.get(), kQuietWaitMs);
            throw;
        }

        // A keyring that cannot be reached or refuses (state.error) counts as
        // no entry; the settings file is the next place to look.
        std::optional<std::string> found;
        if (state.password) found = std::string(state.password.get());
        return found;
    }

private:
    static constexpr int kQuietWaitMs = 1000;
    std::shared_ptr<ConnectionPool> waitOn_;
};

}  // namespace

std::shared_ptr<Keyring> secretServiceKeyring(std::shared_ptr<ConnectionPool> waitOn) {
    return std::make_shared<SecretServiceKeyring>(std::move(waitOn));
}

}  // namespace vindral
