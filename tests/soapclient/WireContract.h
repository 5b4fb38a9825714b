#pragma once
// A small port and its records, registered into fresh registries by the wire
// and transport tests. It covers what the real contracts use (header records,
// nested records, arrays of records and of scalars, external parameter names,
// output parameters) in as few types as possible.

#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"
#include "support/SOAPEnvelope.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vindral {

// The fixed frame of every request the writer produces.
inline const std::string kEnvelope =
    SOAPEnvelope{.declaration = "<?xml version=\"1.0\"?>", .lineAfterDeclaration = true}.open();
inline const std::string kHeader =
    R"(<SOAP-ENV:Header SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")";
inline const std::string kBody = R"(<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")";
inline const std::string kEnd(SOAPEnvelope::kClose);

inline const std::string kWirePortNs = "urn:wt:port";
inline const std::string kWireOtherNs = "urn:wt:other";

// Listed as the port's header "Auth" in kWirePortNs.
class Auth : public TSOAPHeader {
public:
    std::string token;
    std::span<const FieldInfo> fields() const override;
};

// Not listed by the port; registered as a type in kWireOtherNs only.
class Trace : public TSOAPHeader {
public:
    int32_t hop = 0;
    std::span<const FieldInfo> fields() const override;
};

class Inner : public TRemotable {
public:
    int32_t code = 0;
    std::string label;
    std::span<const FieldInfo> fields() const override;
};
using InnerArray = std::vector<std::unique_ptr<Inner>>;

class Outer : public TRemotable {
public:
    std::string name;
    std::unique_ptr<TXSDecimal> amount;
    std::unique_ptr<Inner> inner;
    InnerArray rows;
    std::vector<std::string> tags;
    std::span<const FieldInfo> fields() const override;
};

// A record of the second namespace.
class Other : public TRemotable {
public:
    std::string x;
    std::span<const FieldInfo> fields() const override;
};
using OtherArray = std::vector<std::unique_ptr<Other>>;

// Registered nowhere.
class Stray : public TRemotable {
public:
    std::span<const FieldInfo> fields() const override { return {}; }
};

class WirePort : public IInvokable {
public:
    // "text" travels as "tekst"; code is an output parameter.
    virtual std::string echo(const std::string& text, int32_t number, bool flag,
                             const std::unique_ptr<TXSDecimal>& amount, int32_t& code) = 0;
    virtual void store(const std::unique_ptr<Outer>& first, const std::unique_ptr<Outer>& second) = 0;
    virtual void list(const OtherArray& others, const std::vector<std::string>& names,
                      const std::vector<int32_t>& numbers) = 0;
    virtual void ping() = 0;
};

enum WireOp : std::size_t { OpEcho, OpStore, OpList, OpPing };

// Registers WirePort and its types. action: the port's default SOAP action,
// none when nullopt.
void registerWireContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                          std::optional<std::string> action = std::nullopt);

}  // namespace vindral
