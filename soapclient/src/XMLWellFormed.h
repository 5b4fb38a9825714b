#pragma once
// One pass over a document's bytes that decides whether it is well-formed XML
// 1.0 with namespaces. pugixml checks little and cannot be told to check
// more, so every response goes through this before pugixml builds its tree.
// Documents with a document type declaration are not checked past its start:
// a SOAP message may not have one, and the caller refuses them.

#include <cstddef>
#include <string_view>

namespace vindral {

struct XMLCheck {
    enum class Status {
        WellFormed,
        NoDocumentElement,  // nothing but white space, comments and PIs
        DocumentType,       // a document type declaration before the root
        NotWellFormed,
    };
    Status status = Status::WellFormed;
    const char* reason = nullptr;  // NotWellFormed: what is wrong
    std::size_t offset = 0;        // NotWellFormed: where, in bytes from the start of text

    // WellFormed: what the document holds that a parser would have to
    // rewrite. When one is false, the parser's rewriting of it can be left
    // off: it would change nothing.
    bool references = true;           // an entity or character reference in text or an attribute value
    bool carriageReturns = true;      // a CR anywhere, so a line end to normalise
    bool attributeWhiteSpace = true;  // a tab, LF or CR in an attribute value, to become a space

    // WellFormed: attribute names that occur anywhere. When one is false, a
    // reader need not look for that attribute on any element.
    bool hrefAttributes = true;  // an attribute named href
    bool nilAttributes = true;   // an attribute whose local name is nil or NULL
    // An attribute whose local name is offset or position: a partial or
    // sparse array may be there.
    bool positionAttributes = true;
    // WellFormed: some element holds text beside other content (elements,
    // comments, PIs, text split by them), or there is a CDATA section. When
    // false, an element's first text child is its only child.
    bool mixedContent = true;

    // Units of work spent on namespaces: each attribute of an element that
    // needs its namespaces checked, and each byte of a declared namespace
    // name. For tests that bound the check's cost; at most a few per byte.
    std::size_t namespaceWork = 0;
};

// text: the document as UTF-8 with any byte-order mark removed.
XMLCheck checkXMLWellFormed(std::string_view text);

}  // namespace vindral
