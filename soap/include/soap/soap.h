#pragma once
// The address service contract: its records (AddressRecords.h), its port
// QuorviaPortType, the factory GetAddressPort and the start-up registration.

#include "soap/AddressRecords.h"
#include "soapclient/IInvokable.h"
#include "soapclient/OperationList.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"
#include "soapclient/TransportSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vindral {

// Where the address service lives, as a program's settings say; hosts have
// no built-in value. The transport's part (CA file, time-outs, response
// limit) is the base.
struct AddressServiceSettings : TransportSettings {
    std::string source;         // where the settings came from, for error messages
    std::string serviceHost;    // AddressServiceHost
    std::string namespaceHost;  // AddressNamespaceHost
    int servicePort = 443;      // AddressServicePort: the port the endpoint names
};

class QuorviaPortType;

// What the contract's own form of GetAddressPort (no settings named) does.
// A program sets it once, in main(), from its context, so that the form
// reads the settings and makes its proxy as the program's clicks do; unset,
// the form goes by empty settings over the process-wide registries.
using AddressPortSource =
    std::function<std::shared_ptr<QuorviaPortType>(bool viaWsdl, const std::string& location, THTTPRIO* proxy)>;
void setAddressPortSource(AddressPortSource source);

// The address service's operations, in the order of its operation table
// (the list's form: soapclient/OperationList.h). Every one is a blocking
// remote call; a returned record belongs to the caller. Failures are the call
// exceptions of soapclient/Exceptions.h (a fault of the service:
// ERemotableException).
// Dictated by the service contract, down to the port class below.
// NOLINTBEGIN(readability-identifier-naming)
// clang-format off
#define QUORVIA_OPERATIONS(OP)                                                                                   \
    /* Opens a session; returns its id, which travels as HeaderAuthenticate.reactid. */                          \
    OP(login, std::string, (In, std::string, username), (In, std::string, password))                             \
    OP(logout, void)                                                                                             \
    OP(addressReeksPhraseSearch, std::unique_ptr<PCReeksSearchPartsPagedResult>,                                 \
        (In, std::string, address), (In, int32_t, page))                                                         \
    /* address: the postcode immediately followed by the house number. */                                        \
    OP(addressReeksPostcodeSearch, std::unique_ptr<PCReeks>, (In, std::string, address))                         \
    OP(addressReeksFullParameterSearch, std::unique_ptr<PCReeksSearchPartsPagedResult>,                          \
        (In, std::string, province), (In, std::string, district), (In, std::string, city),                       \
        (In, std::string, street), (In, int32_t, houseNo), (In, std::string, houseNoAddition),                   \
        (In, std::string, nbcode), (In, std::string, lettercombination), (In, std::string, addresstype),         \
        (In, int32_t, page))                                                                                     \
    OP(addressReeksParameterSearch, std::unique_ptr<PCReeksSearchPartsPagedResult>,                              \
        (In, std::string, province), (In, std::string, district), (In, std::string, city),                       \
        (In, std::string, street), (In, int32_t, houseNo), (In, std::string, houseNoAddition),                   \
        (In, int32_t, page))                                                                                     \
    OP(addressPerceelPhraseSearch, std::unique_ptr<PerceelSearchPartsPagedResult>,                               \
        (In, std::string, address), (In, int32_t, page))                                                         \
    OP(addressPerceelFullParameterSearch, std::unique_ptr<PerceelSearchPartsPagedResult>,                        \
        (In, std::string, province), (In, std::string, district), (In, std::string, city),                       \
        (In, std::string, street), (In, int32_t, houseNo), (In, std::string, houseNoAddition),                   \
        (In, std::string, nbcode), (In, std::string, lettercombination), (In, std::string, addresstype),         \
        (In, int32_t, page))                                                                                     \
    OP(addressPerceelParameterSearch, std::unique_ptr<PerceelSearchPartsPagedResult>,                            \
        (In, std::string, province), (In, std::string, district), (In, std::string, city),                       \
        (In, std::string, street), (In, int32_t, houseNo), (In, std::string, houseNoAddition),                   \
        (In, int32_t, page))                                                                                     \
    OP(addressProvinceListNeighborhoods, std::unique_ptr<NeighborhoodPagedResult>,                               \
        (In, std::string, name), (In, bool, postbus), (In, int32_t, page))                                       \
    OP(addressProvinceListDistricts, std::unique_ptr<DistrictPagedResult>,                                       \
        (In, std::string, name), (In, int32_t, page))                                                            \
    OP(addressProvinceList, std::unique_ptr<ProvincePagedResult>, (In, int32_t, page))                           \
    OP(addressProvinceSearch, std::unique_ptr<ProvincePagedResult>,                                              \
        (In, std::string, name), (In, int32_t, page))                                                            \
    OP(addressDistrictSearch, std::unique_ptr<DistrictPagedResult>,                                              \
        (In, std::string, name), (In, int32_t, page))                                                            \
    OP(addressDistrictListCities, std::unique_ptr<CityPagedResult>,                                              \
        (In, std::string, name), (In, int32_t, page))                                                            \
    OP(addressDistrictListNeighborhoods, std::unique_ptr<NeighborhoodPagedResult>,                               \
        (In, std::string, name), (In, bool, postbus), (In, int32_t, page))                                       \
    OP(addressCitySearch, std::unique_ptr<CityPagedResult>, (In, std::string, name), (In, int32_t, page))        \
    OP(addressCityListNeighborhoods, std::unique_ptr<NeighborhoodPagedResult>,                                   \
        (In, std::string, name), (In, bool, postbus), (In, int32_t, page))                                       \
    OP(addressNeighborhoodName, std::string, (In, std::string, nbcode))                                          \
    OP(addressNeighborhoodPhraseSearch, std::unique_ptr<NeighborhoodNamePagedResult>,                            \
        (In, std::string, name), (In, int32_t, page))                                                            \
    OP(addressPhraseSearch, std::unique_ptr<PCReeksSearchPartsPagedResult>,                                      \
        (In, std::string, address), (In, int32_t, page))                                                         \
    OP(addressParameterSearch, std::unique_ptr<PCReeksSearchPartsPagedResult>,                                   \
        (In, std::string, province), (In, std::string, district), (In, std::string, city),                       \
        (In, std::string, street), (In, int32_t, houseNo), (In, std::string, houseNoAddition),                   \
        (In, int32_t, page))                                                                                     \
    OP(perceelPhraseSearch, std::unique_ptr<PerceelSearchPartsPagedResult>,                                      \
        (In, std::string, address), (In, int32_t, page))                                                         \
    OP(perceelParameterSearch, std::unique_ptr<PerceelSearchPartsPagedResult>,                                   \
        (In, std::string, province), (In, std::string, district), (In, std::string, city),                       \
        (In, std::string, street), (In, int32_t, houseNo), (In, std::string, houseNoAddition),                   \
        (In, int32_t, page))                                                                                     \
    OP(addressPostcodeSearch, std::unique_ptr<PCReeks>, (In, std::string, address))                              \
    OP(provinceListDistricts, std::unique_ptr<DistrictPagedResult>,                                              \
        (In, std::string, name), (In, int32_t, page))                                                            \
    OP(provinceList, std::unique_ptr<ProvincePagedResult>, (In, int32_t, page))                                  \
    OP(provinceSearch, std::unique_ptr<ProvincePagedResult>, (In, std::string, name), (In, int32_t, page))       \
    OP(districtSearch, std::unique_ptr<DistrictPagedResult>, (In, std::string, name), (In, int32_t, page))       \
    OP(districtListCities, std::unique_ptr<CityPagedResult>, (In, std::string, name), (In, int32_t, page))       \
    OP(citySearch, std::unique_ptr<CityPagedResult>, (In, std::string, name), (In, int32_t, page))               \
    /* The service's own spelling, without the b: distinct operations beside the three ...ListNeighborhoods      \
      above. */                                                                                                  \
    OP(addressProvinceListNeighorhoods, std::unique_ptr<NeighborhoodPagedResult>,                                \
        (In, std::string, name), (In, bool, postbus), (In, int32_t, page))                                       \
    OP(addressDistrictListNeighorhoods, std::unique_ptr<NeighborhoodPagedResult>,                                \
        (In, std::string, name), (In, bool, postbus), (In, int32_t, page))                                       \
    OP(addressCityListNeighorhoods, std::unique_ptr<NeighborhoodPagedResult>,                                    \
        (In, std::string, name), (In, bool, postbus), (In, int32_t, page))
// clang-format on

// The address service's port.
class QuorviaPortType : public IInvokable {
public:
    static constexpr const char* IID = "{85571D74-2D56-6A79-81AE-B18A49E4EAEE}";

    QUORVIA_OPERATIONS(PORT_PURE_METHOD)
};
// NOLINTEND(readability-identifier-naming)

// Registers, in this order: the port (address namespace, WSDL encoding
// "UTF-8", external name "QuorviaPortType") with its operation table, the
// default SOAP action on settings.serviceHost, the external name "out" of each
// record-returning operation's "out_", the header records HeaderLogin and
// HeaderAuthenticate, then the address types. Of the settings it reads the
// namespace and service hosts only, which is what AddressContract keeps a
// registration by. Run once before any window for the process-wide
// registries; Vindral's clicks keep theirs in the program's context.
void registerAddressContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                             const AddressServiceSettings& settings);

// The address port over a proxy.
//   viaWsdl false: requests go to location, by default
//     "https://<AddressServiceHost>:<AddressServicePort>/address/soap.php";
//   viaWsdl true: the proxy reads the service description at location (by
//     default "https://<AddressServiceHost>/address/soap?wsdl") at its first
//     call and takes service "Quorvia", port "QuorviaPort" from it.
// A non-empty location is used unchanged. proxy null: a new proxy without
// owner, freed with the last reference to the port, which takes the CA file,
// time-outs and response limit of the settings; else the caller's proxy is
// configured (its transport options stay its own: factoryProxy) and
// returned as the port (the caller keeps owning it).
// Throws InterfaceNotSupported when the proxy cannot serve the port (a
// caller's proxy is then left as it was), SettingsError naming the key and the
// settings file when a default location is needed and AddressServiceHost is
// empty, ESOAPHTTPException for an endpoint that is not http(s).
// The form without settings: setAddressPortSource's, else empty settings
// and the process-wide registries.
// Dictated by the windows' code.
// NOLINTBEGIN(readability-identifier-naming)
std::shared_ptr<QuorviaPortType> GetAddressPort(bool viaWsdl = false, const std::string& location = {},
                                                THTTPRIO* proxy = nullptr);

// The same against the given settings and registries (a new proxy is made
// over these registries).
std::shared_ptr<QuorviaPortType> GetAddressPort(const AddressServiceSettings& settings,
                                                const TInvokableClassRegistry& inv, const TRemotableTypeRegistry& types,
                                                bool viaWsdl = false, const std::string& location = {},
                                                THTTPRIO* proxy = nullptr);
// NOLINTEND(readability-identifier-naming)

}  // namespace vindral
