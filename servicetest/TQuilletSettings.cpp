/*
 * Fills the service test's settings from one settings file, with the connection's part written
 * through a reference into the result.
 */
#include "servicetest/TQuilletSettings.h"

#include "desktop/TransportSettings.h"

TQuilletSettings ReadQuilletSettings(const TSettingsFile& file) {
    TQuilletSettings s;
    TApplicationServiceSettings& app = s.application;
    app.serviceHost = file.require("ApplicationServiceHost");
    app.servicePort = file.integer("ApplicationServicePort", app.servicePort, 1, 65535);
    app.wsdlPath = file.value("ApplicationWsdlPath");
    app.caFile = ReadCACertificates(file);
    // The field's own initial value is handed in as the default, so it must still be untouched
    // here. The same pattern serves the limits below; the bounds run from one second to an hour
    // here, to a day for the whole call.
    app.connectTimeoutSeconds = file.integer("ConnectTimeoutSeconds", int(app.connectTimeoutSeconds), 1, 3600);
    app.stallTimeoutSeconds = file.integer("StallTimeoutSeconds", int(app.stallTimeoutSeconds), 1, 3600);
    app.callTimeoutSeconds = file.integer("CallTimeoutSeconds", int(app.callTimeoutSeconds), 1, 86400);
    app.maxResponseMegabytes = file.integer("MaxResponseMegabytes", int(app.maxResponseMegabytes), 1, 4096);
    app.source = file.path();
    s.serviceId = file.value("TestServiceId", "ZarnDealer");
    // An absent password is a legitimate empty one; a readable-by-others file
    // holding it still fails.
    s.password = file.password("TestPassword", std::string());
    return s;
}
