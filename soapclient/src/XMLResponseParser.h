#pragma once
// Turns the bytes of a response into a pugixml document: finds the character
// encoding from the document itself, converts what pugixml does not read,
// parses, and refuses what a SOAP message may not hold.

#include <pugixml.hpp>

#include <string>

namespace vindral {

// The parse options of every response (the benchmark parses with the same).
// Only the five predefined entities and character references are expanded; a
// document type declaration becomes a node so that it can be refused.
// Whitespace-only text is kept where it is an element's only content, so a
// text value of blanks survives.
inline constexpr unsigned kResponseParseOptions =
    pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;

struct XMLCheck;
// kResponseParseOptions less the rewriting passes that the check showed to
// have nothing to do in its document (which must be well-formed).
unsigned responseParseOptions(const XMLCheck& check);

// Parses body into doc, in place, as parseResponseXML does, but leaves a
// document without a document element or with a document type declaration
// unparsed (the check's status says which) for the caller to refuse in its
// own words. Throws EDOMParseError for a body that is not well-formed XML
// with namespaces or whose encoding is unknown.
XMLCheck parseXML(std::string& body, std::string& converted, pugi::xml_document& doc);

// Parses body into doc, in place: body's bytes are overwritten, and doc
// points into body, or into converted when the body's encoding had to be
// converted, so both must outlive doc. Throws EDOMParseError for a body that
// is not well-formed XML with namespaces or whose encoding is unknown,
// ESOAPDomConvertError "Invalid SOAP Response" when there is no document
// element, and ESOAPDomConvertError when the document has a document type
// declaration. Returns the check's findings.
XMLCheck parseResponseXML(std::string& body, std::string& converted, pugi::xml_document& doc);

}  // namespace vindral
