/*
 * Stores the descriptions of port interfaces and answers lookups by interface type, operation
 * name, header and parameter. add must come first for a port: the two register functions amend its
 * existing entry and throw std::logic_error if there is none. Lookups that find nothing return
 * null, except wireParamName, which falls back to the parameter's own name.
 */
#include "soapclient/TInvokableClassRegistry.h"

#include <stdexcept>

namespace vindral {

const std::string& PortInfo::wireParamName(const OperationInfo& op, const ParamInfo& p) const {
    // Operation and parameter must both match, so a name can be replaced in one operation and kept
    // in another.
    for (const auto& e : externalParamNames)
        if (e.operation == op.name && e.internal == p.name) return e.external;
    return p.name;
}

const OperationInfo* PortInfo::findOperation(const std::string& name) const {
    for (const auto& op : operations)
        if (op.name == name) return &op;
    return nullptr;
}

const HeaderInfo* PortInfo::findHeader(std::string_view name, std::string_view headerNs) const {
    for (const auto& h : headers)
        if (h.name == name && h.ns == headerNs) return &h;
    return nullptr;
}

const HeaderInfo* PortInfo::findHeader(std::type_index type) const {
    for (const auto& h : headers)
        if (h.type == type) return &h;
    return nullptr;
}

PortInfo& TInvokableClassRegistry::add(PortInfo info) {
    // Each description gets its own allocation, so pointers handed out by find stay valid as
    // entries_ grows. Adding an interface again redirects later lookups to the new entry, while
    // the old one stays in entries_ for its holders.
    auto owned = std::make_unique<PortInfo>(std::move(info));
    PortInfo* p = owned.get();
    byType_[p->intf] = p;
    entries_.push_back(std::move(owned));
    return *p;
}

PortInfo& TInvokableClassRegistry::knownPort(std::type_index port) {
    auto it = byType_.find(port);
    if (it == byType_.end()) throw std::logic_error("port interface not registered");
    return *it->second;
}

void TInvokableClassRegistry::registerDefaultSOAPAction(std::type_index port, std::string action) {
    PortInfo& p = knownPort(port);
    p.hasDefaultSOAPAction = true;
    p.defaultSOAPAction = std::move(action);
}

void TInvokableClassRegistry::registerExternalParamName(std::type_index port, std::string operation,
                                                        std::string internal, std::string external) {
    knownPort(port).externalParamNames.push_back({std::move(operation), std::move(internal), std::move(external)});
}

const PortInfo* TInvokableClassRegistry::find(std::type_index port) const {
    auto it = byType_.find(port);
    return it == byType_.end() ? nullptr : it->second;
}

TInvokableClassRegistry& invRegistry() {
    // Built on the first call, so registrations run from static initializers elsewhere find it
    // ready.
    static TInvokableClassRegistry registry;
    return registry;
}

}  // namespace vindral
