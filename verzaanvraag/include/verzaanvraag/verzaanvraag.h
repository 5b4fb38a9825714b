#pragma once
// The application service contract: its records (ApplicationRecords.h), its
// port verzaanvraagObj, the factory GetApplicationPort and the start-up
// registration.

#include "soapclient/IInvokable.h"
#include "soapclient/OperationList.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"
#include "soapclient/TransportSettings.h"
#include "verzaanvraag/ApplicationRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vindral {

// The application port. Every operation sends its inputs, blocks until the
// response has been read and fills its outputs; rows that arrive in an output
// array belong to the caller. Errors the service finds in a request come back
// in plError/ttError; faults and transport failures are thrown (FaultDetail,
// ERemotableException, ESOAPHTTPException, ...).
// The application service's operations, in the order of its operation table
// (the list's form: soapclient/OperationList.h). Each opens with the caller's
// service id and password.
// Dictated by the service contract, down to the port class below.
// NOLINTBEGIN(readability-identifier-naming)
// clang-format off
#define VERZAANVRAAG_OPERATIONS(OP)                                                                                    \
    OP(getberichten, void, (In, std::string, pcServiceId), (In, std::string, pcWachtwoord), (In, int32_t, piDlrNr),    \
       (Out, ArrayOfgetberichten_ttWsMessageRow, ttWsMessage), (Out, bool, plError),                                   \
       (Out, ArrayOfgetberichten_ttErrorRow, ttError))                                                                 \
    OP(getdealers, void, (In, std::string, pcServiceId), (In, std::string, pcWachtwoord), (In, int32_t, piDlrNr),      \
       (Out, ArrayOfgetdealers_ttWsDealerRow, ttWsDealer), (Out, bool, plError),                                       \
       (Out, ArrayOfgetdealers_ttErrorRow, ttError))                                                                   \
    OP(getdekking, void, (In, std::string, pcServiceId), (In, std::string, pcWachtwoord),                              \
       (In, ArrayOfgetdekking_ttWsAanvraagRow, ttWsAanvraag), (Out, ArrayOfgetdekking_ttDekkingRow, ttDekking),        \
       (Out, bool, plError), (Out, ArrayOfgetdekking_ttErrorRow, ttError))                                             \
    OP(getcommitaanvraag, void, (In, std::string, pcServiceId), (In, std::string, pcWachtwoord),                       \
       (In, ArrayOfgetcommitaanvraag_ttWsAanvraagRow, ttWsAanvraag), (Out, int32_t, piAvNr), (Out, bool, plError),     \
       (Out, ArrayOfgetcommitaanvraag_ttErrorRow, ttError))                                                            \
    OP(getproducten, void, (In, std::string, pcServiceId), (In, std::string, pcWachtwoord), (In, int32_t, piDlrNr),    \
       (Out, ArrayOfgetproducten_ttProductRow, ttProduct), (Out, bool, plError),                                       \
       (Out, ArrayOfgetproducten_ttErrorRow, ttError))                                                                 \
    OP(gettariefgroep, void, (In, std::string, pcServiceId), (In, std::string, pcWachtwoord),                          \
       (In, ArrayOfgettariefgroep_ttWsAanvraagRow, ttWsAanvraag), (Out, ArrayOfgettariefgroep_ttTarWsRow, ttTarWs),    \
       (Out, ArrayOfgettariefgroep_ttDefinitionsRow, ttDefinitions),                                                   \
       (Out, ArrayOfgettariefgroep_ttLandRow, ttLand), (Out, bool, plError),                                           \
       (Out, ArrayOfgettariefgroep_ttErrorRow, ttError))
// clang-format on

class verzaanvraagObj : public IInvokable {
public:
    static constexpr const char* IID = "{30BD246D-B64C-7378-D721-C9B89EB97A09}";

    VERZAANVRAAG_OPERATIONS(PORT_PURE_METHOD)
};
// NOLINTEND(readability-identifier-naming)

// Where the application service lives, as a program's settings say; the
// host and the WSDL folder have no built-in value.
// The transport's part (CA file, time-outs, response limit) is the base.
struct ApplicationServiceSettings : TransportSettings {
    std::string source;       // where the settings came from, for error messages
    std::string serviceHost;  // ApplicationServiceHost
    int servicePort = 8080;   // ApplicationServicePort
    // ApplicationWsdlPath: the folder that holds "verzaanvraag.wsdl".
    std::string wsdlPath;
};

// What the contract's own form of GetApplicationPort (no settings named)
// does. A program sets it once, in main(), from its context, so that the
// form reads the settings and makes its proxy as the program's clicks do;
// unset, the form goes by empty settings over the process-wide registries.
using ApplicationPortSource =
    std::function<std::shared_ptr<verzaanvraagObj>(bool viaWsdl, const std::string& location, THTTPRIO* proxy)>;
void setApplicationPortSource(ApplicationPortSource source);

// "http://<host>:<port>/wsa/wsa1"; throws SettingsError naming
// ApplicationServiceHost and the settings' source when the host is empty.
std::string applicationServiceEndpoint(const ApplicationServiceSettings& settings);
// "<ApplicationWsdlPath>/verzaanvraag.wsdl"; throws SettingsError naming
// ApplicationWsdlPath when the folder is empty.
std::string applicationWSDLLocation(const ApplicationServiceSettings& settings);

// Registers the port (interface, namespace, encoding, the six operations and
// the empty default SOAP action), then the application types, into the given
// registries. Run once before any window.
void registerApplicationContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types);

// The application port bound to a proxy. viaWsdl: find the endpoint through
// the service description at `location`, else use `location` as the endpoint
// URL; an empty location takes the default from the settings (which then must
// name what it needs). proxy: the caller's proxy to bind, or null for a new
// proxy that lives exactly as long as references to the returned port; a new
// proxy takes the CA file, time-outs and response limit of the settings, a
// caller's proxy keeps its own (factoryProxy). A created proxy is freed when this fails; a caller's proxy
// never is. Does not contact the service. Throws InterfaceNotSupported when
// the port is not registered in the proxy's registry, ESOAPHTTPException for a
// URL that is not http(s), SettingsError for a missing setting.
// The form without settings: setApplicationPortSource's, else empty
// settings and the process-wide registries.
// Dictated by the windows' code.
// NOLINTBEGIN(readability-identifier-naming)
std::shared_ptr<verzaanvraagObj> GetApplicationPort(bool viaWsdl = false, const std::string& location = {},
                                                    THTTPRIO* proxy = nullptr);

// The same against the given settings and registries (a new proxy is made
// over these registries).
std::shared_ptr<verzaanvraagObj> GetApplicationPort(const ApplicationServiceSettings& settings,
                                                    const TInvokableClassRegistry& inv,
                                                    const TRemotableTypeRegistry& types, bool viaWsdl = false,
                                                    const std::string& location = {}, THTTPRIO* proxy = nullptr);
// NOLINTEND(readability-identifier-naming)

}  // namespace vindral
