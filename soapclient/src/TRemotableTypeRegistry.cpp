#include "soapclient/TRemotableTypeRegistry.h"

#include <algorithm>

namespace vindral {

namespace {

std::string nameKey(std::string_view ns, std::string_view name) {
    std::string key;
    key.reserve(ns.size() + 1 + name.size());
    key.append(ns).push_back('\n');  // '\n' cannot occur in a namespace URI or an XML name
    key.append(name);
    return key;
}

}  // namespace

void TRemotableTypeRegistry::add(RemotableTypeInfo info) {
    auto owned = std::make_unique<RemotableTypeInfo>(std::move(info));
    const RemotableTypeInfo* p = owned.get();
    // A second registration of a type or a name replaces the first for lookups.
    byType_[p->type] = p;
    std::string key = nameKey(p->ns, p->name);
    longestKey_ = std::max(longestKey_, key.size());
    byName_[std::move(key)] = p;
    entries_.push_back(std::move(owned));
}

const RemotableTypeInfo* TRemotableTypeRegistry::find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

const RemotableTypeInfo* TRemotableTypeRegistry::find(std::string_view ns, std::string_view name) const {
    // A name longer than any registered one is no type's: answered without
    // copying it, so that a response's long namespace names cost nothing here.
    if (ns.size() + 1 + name.size() > longestKey_) return nullptr;
    auto it = byName_.find(nameKey(ns, name));
    return it == byName_.end() ? nullptr : it->second;
}

TRemotableTypeRegistry& remTypeRegistry() {
    static TRemotableTypeRegistry registry;
    return registry;
}

}  // namespace vindral
