#pragma once
// Prefix-to-namespace lookup over a parsed pugixml document. pugixml knows
// nothing of namespaces; the response reader needs them in a few places only
// (the envelope, header entries, type and nil attributes), so declarations are
// collected once while the document is walked and looked up on demand.
//
// Views returned here point into the document: they live as long as it does.

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// "p:name" -> "name", "name" -> "name".
std::string_view xmlLocalName(std::string_view qname);
// "p:name" -> "p", "name" -> "".
std::string_view xmlPrefix(std::string_view qname);

class XmlNamespaces {
public:
    // Records attr when it is a namespace declaration (xmlns or xmlns:p) of
    // element. Returns whether it was one. Call for the attributes of every
    // element of the document, in document order, then call seal() once.
    bool declare(pugi::xml_node element, pugi::xml_attribute attr);
    void seal();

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

private:
    struct Decl {
        const void* element;
        std::string_view prefix, uri;
    };
    // The declaration of prefix on element itself, or nullptr.
    const Decl* declaredOn(const void* element, std::string_view prefix) const;
    std::optional<std::string_view> resolveUncached(pugi::xml_node element, std::string_view prefix) const;

    std::vector<Decl> decls_;  // sorted by element after seal(), declaration order kept

    // Siblings share their parent's scope: a typed array of a thousand items
    // resolves "xsi" once, not a thousand times.
    struct CacheEntry {
        const void* scope = nullptr;
        std::string_view prefix;
        std::optional<std::string_view> uri;
    };
    mutable std::array<CacheEntry, 8> cache_{};
    mutable std::size_t cacheNext_ = 0;
};
