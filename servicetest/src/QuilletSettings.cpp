#include "QuilletSettings.h"

#include "desktop/TransportSettingsReader.h"

namespace vindral {

QuilletSettings readQuilletSettings(const SettingsFile& file) {
    QuilletSettings s;
    ApplicationServiceSettings& app = s.application;
    app.serviceHost = file.require("ApplicationServiceHost");
    app.servicePort = file.integer("ApplicationServicePort", app.servicePort, 1, 65535);
    app.wsdlPath = file.value("ApplicationWsdlPath");
    readTransportSettings(file, app);
    app.source = file.path();
    s.serviceId = file.value("TestServiceId", "ZarnDealer");
    // An absent password is a legitimate empty one; a readable-by-others file
    // holding it still fails.
    s.password = file.password("TestPassword", std::string());
    return s;
}

}  // namespace vindral
