#include "desktop/DesktopProxies.h"

#include "GLibLibrary.h"
#include "soapclient/DynamicLibrary.h"

#include <gio/gio.h>
#include <proxy.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vindral {

namespace {

// An abandoned lookup is cancelled; this long it may take to say so before
// it is left to itself.
constexpr auto kCancelGrace = std::chrono::milliseconds(250);

// libproxy's, which GIO's resolver asks on a desktop without GNOME's
// settings.
constexpr const char* kLibproxy = "libproxy.so.1";

// GNOME's proxy modes, as its settings schema numbers them.
constexpr int kGNOMEModeAuto = 2;

class AnswersFromTheEnvironment;

// What the lookups ask, once the loading thread has made it.
struct LoadedResolver {
    const GLibLibrary* glib = nullptr;
    // GIO's own default resolver, for the whole run.
    GProxyResolver* resolver = nullptr;
    // GNOME's proxy settings when GNOME's resolver answers: outside the
    // automatic mode it answers from them in this process, at once.
    GSettings* gnomeProxy = nullptr;
    // Answers at once whatever the settings: no resolver module is installed.
    bool alwaysAtOnce = false;

    // libproxy asked in this thread, where it can only answer from the
    // environment; null otherwise.
    pxProxyFactory* libproxy = nullptr;
    // Its answers by URL: the environment it reads is the process's, fixed
    // for the run as that judgement is, so one answer per URL holds for the
    // run. Asking again costs a scan of the system's services file.
    AnswersFromTheEnvironment* libproxyAnswers = nullptr;
    decltype(&px_proxy_factory_get_proxies) libproxyGetProxies = nullptr;
    decltype(&px_proxy_factory_free_proxies) libproxyFreeProxies = nullptr;
};

bool variableSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool mentions(const char* variable, std::initializer_list<const char*> names) {
    const char* value = std::getenv(variable);
    if (!value) return false;
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : names)
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

// Whether libproxy here has no source of settings but the environment (and
// so no automatic configuration, whose script it would fetch and run in the
// caller's thread): not in a session of a desktop whose settings its modules
// read (KDE's, GNOME's), no other order of sources asked for, and no module
// beyond the script runners and those desktops' readers.
bool libproxyAnswersFromTheEnvironment(void* anyFunction) {
    for (const char* name :
         {"KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "PX_CONFIG_ORDER", "PX_MODULE_PATH"})
        if (variableSet(name)) return false;
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"})
        if (mentions(variable, {"kde", "plasma", "gnome"})) return false;
    std::error_code error;
    if (std::filesystem::exists("/etc/sysconfig/proxy", error) || error) return false;
    Dl_info where{};
    if (!::dladdr(anyFunction, &where) || !where.dli_fname) return false;
    const std::filesystem::path modules = std::filesystem::path(where.dli_fname).parent_path() / "libproxy";
    for (auto version = std::filesystem::directory_iterator(modules, error);
         !error && version != std::filesystem::directory_iterator(); version.increment(error)) {
        for (auto module = std::filesystem::directory_iterator(version->path() / "modules", error);
             !error && module != std::filesystem::directory_iterator(); module.increment(error)) {
            const std::string name = module->path().filename().string();
            if (!name.starts_with("pacrunner_") && name != "config_kde.so" && name != "config_gnome3.so") return false;
        }
        error.clear();
    }
    return !error;
}

class AnswersFromTheEnvironment {
public:
    std::optional<std::vector<std::string>> find(const std::string& url) {
        const std::lock_guard lock(mutex_);
        const auto found = answers_.find(url);
        if (found == answers_.end()) return std::nullopt;
        return found->second;
    }
    void keep(const std::string& url, std::vector<std::string> proxies) {
        const std::lock_guard lock(mutex_);
        // A program talks to a handful of services; more means URLs that
        // differ in their paths, which need not all stay.
        if (answers_.size() >= kMaxKept) answers_.clear();
        answers_[url] = std::move(proxies);
    }

private:
    static constexpr std::size_t kMaxKept = 64;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> answers_;
};

// A factory of libproxy's own, for lookups in the caller's thread; none
// when that could run a script.
void loadLibproxy(LoadedResolver& api) {
    try {
        LibraryLoader library(kLibproxy);
        decltype(&px_proxy_factory_new) factoryNew = nullptr;
        library.bind(factoryNew, "px_proxy_factory_new");
        library.bind(api.libproxyGetProxies, "px_proxy_factory_get_proxies");
        library.bind(api.libproxyFreeProxies, "px_proxy_factory_free_proxies");
        if (!libproxyAnswersFromTheEnvironment(reinterpret_cast<void*>(factoryNew))) return;
        // Made once for the run, as GIO's resolver keeps its own.
        api.libproxy = factoryNew();
        api.libproxyAnswers = new AnswersFromTheEnvironment;
    } catch (const MissingLibrary&) {
        // GIO's resolver then asks libproxy in its threads.
    }
}

// GIO loaded and its resolver made, once per process, on a thread of its
// own; what came of it is kept, a failure too, by the load-once policy of
// soapclient/DynamicLibrary.h. Never destroyed: the thread may still run
// while the program exits.
class Loader {
public:
    // Starts the loading thread unless it runs or ran.
    void start() {
        const std::lock_guard lock(mutex_);
        startLocked();
    }

    // The loaded API, waiting at most waitMs for it; null while it still
    // loads. Throws MissingLibrary when GIO cannot be loaded.
    const LoadedResolver* ready(int waitMs) {
        if (!done_.load(std::memory_order_acquire)) {
            std::unique_lock lock(mutex_);
            startLocked();
            if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                                   [this] { return done_.load(std::memory_order_relaxed); }))
                return nullptr;
        }
        if (!error_.empty()) throw MissingLibrary(error_);
        return &api_;
    }

private:
    void startLocked() {
        if (started_) return;
        started_ = true;
        try {
            std::thread([this] { load(); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the next wait loads.
            started_ = false;
        }
    }

    void load() {
        LoadedResolver api;
        std::string error;
        try {
            api.glib = &glib();
            // The default resolver loads GIO's modules (and through them
            // libproxy's) and reads the desktop's settings: the slow part of
            // a first lookup.
            api.resolver = api.glib->resolverGetDefault();
            if (!api.resolver) {
                error = "GIO has no proxy resolver";
            } else {
                const char* type = api.glib->typeName(G_TYPE_FROM_INSTANCE(api.resolver));
                const std::string_view name = type ? type : "";
                // The resolver itself made these settings, so their schema is
                // installed.
                if (name == "GProxyResolverGnome") api.gnomeProxy = api.glib->settingsNew("org.gnome.system.proxy");
                api.alwaysAtOnce = name == "GDummyProxyResolver";
                if (name == "GLibproxyResolver") loadLibproxy(api);
            }
        } catch (const MissingLibrary& e) {
            error = e.what();
        }
        const std::lock_guard lock(mutex_);
        api_ = api;
        error_ = std::move(error);
        done_.store(true, std::memory_order_release);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::atomic<bool> done_{false};
    LoadedResolver api_;
    std::string error_;
};

Loader& loader() {
    static Loader* const instance = new Loader;
    return *instance;
}

// The resolver's answer as the transport takes it; frees both.
std::vector<std::string> takeAnswer(const GLibLibrary& g, gchar** answer, GError* error) {
    if (!answer) {
        const std::string reason = error && error->message ? error->message : "no answer";
        const bool timedOut = error && error->domain == g.ioErrorQuark() && error->code == G_IO_ERROR_TIMED_OUT;
        if (error) g.errorFree(error);
        if (timedOut) throw ProxyLookupTimeout("The desktop's proxy configuration gave no answer: " + reason);
        throw std::runtime_error("The desktop's proxy resolver failed: " + reason);
    }
    std::vector<std::string> proxies;
    for (gchar** p = answer; *p; ++p) proxies.emplace_back(*p);
    g.strfreev(answer);
    if (error) g.errorFree(error);
    return proxies;
}

// What an asynchronous lookup leaves for its query; the query's, or the
// callback's once the query has given up on it.
struct Pending {
    const GLibLibrary* glib = nullptr;
    bool done = false;
    bool abandoned = false;
    gchar** answer = nullptr;
    GError* error = nullptr;
};

void onLookedUp(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    const GLibLibrary& g = *pending->glib;
    pending->answer = g.resolverLookupFinish(reinterpret_cast<GProxyResolver*>(source), result, &pending->error);
    pending->done = true;
    if (!pending->abandoned) return;
    if (pending->answer) g.strfreev(pending->answer);
    if (pending->error) g.errorFree(pending->error);
    delete pending;
}

// One lookup: waits for the resolver to be ready, then asks it, in this
// thread at once where that needs no round trip, else asynchronously with
// its answer delivered to a main context of the lookup's own, which only
// the lookup's waits run.
class GIOQuery final : public ProxyQuery {
public:
    explicit GIOQuery(std::string url) : url_(std::move(url)) {}

    ~GIOQuery() override {
        if (!pending_) return;
        if (!pending_->done) {
            glib_->cancellableCancel(cancellable_);
            const auto until = std::chrono::steady_clock::now() + kCancelGrace;
            while (!pending_->done && std::chrono::steady_clock::now() < until) iterate(context_, 10);
        }
        if (pending_->done) {
            if (pending_->answer) glib_->strfreev(pending_->answer);
            if (pending_->error) glib_->errorFree(pending_->error);
            delete pending_;
            glib_->mainContextUnref(context_);
        } else {
            // A resolver that does not heed its cancellation: its callback
            // frees what it finds, should it ever run; the context stays.
            pending_->abandoned = true;
        }
        glib_->objectUnref(cancellable_);
    }

    GIOQuery(const GIOQuery&) = delete;
    GIOQuery& operator=(const GIOQuery&) = delete;

    bool wait(int waitMs) override {
        if (finished_) return true;
        if (!loaded_) {
            try {
                loaded_ = loader().ready(waitMs);
            } catch (const MissingLibrary&) {
                return finish(std::current_exception());
            }
            if (!loaded_) return false;
            glib_ = loaded_->glib;
            return begin();
        }
        iterate(context_, waitMs);
        if (pending_->done) {
            gchar** answer = std::exchange(pending_->answer, nullptr);
            GError* error = std::exchange(pending_->error, nullptr);
            collect([&] { return takeAnswer(*glib_, answer, error); });
        }
        return finished_;
    }

    std::vector<std::string> answer() override {
        if (failure_) std::rethrow_exception(failure_);
        return proxies_;
    }

private:
    bool answersAtOnce() const {
        if (loaded_->alwaysAtOnce) return true;
        return loaded_->gnomeProxy && glib_->settingsGetEnum(loaded_->gnomeProxy, "mode") != kGNOMEModeAuto;
    }

    bool begin() {
        if (loaded_->libproxy) {
            if (std::optional<std::vector<std::string>> kept = loaded_->libproxyAnswers->find(url_)) {
                proxies_ = std::move(*kept);
                finished_ = true;
                return true;
            }
            char** answer = loaded_->libproxyGetProxies(loaded_->libproxy, url_.c_str());
            if (!answer) return finish(std::make_exception_ptr(std::runtime_error("libproxy has no answer")));
            std::vector<std::string> proxies;
            for (char** p = answer; *p; ++p) proxies.emplace_back(*p);
            loaded_->libproxyFreeProxies(answer);
            loaded_->libproxyAnswers->keep(url_, proxies);
            proxies_ = std::move(proxies);
            finished_ = true;
            return true;
        }
        if (answersAtOnce()) {
            GError* error = nullptr;
            gchar** answer = glib_->resolverLookup(loaded_->resolver, url_.c_str(), nullptr, &error);
            collect([&] { return takeAnswer(*glib_, answer, error); });
            return true;
        }
        context_ = glib_->mainContextNew();
        cancellable_ = glib_->cancellableNew();
        pending_ = new Pending{.glib = glib_};
        // The lookup delivers its answer to the context that is the thread's
        // default when it starts.
        glib_->mainContextPushThreadDefault(context_);
        glib_->resolverLookupAsync(loaded_->resolver, url_.c_str(), cancellable_, onLookedUp, pending_);
        glib_->mainContextPopThreadDefault(context_);
        return false;
    }

    template <class F>
    void collect(F&& take) {
        try {
            proxies_ = take();
            finished_ = true;
        } catch (const std::runtime_error&) {
            finish(std::current_exception());
        }
    }

    bool finish(std::exception_ptr failure) {
        failure_ = std::move(failure);
        finished_ = true;
        return true;
    }

    std::string url_;
    const LoadedResolver* loaded_ = nullptr;
    const GLibLibrary* glib_ = nullptr;
    GMainContext* context_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    Pending* pending_ = nullptr;
    bool finished_ = false;
    std::vector<std::string> proxies_;
    std::exception_ptr failure_;
};

class GIOProxies final : public DesktopProxies {
public:
    void prepare() override { loader().start(); }
    std::unique_ptr<ProxyQuery> lookup(const std::string& url) override { return std::make_unique<GIOQuery>(url); }
};

}  // namespace

std::shared_ptr<DesktopProxies> gioProxies() { return std::make_shared<GIOProxies>(); }

ProxyLookup proxyLookupOf(const std::shared_ptr<DesktopProxies>& proxies) {
    if (!proxies) return {};
    return [proxies](const std::string& url) { return proxies->lookup(url); };
}

}  // namespace vindral
