#pragma once
// The address service contract: its records (AddressRecords.h), its port
// QuorviaPortType, the factory GetAddressPort and the start-up registration.

#include "soap/AddressRecords.h"
#include "soapclient/IInvokable.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <cstdint>
#include <memory>
#include <string>

// Where the address service lives. Filled once at start-up from the program's
// settings; hosts have no built-in value.
struct TAddressServiceSettings {
    std::string serviceHost;    // AddressServiceHost
    std::string namespaceHost;  // AddressNamespaceHost
    int servicePort = 443;      // AddressServicePort: the port the endpoint names
    std::string caFile;         // CACertificates: extra trust anchors, may be empty
    std::string source;         // where the settings came from, for error messages
    long connectTimeoutSeconds = 30;  // ConnectTimeoutSeconds
    long stallTimeoutSeconds = 60;    // StallTimeoutSeconds
    long callTimeoutSeconds = 300;    // CallTimeoutSeconds
    long maxResponseMegabytes = 100;  // MaxResponseMegabytes
};

void SetAddressServiceSettings(TAddressServiceSettings settings);
const TAddressServiceSettings& AddressServiceSettings();

// The address service's port. Every method is one blocking remote call; a
// returned record belongs to the caller. Failures are the call exceptions of
// soapclient/Exceptions.h (a fault of the service: ERemotableException).
// Keep the method order: it is the operation order the stub indexes.
class QuorviaPortType : public IInvokable {
public:
    static constexpr const char* IID = "{85571D74-2D56-6A79-81AE-B18A49E4EAEE}";

    // Opens a session; returns its id, which travels as HeaderAuthenticate.reactid.
    virtual std::string login(const std::string& username, const std::string& password) = 0;
    virtual void logout() = 0;
    virtual std::unique_ptr<PCReeksSearchPartsPagedResult> addressReeksPhraseSearch(const std::string& address,
                                                                                    int32_t page) = 0;
    // address: the postcode immediately followed by the house number.
    virtual std::unique_ptr<PCReeks> addressReeksPostcodeSearch(const std::string& address) = 0;
    virtual std::unique_ptr<PCReeksSearchPartsPagedResult> addressReeksFullParameterSearch(
        const std::string& province, const std::string& district, const std::string& city,
        const std::string& street, int32_t houseNo, const std::string& houseNoAddition, const std::string& nbcode,
        const std::string& lettercombination, const std::string& addresstype, int32_t page) = 0;
    virtual std::unique_ptr<PCReeksSearchPartsPagedResult> addressReeksParameterSearch(
        const std::string& province, const std::string& district, const std::string& city,
        const std::string& street, int32_t houseNo, const std::string& houseNoAddition, int32_t page) = 0;
    virtual std::unique_ptr<PerceelSearchPartsPagedResult> addressPerceelPhraseSearch(const std::string& address,
                                                                                      int32_t page) = 0;
    virtual std::unique_ptr<PerceelSearchPartsPagedResult> addressPerceelFullParameterSearch(
        const std::string& province, const std::string& district, const std::string& city,
        const std::string& street, int32_t houseNo, const std::string& houseNoAddition, const std::string& nbcode,
        const std::string& lettercombination, const std::string& addresstype, int32_t page) = 0;
    virtual std::unique_ptr<PerceelSearchPartsPagedResult> addressPerceelParameterSearch(
        const std::string& province, const std::string& district, const std::string& city,
        const std::string& street, int32_t houseNo, const std::string& houseNoAddition, int32_t page) = 0;
    virtual std::unique_ptr<NeighborhoodPagedResult> addressProvinceListNeighborhoods(const std::string& name,
                                                                                      bool postbus, int32_t page) = 0;
    virtual std::unique_ptr<DistrictPagedResult> addressProvinceListDistricts(const std::string& name,
                                                                              int32_t page) = 0;
    virtual std::unique_ptr<ProvincePagedResult> addressProvinceList(int32_t page) = 0;
    virtual std::unique_ptr<ProvincePagedResult> addressProvinceSearch(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<DistrictPagedResult> addressDistrictSearch(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<CityPagedResult> addressDistrictListCities(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<NeighborhoodPagedResult> addressDistrictListNeighborhoods(const std::string& name,
                                                                                      bool postbus, int32_t page) = 0;
    virtual std::unique_ptr<CityPagedResult> addressCitySearch(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<NeighborhoodPagedResult> addressCityListNeighborhoods(const std::string& name,
                                                                                  bool postbus, int32_t page) = 0;
    virtual std::string addressNeighborhoodName(const std::string& nbcode) = 0;
    virtual std::unique_ptr<NeighborhoodNamePagedResult> addressNeighborhoodPhraseSearch(const std::string& name,
                                                                                         int32_t page) = 0;
    virtual std::unique_ptr<PCReeksSearchPartsPagedResult> addressPhraseSearch(const std::string& address,
                                                                               int32_t page) = 0;
    virtual std::unique_ptr<PCReeksSearchPartsPagedResult> addressParameterSearch(
        const std::string& province, const std::string& district, const std::string& city,
        const std::string& street, int32_t houseNo, const std::string& houseNoAddition, int32_t page) = 0;
    virtual std::unique_ptr<PerceelSearchPartsPagedResult> perceelPhraseSearch(const std::string& address,
                                                                               int32_t page) = 0;
    virtual std::unique_ptr<PerceelSearchPartsPagedResult> perceelParameterSearch(
        const std::string& province, const std::string& district, const std::string& city,
        const std::string& street, int32_t houseNo, const std::string& houseNoAddition, int32_t page) = 0;
    virtual std::unique_ptr<PCReeks> addressPostcodeSearch(const std::string& address) = 0;
    virtual std::unique_ptr<DistrictPagedResult> provinceListDistricts(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<ProvincePagedResult> provinceList(int32_t page) = 0;
    virtual std::unique_ptr<ProvincePagedResult> provinceSearch(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<DistrictPagedResult> districtSearch(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<CityPagedResult> districtListCities(const std::string& name, int32_t page) = 0;
    virtual std::unique_ptr<CityPagedResult> citySearch(const std::string& name, int32_t page) = 0;
    // The service's own spelling, without the b: distinct operations beside
    // the three ...ListNeighborhoods above.
    virtual std::unique_ptr<NeighborhoodPagedResult> addressProvinceListNeighorhoods(const std::string& name,
                                                                                     bool postbus, int32_t page) = 0;
    virtual std::unique_ptr<NeighborhoodPagedResult> addressDistrictListNeighorhoods(const std::string& name,
                                                                                     bool postbus, int32_t page) = 0;
    virtual std::unique_ptr<NeighborhoodPagedResult> addressCityListNeighorhoods(const std::string& name,
                                                                                 bool postbus, int32_t page) = 0;
};

// Registers, in this order: the port (address namespace, WSDL encoding
// "UTF-8", external name "QuorviaPortType") with its operation table, the
// default SOAP action on settings.serviceHost, the external name "out" of each
// record-returning operation's "out_", the header records HeaderLogin and
// HeaderAuthenticate, then the address types. Run once before any window.
void RegisterAddressContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                             const TAddressServiceSettings& settings);

// The address port over a proxy.
//   viaWsdl false: requests go to location, by default
//     "https://<AddressServiceHost>:<AddressServicePort>/address/soap.php";
//   viaWsdl true: the proxy reads the service description at location (by
//     default "https://<AddressServiceHost>/address/soap?wsdl") at its first
//     call and takes service "Quorvia", port "QuorviaPort" from it.
// A non-empty location is used unchanged. proxy null: a new proxy without
// owner, freed with the last reference to the port; else the caller's proxy
// is configured and returned as the port (the caller keeps owning it).
// Throws EInterfaceNotSupported when the proxy cannot serve the port (a
// caller's proxy is then left as it was), ESettingsError naming the key and the
// settings file when a default location is needed and AddressServiceHost is
// empty, ESOAPHTTPException for an endpoint that is not http(s).
std::shared_ptr<QuorviaPortType> GetAddressPort(bool viaWsdl = false, const std::string& location = {},
                                                THTTPRIO* proxy = nullptr);

// The same against the given settings and registries (a new proxy is made
// over these registries).
std::shared_ptr<QuorviaPortType> GetAddressPort(const TAddressServiceSettings& settings,
                                                const TInvokableClassRegistry& inv,
                                                const TRemotableTypeRegistry& types, bool viaWsdl = false,
                                                const std::string& location = {}, THTTPRIO* proxy = nullptr);
