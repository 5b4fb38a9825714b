#pragma once
// The address service contract: its records (AddressRecords.h), its port
// QuorviaPortType, the factory GetAddressPort and the start-up registration.

#include "soap/AddressRecords.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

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
};

void SetAddressServiceSettings(TAddressServiceSettings settings);
const TAddressServiceSettings& AddressServiceSettings();

// Registers the port, its SOAP action, external names and headers, then the
// address types, into the given registries. Run once before any window.
void RegisterAddressContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                             const TAddressServiceSettings& settings);
