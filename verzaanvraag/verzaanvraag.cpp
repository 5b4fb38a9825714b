#include "verzaanvraag/verzaanvraag.h"

#include "soapclient/Exceptions.h"
#include "soapclient/HostName.h"

#include <utility>

namespace {

// Implements the port over a proxy; keep in sync with the operation table
// below (the index is the operation's position there).
class verzaanvraagObjStub final : public verzaanvraagObj, public TInvokableStub {
public:
    using TInvokableStub::TInvokableStub;

    void getberichten(const std::string& pcServiceId, const std::string& pcWachtwoord, int32_t piDlrNr,
                      ArrayOfgetberichten_ttWsMessageRow& ttWsMessage, bool& plError,
                      ArrayOfgetberichten_ttErrorRow& ttError) override {
        callVoid(0, pcServiceId, pcWachtwoord, piDlrNr, ttWsMessage, plError, ttError);
    }
    void getdealers(const std::string& pcServiceId, const std::string& pcWachtwoord, int32_t piDlrNr,
                    ArrayOfgetdealers_ttWsDealerRow& ttWsDealer, bool& plError,
                    ArrayOfgetdealers_ttErrorRow& ttError) override {
        callVoid(1, pcServiceId, pcWachtwoord, piDlrNr, ttWsDealer, plError, ttError);
    }
    void getdekking(const std::string& pcServiceId, const std::string& pcWachtwoord,
                    const ArrayOfgetdekking_ttWsAanvraagRow& ttWsAanvraag, ArrayOfgetdekking_ttDekkingRow& ttDekking,
                    bool& plError, ArrayOfgetdekking_ttErrorRow& ttError) override {
        callVoid(2, pcServiceId, pcWachtwoord, ttWsAanvraag, ttDekking, plError, ttError);
    }
    void getcommitaanvraag(const std::string& pcServiceId, const std::string& pcWachtwoord,
                           const ArrayOfgetcommitaanvraag_ttWsAanvraagRow& ttWsAanvraag, int32_t& piAvNr,
                           bool& plError, ArrayOfgetcommitaanvraag_ttErrorRow& ttError) override {
        callVoid(3, pcServiceId, pcWachtwoord, ttWsAanvraag, piAvNr, plError, ttError);
    }
    void getproducten(const std::string& pcServiceId, const std::string& pcWachtwoord, int32_t piDlrNr,
                      ArrayOfgetproducten_ttProductRow& ttProduct, bool& plError,
                      ArrayOfgetproducten_ttErrorRow& ttError) override {
        callVoid(4, pcServiceId, pcWachtwoord, piDlrNr, ttProduct, plError, ttError);
    }
    void gettariefgroep(const std::string& pcServiceId, const std::string& pcWachtwoord,
                        const ArrayOfgettariefgroep_ttWsAanvraagRow& ttWsAanvraag,
                        ArrayOfgettariefgroep_ttTarWsRow& ttTarWs, ArrayOfgettariefgroep_ttDefinitionsRow& ttDefinitions,
                        ArrayOfgettariefgroep_ttLandRow& ttLand, bool& plError,
                        ArrayOfgettariefgroep_ttErrorRow& ttError) override {
        callVoid(5, pcServiceId, pcWachtwoord, ttWsAanvraag, ttTarWs, ttDefinitions, ttLand, plError, ttError);
    }
};

// Every operation opens with the caller's service id and password.
std::vector<TParamInfo> withLogin(std::vector<TParamInfo> rest) {
    std::vector<TParamInfo> params{inParam<std::string>("pcServiceId"), inParam<std::string>("pcWachtwoord")};
    params.insert(params.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return params;
}

std::vector<TOperationInfo> operationTable() {
    return {
        {"getberichten", withLogin({inParam<int32_t>("piDlrNr"),
                                    outParam<ArrayOfgetberichten_ttWsMessageRow>("ttWsMessage"),
                                    outParam<bool>("plError"), outParam<ArrayOfgetberichten_ttErrorRow>("ttError")})},
        {"getdealers", withLogin({inParam<int32_t>("piDlrNr"), outParam<ArrayOfgetdealers_ttWsDealerRow>("ttWsDealer"),
                                  outParam<bool>("plError"), outParam<ArrayOfgetdealers_ttErrorRow>("ttError")})},
        {"getdekking", withLogin({inParam<ArrayOfgetdekking_ttWsAanvraagRow>("ttWsAanvraag"),
                                  outParam<ArrayOfgetdekking_ttDekkingRow>("ttDekking"), outParam<bool>("plError"),
                                  outParam<ArrayOfgetdekking_ttErrorRow>("ttError")})},
        {"getcommitaanvraag", withLogin({inParam<ArrayOfgetcommitaanvraag_ttWsAanvraagRow>("ttWsAanvraag"),
                                         outParam<int32_t>("piAvNr"), outParam<bool>("plError"),
                                         outParam<ArrayOfgetcommitaanvraag_ttErrorRow>("ttError")})},
        {"getproducten", withLogin({inParam<int32_t>("piDlrNr"), outParam<ArrayOfgetproducten_ttProductRow>("ttProduct"),
                                    outParam<bool>("plError"), outParam<ArrayOfgetproducten_ttErrorRow>("ttError")})},
        {"gettariefgroep", withLogin({inParam<ArrayOfgettariefgroep_ttWsAanvraagRow>("ttWsAanvraag"),
                                      outParam<ArrayOfgettariefgroep_ttTarWsRow>("ttTarWs"),
                                      outParam<ArrayOfgettariefgroep_ttDefinitionsRow>("ttDefinitions"),
                                      outParam<ArrayOfgettariefgroep_ttLandRow>("ttLand"), outParam<bool>("plError"),
                                      outParam<ArrayOfgettariefgroep_ttErrorRow>("ttError")})},
    };
}

TApplicationServiceSettings& settingsStore() {
    static TApplicationServiceSettings s;
    return s;
}

[[noreturn]] void missingSetting(const char* key, const TApplicationServiceSettings& settings) {
    std::string message = std::string("The setting ") + key + " is missing";
    if (!settings.source.empty()) message += " in " + settings.source;
    throw ESettingsError(message);
}

}  // namespace

void SetApplicationServiceSettings(TApplicationServiceSettings settings) { settingsStore() = std::move(settings); }
const TApplicationServiceSettings& ApplicationServiceSettings() { return settingsStore(); }

std::string ApplicationServiceEndpoint(const TApplicationServiceSettings& settings) {
    if (settings.serviceHost.empty()) missingSetting("ApplicationServiceHost", settings);
    CheckHostSetting("ApplicationServiceHost", settings.serviceHost, settings.source);
    std::string host = settings.serviceHost;
    // An IPv6 literal needs its brackets inside a URL.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(settings.servicePort) + "/wsa/wsa1";
}

std::string ApplicationWsdlLocation(const TApplicationServiceSettings& settings) {
    if (settings.wsdlPath.empty()) missingSetting("ApplicationWsdlPath", settings);
    std::string location = settings.wsdlPath;
    if (location.back() != '/') location += '/';
    return location + "verzaanvraag.wsdl";
}

void RegisterApplicationContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types) {
    TPortInfo& port =
        inv.registerInterface<verzaanvraagObj, verzaanvraagObjStub>(verzaanvraagObj::IID, ApplicationNamespace, "UTF-8");
    port.operations = operationTable();
    // Registered though empty: the action is "", never namespace#operation.
    inv.registerDefaultSOAPAction(typeid(verzaanvraagObj), "");
    RegisterApplicationTypes(types);
}

std::shared_ptr<verzaanvraagObj> GetApplicationPort(bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    return GetApplicationPort(ApplicationServiceSettings(), InvRegistry(), RemTypeRegistry(), viaWsdl, location, proxy);
}

std::shared_ptr<verzaanvraagObj> GetApplicationPort(const TApplicationServiceSettings& settings,
                                                    const TInvokableClassRegistry& inv,
                                                    const TRemotableTypeRegistry& types, bool viaWsdl,
                                                    const std::string& location, THTTPRIO* proxy) {
    std::string address = location;
    if (address.empty())
        address = viaWsdl ? ApplicationWsdlLocation(settings) : ApplicationServiceEndpoint(settings);

    // A proxy made here has no owner but the port: should anything below
    // throw, the last reference goes with the exception and frees it.
    std::shared_ptr<THTTPRIO> created;
    if (!proxy) {
        created = THTTPRIO::create(inv, types);
        THTTPTransportOptions& options = created->transportOptions();
        options.caFile = settings.caFile;
        options.connectTimeoutSeconds = settings.connectTimeoutSeconds;
        options.stallTimeoutSeconds = settings.stallTimeoutSeconds;
        options.callTimeoutSeconds = settings.callTimeoutSeconds;
        options.maxResponseBytes = std::size_t(settings.maxResponseMegabytes) << 20;
        proxy = created.get();
    }

    std::shared_ptr<verzaanvraagObj> port = proxy->as<verzaanvraagObj>();
    // The address is set only now that the port is bound; the proxy uses
    // whatever it holds when a call is made.
    if (viaWsdl) {
        proxy->setWSDLLocation(address);
        proxy->setService("verzaanvraagService");
        proxy->setPort("verzaanvraagObj");
    } else {
        proxy->setURL(address);
    }
    return port;
}
