// The application contract's own factory form, as the service test window
// calls it, once main() has set it from Quillet's context.

#include "servicetest/QuilletPorts.h"

#include "desktop/ProgramContext.h"
#include "servicetest/TestZarn.h"
#include "soapclient/Exceptions.h"
#include "support/ProxyOf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace vindral;

namespace {

// Calls GetApplicationPort without settings in two states. Before a source is set it must throw a
// SettingsError naming the missing host; afterwards each call must build its port from the
// settings file as it stands at that moment, sharing the context's connections.
TEST(QuilletPorts, FactoryWithoutSettingsReadsThemAsAClickDoes) {
    registerQuilletContracts();
    struct Unset {
        // Empties the source however the test ends, since it was set from a context local to this
        // test.
        ~Unset() { setApplicationPortSource({}); }
    } unset;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quillet-ports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Quillet.conf").string();
    const auto write = [&](const std::string& host) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the next call reads it.
        std::ofstream(path, std::ios::trunc) << "ApplicationServiceHost=" << host << "\nCallTimeoutSeconds=42\n";
    };
    write("apps.example");
    ProgramContext context{.program = "Quillet", .settingsPath = path};

    try {
        GetApplicationPort(false, {}, nullptr);
        ADD_FAILURE() << "no settings, yet a port";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("ApplicationServiceHost"), std::string::npos) << e.what();
    }

    setApplicationPortSource(quilletApplicationPorts(context));
    const std::shared_ptr<verzaanvraagObj> port = GetApplicationPort(false, {}, nullptr);
    THTTPRIO& rio = proxyOf(port);
    // The file names no port, so 8080 is the default.
    EXPECT_EQ(rio.url(), "http://apps.example:8080/wsa/wsa1");
    EXPECT_EQ(rio.transportOptions().transport.callTimeout, std::chrono::seconds(42));
    EXPECT_EQ(rio.transportOptions().connections, context.connections);

    // A fix to the file counts at the next call.
    write("::1");
    // An IPv6 host needs brackets to keep its colons apart from the port's.
    EXPECT_EQ(proxyOf(GetApplicationPort(false, {}, nullptr)).url(), "http://[::1]:8080/wsa/wsa1");
    std::filesystem::remove_all(dir);
}

}  // namespace
