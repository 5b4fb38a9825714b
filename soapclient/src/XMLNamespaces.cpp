/*
 * Turns prefixes in a parsed pugixml tree into namespace names by finding the nearest xmlns
 * declaration. A lookup checks the element itself, then the scope of its parent, whose answer is
 * kept in a small cache shared by siblings. Elements with many attributes get a map of their
 * declarations instead of repeated scans. Cache and index are keyed by node address and never
 * refreshed, so the tree must stay unchanged while an instance is in use.
 */
#include "XMLNamespaces.h"

#include <cstring>

namespace vindral {

namespace {

constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace

std::string_view xmlLocalName(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view xmlPrefix(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

// found is separate from the result because xmlns="" is a declaration that yields nullopt: it must
// hide an outer default namespace rather than let the search go on upwards.
std::optional<std::string_view> XMLNamespaces::declaredOn(pugi::xml_node element, std::string_view prefix,
                                                          bool& found) const {
    found = false;
    std::optional<std::string_view> uri;
    std::size_t seen = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        // Reached at the 17th attribute. The partial result can be dropped because the index
        // starts again from the first attribute.
        if (++seen > kScanLimit) return indexedOn(element, prefix, found);
        ++work_;
        const char* name = a.name();
        if (name[0] != 'x' || std::strncmp(name, "xmlns", 5) != 0) continue;
        // "xmlns:soap" declares "soap", whose text starts at offset 6; a bare "xmlns" declares the
        // empty prefix.
        const std::string_view declared = name[5] == ':' ? std::string_view(name + 6) : std::string_view();
        if ((name[5] != ':' && name[5] != '\0') || declared != prefix) continue;
        // A repeated declaration is not well-formed; should one get through,
        // the last one counts, as it would in an attribute map.
        found = true;
        const std::string_view value = a.value();
        uri = value.empty() ? std::nullopt : std::optional<std::string_view>(value);  // xmlns="" unbinds
    }
    return uri;
}

std::optional<std::string_view> XMLNamespaces::indexedOn(pugi::xml_node element, std::string_view prefix,
                                                         bool& found) const {
    auto [it, inserted] = index_.try_emplace(element.internal_object());
    if (inserted) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            ++work_;
            const char* name = a.name();
            if (name[0] != 'x' || std::strncmp(name, "xmlns", 5) != 0 || (name[5] != ':' && name[5] != '\0')) continue;
            const std::string_view value = a.value();
            it->second[name[5] == ':' ? std::string_view(name + 6) : std::string_view()] =
                value.empty() ? std::nullopt : std::optional<std::string_view>(value);
        }
    }
    ++work_;
    const auto d = it->second.find(prefix);
    found = d != it->second.end();
    return found ? d->second : std::nullopt;
}

std::optional<std::string_view> XMLNamespaces::resolveFrom(pugi::xml_node element, std::string_view prefix) const {
    // The walk ends at the document node, which is not an element, so a prefix declared nowhere
    // gives nullopt.
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
        ++work_;
        bool found = false;
        auto uri = declaredOn(n, prefix, found);
        if (found) return uri;
    }
    return std::nullopt;
}

std::optional<std::string_view> XMLNamespaces::resolve(pugi::xml_node element, std::string_view prefix) const {
    if (prefix == "xml") return kXMLNamespace;
    if (!element) return std::nullopt;
    // The element's own declarations are looked at before the cache, since siblings with the same
    // parent may declare differently.
    bool found = false;
    auto own = declaredOn(element, prefix, found);
    if (found) return own;

    const pugi::xml_node parent = element.parent();
    const void* scope = parent.internal_object();
    for (const CacheEntry& c : cache_)
        if (c.scope == scope && c.prefix == prefix) return c.uri;
    // Slots are reused in turn, so the ninth miss overwrites the first entry. Unbound prefixes are
    // cached too. The entry holds only a view of prefix, whose characters must therefore outlive
    // it.
    CacheEntry& slot = cache_[cacheNext_];
    cacheNext_ = (cacheNext_ + 1) % cache_.size();
    slot = {scope, prefix, resolveFrom(parent, prefix)};
    return slot.uri;
}

std::string_view XMLNamespaces::elementNamespace(pugi::xml_node element) const {
    return resolve(element, xmlPrefix(element.name())).value_or(std::string_view{});
}

std::string_view XMLNamespaces::attributeNamespace(pugi::xml_node owner, pugi::xml_attribute attr) const {
    const std::string_view prefix = xmlPrefix(attr.name());
    // Unlike elements, unprefixed attributes do not take the default namespace.
    if (prefix.empty()) return {};
    return resolve(owner, prefix).value_or(std::string_view{});
}

std::optional<XMLNamespaces::QName> XMLNamespaces::resolveValue(pugi::xml_node element, std::string_view qname) const {
    const std::string_view prefix = xmlPrefix(qname);
    const std::string_view local = xmlLocalName(qname);
    auto ns = resolve(element, prefix);
    if (!ns) {
        // "p:int" with p unbound fails, whereas plain "int" gets an empty namespace.
        if (!prefix.empty()) return std::nullopt;
        ns = std::string_view{};  // an unprefixed name outside any default namespace
    }
    return QName{*ns, local};
}

}  // namespace vindral
