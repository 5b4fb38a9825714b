#pragma once
// The ports a program can call: for each port interface its identity, its
// namespace and SOAP action, its header record types and its operation table.
// Filled once at start-up by each contract's registration function.

#include "soapclient/TRemotable.h"

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vindral {

class IInvokable;
class THTTPRIO;

enum class ParamDirection { In, Out };

struct ParamInfo {
    std::string name;  // declared name
    ParamDirection direction;
    const ValueType* type;
};

struct OperationInfo {
    std::string name;                   // the operation's name, which is also its wire name
    std::vector<ParamInfo> params;      // in declaration order
    const ValueType* result = nullptr;  // nullptr: the operation returns nothing
};

// Shorthands for building operation tables.
template <class T>
ParamInfo inParam(std::string name) {
    return {std::move(name), ParamDirection::In, &valueTypeOf<T>()};
}
template <class T>
ParamInfo outParam(std::string name) {
    return {std::move(name), ParamDirection::Out, &valueTypeOf<T>()};
}

struct HeaderInfo {
    std::type_index type;  // a TSOAPHeader class
    std::string name;      // element name
    std::string ns;
    bool required = false;
};

struct PortInfo {
    std::type_index intf;  // the port's abstract class
    std::string iid;       // interface identifier, e.g. "{85571D74-...}"
    std::string ns;        // namespace of each request's operation element
    std::string wsdlEncoding;
    std::string documentation;
    std::string externalName;
    bool hasDefaultSOAPAction = false;
    std::string defaultSOAPAction{};          // may hold "%operationName%"
    std::vector<OperationInfo> operations{};  // fixed order; stubs call by index
    struct ExternalParamName {
        std::string operation, internal, external;
    };
    std::vector<ExternalParamName> externalParamNames{};  // in registration order
    std::vector<HeaderInfo> headers{};                    // in registration order
    // Makes the stub that implements the port over a proxy.
    std::shared_ptr<IInvokable> (*makeStub)(std::shared_ptr<THTTPRIO> rio) = nullptr;

    // The name a parameter travels under: its external name when one is
    // registered for the operation, else its declared name.
    const std::string& wireParamName(const OperationInfo& op, const ParamInfo& p) const;
    const OperationInfo* findOperation(const std::string& name) const;
    // The header record type registered under name/headerNs, or nullptr.
    const HeaderInfo* findHeader(std::string_view name, std::string_view headerNs) const;
    const HeaderInfo* findHeader(std::type_index type) const;
};

// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class TInvokableClassRegistry {
public:
    TInvokableClassRegistry() = default;
    TInvokableClassRegistry(const TInvokableClassRegistry&) = delete;
    TInvokableClassRegistry& operator=(const TInvokableClassRegistry&) = delete;

    // Registers port interface Port, implemented over a proxy by Stub (which
    // has a constructor taking std::shared_ptr<THTTPRIO>). Returns the entry so
    // the caller can add its operation table.
    template <class Port, class Stub>
    PortInfo& registerInterface(std::string iid, std::string ns, std::string wsdlEncoding,
                                std::string documentation = {}, std::string externalName = {}) {
        PortInfo info{
            typeid(Port),           std::move(iid), std::move(ns), std::move(wsdlEncoding), std::move(documentation),
            std::move(externalName)};
        info.makeStub = [](std::shared_ptr<THTTPRIO> rio) -> std::shared_ptr<IInvokable> {
            return std::make_shared<Stub>(std::move(rio));
        };
        return add(std::move(info));
    }

    void registerDefaultSOAPAction(std::type_index port, std::string action);
    void registerExternalParamName(std::type_index port, std::string operation, std::string internal,
                                   std::string external);
    template <class H>
    void registerHeaderClass(std::type_index port, std::string name, std::string ns, bool required = false) {
        static_assert(std::is_base_of_v<TSOAPHeader, H>);
        knownPort(port).headers.push_back({typeid(H), std::move(name), std::move(ns), required});
    }

    // nullptr when the port is not registered.
    const PortInfo* find(std::type_index port) const;
    const std::vector<std::unique_ptr<PortInfo>>& entries() const { return entries_; }

private:
    PortInfo& add(PortInfo info);
    PortInfo& knownPort(std::type_index port);  // throws std::logic_error when unknown

    std::vector<std::unique_ptr<PortInfo>> entries_;
    std::unordered_map<std::type_index, PortInfo*> byType_;
};

// The process-wide registry that the programs register into at start-up.
TInvokableClassRegistry& invRegistry();

}  // namespace vindral
