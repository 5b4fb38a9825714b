#pragma once
// Prefix-to-namespace lookup over a parsed pugixml document. pugixml knows
// nothing of namespaces; the response reader needs them in a few places only
// (the envelope, header entries, type and nil attributes), so a prefix is
// resolved on demand by walking up to the element that declares it.
//
// Views returned here point into the document: they live as long as it does.

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vindral {

// "p:name" -> "name", "name" -> "name".
std::string_view xmlLocalName(std::string_view qname);
// "p:name" -> "p", "name" -> "".
std::string_view xmlPrefix(std::string_view qname);
// The local part of a qualified name, in place: no allocation, no length scan.
inline const char* xmlLocalPart(const char* qname) {
    for (const char* p = qname; *p; ++p)
        if (*p == ':') return p + 1;
    return qname;
}
// True when the two names are equal.
inline bool xmlNameEquals(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
// True when qname's local part is local (which has no colon). One pass in
// the usual case of an unprefixed name.
inline bool xmlLocalNameIs(const char* qname, const char* local) {
    const char* p = qname;
    const char* w = local;
    while (*p && *p == *w) {
        ++p;
        ++w;
    }
    if (*p == *w) return true;
    while (*p && *p != ':') ++p;
    return *p && xmlNameEquals(p + 1, local);
}

class XMLNamespaces {
public:
    // The namespace that prefix ("" for the default namespace) stands for in
    // element's scope; nullopt when the prefix is not bound (or was unbound
    // with an empty declaration).
    std::optional<std::string_view> resolve(pugi::xml_node element, std::string_view prefix) const;

    // The namespace of element's own name; "" when it has none.
    std::string_view elementNamespace(pugi::xml_node element) const;
    // The namespace of an attribute of owner; "" for an unprefixed attribute.
    std::string_view attributeNamespace(pugi::xml_node owner, pugi::xml_attribute attr) const;
    // A qualified name written as a value in element's scope (a type
    // attribute's value); nullopt when its prefix is not bound.
    struct QName {
        std::string_view ns, local;
    };
    std::optional<QName> resolveValue(pugi::xml_node element, std::string_view qname) const;

    // Elements and attributes looked at since the last call, so that a
    // caller can bound the cost of lookups on hostile documents.
    std::size_t takeWork() const {
        const std::size_t w = work_;
        work_ = 0;
        return w;
    }

private:
    // The declaration of prefix on element itself, if any. Sets found.
    std::optional<std::string_view> declaredOn(pugi::xml_node element, std::string_view prefix, bool& found) const;
    std::optional<std::string_view> resolveFrom(pugi::xml_node element, std::string_view prefix) const;
    // declaredOn for an element with many attributes: its declarations are
    // gathered once, so that each further lookup on it costs one step and
    // not one per attribute.
    std::optional<std::string_view> indexedOn(pugi::xml_node element, std::string_view prefix, bool& found) const;
    static constexpr std::size_t kScanLimit = 16;
    mutable std::unordered_map<const void*, std::unordered_map<std::string_view, std::optional<std::string_view>>>
        index_;

    // Siblings share their parent's scope: a typed array of a thousand items
    // resolves "xsi" once, not a thousand times.
    struct CacheEntry {
        const void* scope = nullptr;
        std::string_view prefix;
        std::optional<std::string_view> uri;
    };
    mutable std::array<CacheEntry, 8> cache_{};
    mutable std::size_t cacheNext_ = 0;
    mutable std::size_t work_ = 0;
};

}  // namespace vindral
