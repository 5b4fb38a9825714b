#include "XmlNamespaces.h"

#include <algorithm>
#include <functional>

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace

std::string_view xmlLocalName(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view xmlPrefix(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

bool XmlNamespaces::declare(pugi::xml_node element, pugi::xml_attribute attr) {
    const std::string_view name = attr.name();
    if (name.size() < 5 || name.compare(0, 5, "xmlns") != 0) return false;
    std::string_view prefix;
    if (name.size() > 5) {
        if (name[5] != ':') return false;  // "xmlnsfoo" is an ordinary attribute
        prefix = name.substr(6);
    }
    decls_.push_back({element.internal_object(), prefix, attr.value()});
    return true;
}

void XmlNamespaces::seal() {
    std::stable_sort(decls_.begin(), decls_.end(), [](const Decl& a, const Decl& b) {
        return std::less<const void*>()(a.element, b.element);
    });
}

const XmlNamespaces::Decl* XmlNamespaces::declaredOn(const void* element, std::string_view prefix) const {
    auto it = std::lower_bound(decls_.begin(), decls_.end(), element, [](const Decl& d, const void* e) {
        return std::less<const void*>()(d.element, e);
    });
    const Decl* found = nullptr;
    // A repeated declaration is not well-formed; should one get through, the
    // last one counts, as it would for an attribute map.
    for (; it != decls_.end() && it->element == element; ++it)
        if (it->prefix == prefix) found = &*it;
    return found;
}

std::optional<std::string_view> XmlNamespaces::resolveUncached(pugi::xml_node element,
                                                               std::string_view prefix) const {
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
        if (const Decl* d = declaredOn(n.internal_object(), prefix)) {
            if (d->uri.empty()) return std::nullopt;  // xmlns="" takes the default namespace away
            return d->uri;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> XmlNamespaces::resolve(pugi::xml_node element, std::string_view prefix) const {
    if (prefix == "xml") return kXmlNamespace;
    if (decls_.empty() || !element) return std::nullopt;
    if (const Decl* d = declaredOn(element.internal_object(), prefix)) {
        if (d->uri.empty()) return std::nullopt;
        return d->uri;
    }
    const pugi::xml_node parent = element.parent();
    const void* scope = parent.internal_object();
    for (const CacheEntry& c : cache_)
        if (c.scope == scope && c.prefix == prefix) return c.uri;
    CacheEntry& slot = cache_[cacheNext_];
    cacheNext_ = (cacheNext_ + 1) % cache_.size();
    slot = {scope, prefix, resolveUncached(parent, prefix)};
    return slot.uri;
}

std::string_view XmlNamespaces::elementNamespace(pugi::xml_node element) const {
    return resolve(element, xmlPrefix(element.name())).value_or(std::string_view{});
}

std::string_view XmlNamespaces::attributeNamespace(pugi::xml_node owner, pugi::xml_attribute attr) const {
    const std::string_view prefix = xmlPrefix(attr.name());
    if (prefix.empty()) return {};
    return resolve(owner, prefix).value_or(std::string_view{});
}

std::optional<XmlNamespaces::QName> XmlNamespaces::resolveValue(pugi::xml_node element,
                                                                std::string_view qname) const {
    const std::string_view prefix = xmlPrefix(qname);
    const std::string_view local = xmlLocalName(qname);
    auto ns = resolve(element, prefix);
    if (!ns) {
        if (!prefix.empty()) return std::nullopt;
        ns = std::string_view{};  // an unprefixed name outside any default namespace
    }
    return QName{*ns, local};
}
