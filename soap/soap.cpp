/*
 * Describes the address service to the SOAP registries and hands out proxies configured to call
 * it. RegisterAddressContract must run first: it enters the port, its stub and the operation
 * table. GetAddressPort then checks the hosts, makes or takes a proxy, casts it to the port and
 * sets its location and transport options. A call on the stub passes on an operation index and its
 * argument values, so the enum, the stub methods and the table must agree in order. The settings
 * store is the one piece of shared state here, and only the short form of GetAddressPort reads it.
 */
#include "soap/soap.h"

#include "soapclient/HostName.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Holds the process-wide settings in a function-local static, built at first use, so it works even
// when called during static initialisation. No lock guards later writes: set the settings before
// other threads read them.
TAddressServiceSettings& settingsStore() {
    static TAddressServiceSettings s;
    return s;
}

using Text = std::string;

// The stub's operation indexes; keep in sync with operationTable() and the
// method order of QuorviaPortType.
enum Op : std::size_t {
    // Numbering starts at 0 and follows the position in operationTable():
    // opAddressReeksPostcodeSearch is 3, and entry 3 of the table is addressReeksPostcodeSearch.
    // An operation inserted in one place must be inserted at the same position in the other.
    opLogin,
    opLogout,
    opAddressReeksPhraseSearch,
    opAddressReeksPostcodeSearch,
    opAddressReeksFullParameterSearch,
    opAddressReeksParameterSearch,
    opAddressPerceelPhraseSearch,
    opAddressPerceelFullParameterSearch,
    opAddressPerceelParameterSearch,
    opAddressProvinceListNeighborhoods,
    opAddressProvinceListDistricts,
    opAddressProvinceList,
    opAddressProvinceSearch,
    opAddressDistrictSearch,
    opAddressDistrictListCities,
    opAddressDistrictListNeighborhoods,
    opAddressCitySearch,
    opAddressCityListNeighborhoods,
    opAddressNeighborhoodName,
    opAddressNeighborhoodPhraseSearch,
    opAddressPhraseSearch,
    opAddressParameterSearch,
    opPerceelPhraseSearch,
    opPerceelParameterSearch,
    opAddressPostcodeSearch,
    opProvinceListDistricts,
    opProvinceList,
    opProvinceSearch,
    opDistrictSearch,
    opDistrictListCities,
    opCitySearch,
    opAddressProvinceListNeighorhoods,
    opAddressDistrictListNeighorhoods,
    opAddressCityListNeighorhoods,
    // Must stay last: its value, 34, is the number of operations, and operationTable() compares
    // its size with it.
    opCount
};

// Each method forwards its index and its arguments to the stub base, with the C++ result type as
// template argument. No parameter names are passed here, so the arguments must stand in the order
// of the operation's list in operationTable(). The aliases below name the result types once, and
// the table uses the same aliases, which keeps both sides on one type.
class QuorviaPortTypeStub final : public QuorviaPortType, public TInvokableStub {
public:
    using TInvokableStub::TInvokableStub;
    using R1 = std::unique_ptr<PCReeks>;
    using RPC = std::unique_ptr<PCReeksSearchPartsPagedResult>;
    using RPe = std::unique_ptr<PerceelSearchPartsPagedResult>;
    using RNb = std::unique_ptr<NeighborhoodPagedResult>;
    using RDi = std::unique_ptr<DistrictPagedResult>;
    using RPr = std::unique_ptr<ProvincePagedResult>;
    using RCi = std::unique_ptr<CityPagedResult>;
    using RNn = std::unique_ptr<NeighborhoodNamePagedResult>;

    Text login(const Text& username, const Text& password) override { return call<Text>(opLogin, username, password); }
    // The only operation without a result, hence callVoid here and a null result in its table
    // entry.
    void logout() override { callVoid(opLogout); }
    RPC addressReeksPhraseSearch(const Text& address, int32_t page) override { return call<RPC>(opAddressReeksPhraseSearch, address, page); }
    R1 addressReeksPostcodeSearch(const Text& address) override { return call<R1>(opAddressReeksPostcodeSearch, address); }
    // Ten arguments in the order of fullList(): nbcode, lettercombination and addresstype sit
    // between houseNoAddition and page. Most neighbours are strings, so swapping two of them would
    // still compile and send values under the wrong names.
    RPC addressReeksFullParameterSearch(const Text& province, const Text& district, const Text& city, const Text& street, int32_t houseNo, const Text& houseNoAddition, const Text& nbcode, const Text& lettercombination, const Text& addresstype, int32_t page) override { return call<RPC>(opAddressReeksFullParameterSearch, province, district, city, street, houseNo, houseNoAddition, nbcode, lettercombination, addresstype, page); }
    RPC addressReeksParameterSearch(const Text& province, const Text& district, const Text& city, const Text& street, int32_t houseNo, const Text& houseNoAddition, int32_t page) override { return call<RPC>(opAddressReeksParameterSearch, province, district, city, street, houseNo, houseNoAddition, page); }
    RPe addressPerceelPhraseSearch(const Text& address, int32_t page) override { return call<RPe>(opAddressPerceelPhraseSearch, address, page); }
    RPe addressPerceelFullParameterSearch(const Text& province, const Text& district, const Text& city, const Text& street, int32_t houseNo, const Text& houseNoAddition, const Text& nbcode, const Text& lettercombination, const Text& addresstype, int32_t page) override { return call<RPe>(opAddressPerceelFullParameterSearch, province, district, city, street, houseNo, houseNoAddition, nbcode, lettercombination, addresstype, page); }
    RPe addressPerceelParameterSearch(const Text& province, const Text& district, const Text& city, const Text& street, int32_t houseNo, const Text& houseNoAddition, int32_t page) override { return call<RPe>(opAddressPerceelParameterSearch, province, district, city, street, houseNo, houseNoAddition, page); }
    RNb addressProvinceListNeighborhoods(const Text& name, bool postbus, int32_t page) override { return call<RNb>(opAddressProvinceListNeighborhoods, name, postbus, page); }
    RDi addressProvinceListDistricts(const Text& name, int32_t page) override { return call<RDi>(opAddressProvinceListDistricts, name, page); }
    RPr addressProvinceList(int32_t page) override { return call<RPr>(opAddressProvinceList, page); }
    RPr addressProvinceSearch(const Text& name, int32_t page) override { return call<RPr>(opAddressProvinceSearch, name, page); }
    RDi addressDistrictSearch(const Text& name, int32_t page) override { return call<RDi>(opAddressDistrictSearch, name, page); }
    RCi addressDistrictListCities(const Text& name, int32_t page) override { return call<RCi>(opAddressDistrictListCities, name, page); }
    RNb addressDistrictListNeighborhoods(const Text& name, bool postbus, int32_t page) override { return call<RNb>(opAddressDistrictListNeighborhoods, name, postbus, page); }
    RCi addressCitySearch(const Text& name, int32_t page) override { return call<RCi>(opAddressCitySearch, name, page); }
    RNb addressCityListNeighborhoods(const Text& name, bool postbus, int32_t page) override { return call<RNb>(opAddressCityListNeighborhoods, name, postbus, page); }
    // Answers with plain text, as login does, so registration does not give its result the
    // external name "out".
    Text addressNeighborhoodName(const Text& nbcode) override { return call<Text>(opAddressNeighborhoodName, nbcode); }
    RNn addressNeighborhoodPhraseSearch(const Text& name, int32_t page) override { return call<RNn>(opAddressNeighborhoodPhraseSearch, name, page); }
    RPC addressPhraseSearch(const Text& address, int32_t page) override { return call<RPC>(opAddressPhraseSearch, address, page); }
    RPC addressParameterSearch(const Text& province, const Text& district, const Text& city, const Text& street, int32_t houseNo, const Text& houseNoAddition, int32_t page) override { return call<RPC>(opAddressParameterSearch, province, district, city, street, houseNo, houseNoAddition, page); }
    RPe perceelPhraseSearch(const Text& address, int32_t page) override { return call<RPe>(opPerceelPhraseSearch, address, page); }
    RPe perceelParameterSearch(const Text& province, const Text& district, const Text& city, const Text& street, int32_t houseNo, const Text& houseNoAddition, int32_t page) override { return call<RPe>(opPerceelParameterSearch, province, district, city, street, houseNo, houseNoAddition, page); }
    R1 addressPostcodeSearch(const Text& address) override { return call<R1>(opAddressPostcodeSearch, address); }
    RDi provinceListDistricts(const Text& name, int32_t page) override { return call<RDi>(opProvinceListDistricts, name, page); }
    RPr provinceList(int32_t page) override { return call<RPr>(opProvinceList, page); }
    RPr provinceSearch(const Text& name, int32_t page) override { return call<RPr>(opProvinceSearch, name, page); }
    RDi districtSearch(const Text& name, int32_t page) override { return call<RDi>(opDistrictSearch, name, page); }
    RCi districtListCities(const Text& name, int32_t page) override { return call<RCi>(opDistrictListCities, name, page); }
    RCi citySearch(const Text& name, int32_t page) override { return call<RCi>(opCitySearch, name, page); }
    // Method, index and table name all carry this spelling. Were only the table string changed to
    // the usual one, indexes 9 and 31 would bear the same operation name.
    RNb addressProvinceListNeighorhoods(const Text& name, bool postbus, int32_t page) override { return call<RNb>(opAddressProvinceListNeighorhoods, name, postbus, page); }
    RNb addressDistrictListNeighorhoods(const Text& name, bool postbus, int32_t page) override { return call<RNb>(opAddressDistrictListNeighorhoods, name, postbus, page); }
    RNb addressCityListNeighorhoods(const Text& name, bool postbus, int32_t page) override { return call<RNb>(opAddressCityListNeighorhoods, name, postbus, page); }
};

// Gives a pointer rather than a reference because a table entry needs a null for "no result". The
// table keeps just this pointer, so the descriptor has to outlive the registered port.
template <class R>
const TValueType* resultOf() {
    return &valueTypeOf<R>();
}

// Shared by the four ...ParameterSearch operations without "Full" in their name, so a change here
// alters all four. The seven entries follow the argument order of the stub methods.
std::vector<TParamInfo> shortList() {
    return {inParam<Text>("province"), inParam<Text>("district"), inParam<Text>("city"),
            inParam<Text>("street"),   inParam<int32_t>("houseNo"), inParam<Text>("houseNoAddition"),
            inParam<int32_t>("page")};
}

// The short list with three more entries before page, used by the two ...FullParameterSearch
// operations. Adding them after page would put them out of step with the stub's arguments.
std::vector<TParamInfo> fullList() {
    return {inParam<Text>("province"),     inParam<Text>("district"),          inParam<Text>("city"),
            inParam<Text>("street"),       inParam<int32_t>("houseNo"),         inParam<Text>("houseNoAddition"),
            inParam<Text>("nbcode"),       inParam<Text>("lettercombination"),  inParam<Text>("addresstype"),
            inParam<int32_t>("page")};
}

// Builds a two-entry list whose first name varies: phrase("address") gives address and page,
// phrase("name") gives name and page. The stub never mentions these names, so a wrong one here is
// not caught by the compiler.
std::vector<TParamInfo> phrase(const char* what) { return {inParam<Text>(what), inParam<int32_t>("page")}; }

// Serves all six neighbourhood listings, both spellings included; postbus comes between name and
// page, as in the stub methods.
std::vector<TParamInfo> neighbourhoodList() {
    return {inParam<Text>("name"), inParam<bool>("postbus"), inParam<int32_t>("page")};
}

// Builds a fresh table on each call; RegisterAddressContract stores the result in the port's
// entry.
std::vector<TOperationInfo> operationTable() {
    using S = QuorviaPortTypeStub;
    const TValueType* pcReeks = resultOf<S::R1>();
    const TValueType* pcPaged = resultOf<S::RPC>();
    const TValueType* perceelPaged = resultOf<S::RPe>();
    const TValueType* nbPaged = resultOf<S::RNb>();
    const TValueType* districtPaged = resultOf<S::RDi>();
    const TValueType* provincePaged = resultOf<S::RPr>();
    const TValueType* cityPaged = resultOf<S::RCi>();
    const TValueType* nbNamePaged = resultOf<S::RNn>();
    const TValueType* text = resultOf<Text>();

    // Each entry gives the operation name, its parameters in call order and its result descriptor.
    // An entry's position is its index in Op, so entries must not be sorted or regrouped on their
    // own.
    std::vector<TOperationInfo> ops = {
        {"login", {inParam<Text>("username"), inParam<Text>("password")}, text},
        {"logout", {}, nullptr},
        {"addressReeksPhraseSearch", phrase("address"), pcPaged},
        {"addressReeksPostcodeSearch", {inParam<Text>("address")}, pcReeks},
        {"addressReeksFullParameterSearch", fullList(), pcPaged},
        {"addressReeksParameterSearch", shortList(), pcPaged},
        {"addressPerceelPhraseSearch", phrase("address"), perceelPaged},
        {"addressPerceelFullParameterSearch", fullList(), perceelPaged},
        {"addressPerceelParameterSearch", shortList(), perceelPaged},
        {"addressProvinceListNeighborhoods", neighbourhoodList(), nbPaged},
        {"addressProvinceListDistricts", phrase("name"), districtPaged},
        {"addressProvinceList", {inParam<int32_t>("page")}, provincePaged},
        {"addressProvinceSearch", phrase("name"), provincePaged},
        {"addressDistrictSearch", phrase("name"), districtPaged},
        {"addressDistrictListCities", phrase("name"), cityPaged},
        {"addressDistrictListNeighborhoods", neighbourhoodList(), nbPaged},
        {"addressCitySearch", phrase("name"), cityPaged},
        {"addressCityListNeighborhoods", neighbourhoodList(), nbPaged},
        {"addressNeighborhoodName", {inParam<Text>("nbcode")}, text},
        {"addressNeighborhoodPhraseSearch", phrase("name"), nbNamePaged},
        {"addressPhraseSearch", phrase("address"), pcPaged},
        {"addressParameterSearch", shortList(), pcPaged},
        {"perceelPhraseSearch", phrase("address"), perceelPaged},
        {"perceelParameterSearch", shortList(), perceelPaged},
        {"addressPostcodeSearch", {inParam<Text>("address")}, pcReeks},
        {"provinceListDistricts", phrase("name"), districtPaged},
        {"provinceList", {inParam<int32_t>("page")}, provincePaged},
        {"provinceSearch", phrase("name"), provincePaged},
        {"districtSearch", phrase("name"), districtPaged},
        {"districtListCities", phrase("name"), cityPaged},
        {"citySearch", phrase("name"), cityPaged},
        {"addressProvinceListNeighorhoods", neighbourhoodList(), nbPaged},
        {"addressDistrictListNeighorhoods", neighbourhoodList(), nbPaged},
        {"addressCityListNeighorhoods", neighbourhoodList(), nbPaged},
    };
    // Finds an entry added or dropped on one side only, and does so at registration, before a call
    // can use a shifted index. Two swapped entries still total 34 and pass, so their order has to
    // be checked by eye.
    if (ops.size() != opCount) throw std::logic_error("address operation table and stub disagree");
    return ops;
}

// A literal IPv6 address needs brackets inside a URL.
std::string urlHost(const std::string& host) {
    // A colon is taken as the mark of an IPv6 address: ab::1 becomes [ab::1], while [ab::1] and a
    // plain name come back unchanged. A host must therefore not carry its own port; servicePort
    // holds that. An empty host has no colon, so front() is not reached for it.
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

// Rejects an empty host with an error that names the key and, when known, the settings source; a
// non-empty one goes on to CheckHostSetting. The key is passed in because the service host and the
// namespace host share this check.
void requireHost(const char* key, const std::string& host, const TAddressServiceSettings& settings) {
    if (host.empty()) {
        std::string message = std::string("No address service configured: the setting ") + key + " is missing";
        message += settings.source.empty() ? " in the settings file" : " in " + settings.source;
        throw ESettingsError(message);
    }
    CheckHostSetting(key, host, settings.source);
}

const std::string& requireServiceHost(const TAddressServiceSettings& settings) {
    requireHost("AddressServiceHost", settings.serviceHost, settings);
    return settings.serviceHost;
}

// Reached only when the caller gives no location, so a missing AddressServiceHost does not matter
// to callers that bring their own.
std::string defaultLocation(const TAddressServiceSettings& settings, bool viaWsdl) {
    // The check sees the host as it was configured; brackets are added only afterwards.
    const std::string host = urlHost(requireServiceHost(settings));
    const std::string port = std::to_string(settings.servicePort);
    // The description is served by the same server as the endpoint; its URL
    // names the port only when that is not the https default.
    if (viaWsdl) return "https://" + host + (settings.servicePort == 443 ? "" : ":" + port) + "/address/soap?wsdl";
    // The endpoint names its port even when it is the default. With 443 the endpoint has ":443"
    // and the description URL has no port; with 8443 both have ":8443".
    return "https://" + host + ":" + port + "/address/soap.php";
}

}  // namespace

// Replaces the whole record rather than merging: a field left unset falls back to its default.
// Transport options already copied into a proxy do not change.
void SetAddressServiceSettings(TAddressServiceSettings settings) { settingsStore() = std::move(settings); }
// Returns a reference to the live store, so a later SetAddressServiceSettings shows through it.
// Copy the record if a stable snapshot is needed.
const TAddressServiceSettings& AddressServiceSettings() { return settingsStore(); }

// Port, headers and record types all get the same namespace string, which is computed once. The
// hosts are not passed through requireHost here; GetAddressPort does that when a port is
// requested.
void RegisterAddressContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                             const TAddressServiceSettings& settings) {
    const std::string ns = AddressNamespace(settings.namespaceHost);
    // The same key ties the SOAP action, the external parameter names and the headers to the port
    // registered below.
    const std::type_index port = typeid(QuorviaPortType);

    TPortInfo& info =
        inv.registerInterface<QuorviaPortType, QuorviaPortTypeStub>(QuorviaPortType::IID, ns, "UTF-8", {}, "QuorviaPortType");
    // Must precede the loop further down, which walks this table to find the record results. That
    // loop tests for a null result first because logout has none.
    info.operations = operationTable();

    // Uses urlHost as the endpoint does, so an IPv6 host is bracketed here too. The action
    // contains no port, whatever servicePort says.
    inv.registerDefaultSOAPAction(port, "http://" + urlHost(settings.serviceHost) + "/address/soap.php/%operationName%");

    // Every operation that answers with a record calls its result "out".
    for (const TOperationInfo& op : info.operations)
        if (op.result && op.result->kind == TValueKind::Record) inv.registerExternalParamName(port, op.name, "out_", "out");

    inv.registerHeaderClass<HeaderLogin>(port, "HeaderLogin", ns, false);
    inv.registerHeaderClass<HeaderAuthenticate>(port, "HeaderAuthenticate", ns, false);

    RegisterAddressTypes(types, ns);
}

// Reads the stored settings at each call. Until someone sets them both hosts are empty, and
// passing a location is not enough: the namespace host is still required and its absence throws.
std::shared_ptr<QuorviaPortType> GetAddressPort(bool viaWsdl, const std::string& location, THTTPRIO* proxy) {
    return GetAddressPort(AddressServiceSettings(), InvRegistry(), RemTypeRegistry(), viaWsdl, location, proxy);
}

std::shared_ptr<QuorviaPortType> GetAddressPort(const TAddressServiceSettings& settings,
                                                const TInvokableClassRegistry& inv,
                                                const TRemotableTypeRegistry& types, bool viaWsdl,
                                                const std::string& location, THTTPRIO* proxy) {
    // Location and hosts are settled before a proxy is made or touched, so a settings error leaves
    // the caller's proxy unchanged.
    const std::string where = location.empty() ? defaultLocation(settings, viaWsdl) : location;
    // Every request travels in the namespace this host names.
    requireHost("AddressNamespaceHost", settings.namespaceHost, settings);

    // A proxy made here has no other owner: should anything below fail, this
    // reference is the last one and frees it.
    std::shared_ptr<THTTPRIO> made;
    // After this block proxy is valid in both cases and the rest runs the same way. It is only a
    // plain pointer; made holds the ownership of a new proxy until the function returns.
    if (!proxy) {
        made = THTTPRIO::create(inv, types);
        proxy = made.get();
    }

    // The cast comes first, so a caller's proxy that cannot serve the port is
    // left exactly as it was.
    std::shared_ptr<QuorviaPortType> port = proxy->as<QuorviaPortType>();
    if (!port) throw EInterfaceNotSupported();

    if (viaWsdl) {
        // Setting the location clears service and port: this order is fixed.
        proxy->setWSDLLocation(where);
        // These names select the entry in the service description and must match the ones it
        // declares.
        proxy->setService("Quorvia");
        proxy->setPort("QuorviaPort");
    } else {
        proxy->setURL(where);
    }

    // Only what the settings name: a caller's own choices stay otherwise.
    THTTPTransportOptions& options = proxy->transportOptions();
    // An empty path leaves the proxy's current CA file in place. On a reused proxy, that includes
    // one set by an earlier call.
    if (!settings.caFile.empty()) options.caFile = settings.caFile;
    // Zero and negative values mean "not set" for this and the limits below, so these settings
    // cannot switch off a limit the proxy already has.
    if (settings.connectTimeoutSeconds > 0) options.connectTimeoutSeconds = settings.connectTimeoutSeconds;
    if (settings.stallTimeoutSeconds > 0) options.stallTimeoutSeconds = settings.stallTimeoutSeconds;
    if (settings.callTimeoutSeconds > 0) options.callTimeoutSeconds = settings.callTimeoutSeconds;
    // Shifting by 20 turns megabytes into bytes: 8 becomes 8388608. The conversion comes before
    // the shift because 2048 megabytes is already 2147483648 bytes, one more than a 32-bit int can
    // hold.
    if (settings.maxResponseMegabytes > 0) options.maxResponseBytes = std::size_t(settings.maxResponseMegabytes) << 20;
    return port;
}
