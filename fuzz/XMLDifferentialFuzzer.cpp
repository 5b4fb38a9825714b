// Differential target: the response reader must call a document well-formed
// exactly when expat (with namespace processing) does. Inputs with a
// document type declaration are refused by the reader whatever they hold, and
// inputs in encodings that only one side reads are skipped; every other
// disagreement aborts with both verdicts.

#include "ResponseReader.h"
#include "XMLResponseParser.h"
#include "XMLWellFormed.h"
#include "soapclient/Exceptions.h"
#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <expat.h>
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace vindral;

namespace {

class DiffPort : public IInvokable {};
class DiffStub : public DiffPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
};

struct Contract {
    TRemotableTypeRegistry types;
    TInvokableClassRegistry inv;
    PortInfo* port = nullptr;
    Contract() {
        port =
            &inv.registerInterface<DiffPort, DiffStub>("{3F0B8E2C-0000-4000-8000-00000000D1FF}", "urn:diff", "UTF-8");
        port->operations.push_back({"login", {}, &valueTypeOf<std::string>()});
    }
};

enum class Verdict { WellFormed, NotWellFormed, Skip };

bool iequalsASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// A quoted pseudo-attribute of an XML declaration; nullopt-like empty view
// with found false when it is not there.
std::string_view pseudoAttribute(std::string_view decl, std::string_view name, bool& found) {
    found = false;
    const auto at = decl.find(name);
    if (at == std::string_view::npos) return {};
    const auto q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos) return {};
    const auto close = decl.find(decl[q], q + 1);
    if (close == std::string_view::npos) return {};
    found = true;
    return decl.substr(q + 1, close - q - 1);
}

// A byte above ASCII anywhere but in character data: a name may then hold
// a character that the fifth edition of XML 1.0 allows in names and expat's
// older name tables refuse (U+FEFF, U+FDF0...). Text, attribute values,
// comments and CDATA sections are character data; a processing instruction
// counts as markup throughout (its target is a name, and quotes in it mean
// nothing). Rough on purpose: it only decides which inputs are compared.
bool nonASCIIInMarkup(std::string_view body) {
    const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    const auto skipTo = [&](std::size_t from, std::string_view end) {
        const std::size_t at = body.find(end, from);
        return at == std::string_view::npos ? body.size() : at + end.size();
    };
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = body.substr(i);
        if (rest.starts_with("<!--")) {
            i = skipTo(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = skipTo(i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            const std::size_t end = skipTo(i + 2, "?>");
            for (; i < end; ++i)
                if (high(body[i])) return true;
        } else {
            // A tag or a declaration: quotes open values until the same quote.
            char quote = 0;
            for (++i; i < body.size(); ++i) {
                const char c = body[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    ++i;
                    break;
                } else if (high(c)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Only documents that both sides read as the same characters: UTF-8 (with or
// without its mark) or a declared ISO-8859-1, without non-ASCII names. Also
// left out: a version other than 1.x in the XML declaration, which XML 1.0
// does not allow and expat takes without a look.
bool comparable(std::string_view body) {
    if (nonASCIIInMarkup(body)) return false;
    if (body.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(body[0]), b1 = static_cast<unsigned char>(body[1]);
        if (b0 == 0 || b1 == 0 || (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) return false;
    }
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (body.substr(0, 5) != "<?xml") return true;
    const std::string_view decl = body.substr(0, body.find("?>"));
    bool found = false;
    const std::string_view version = pseudoAttribute(decl, "version", found);
    if (found && (version.size() < 3 || version.substr(0, 2) != "1." ||
                  version.find_first_not_of("0123456789", 2) != std::string_view::npos))
        return false;
    const std::string_view name = pseudoAttribute(decl, "encoding", found);
    if (!found) return true;  // none, or malformed: both refuse that
    return iequalsASCII(name, "UTF-8") || iequalsASCII(name, "ISO-8859-1");
}

Verdict readerVerdict(std::string_view body) {
    static const Contract contract;
    std::string result;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    try {
        readSOAPResponse(contract.types, *contract.port, contract.port->operations[0], body, {},
                         {&valueTypeOf<std::string>(), &result}, inbound);
    } catch (const EDOMParseError&) {
        return Verdict::NotWellFormed;
    } catch (const ESOAPDomConvertError& e) {
        const std::string_view m = e.what();
        if (m == "Invalid SOAP Response") return Verdict::NotWellFormed;  // no document element
        if (m.find("document type declaration") != std::string_view::npos) return Verdict::Skip;
    } catch (const EConvertError&) {
    } catch (const ERemotableException&) {
    }
    return Verdict::WellFormed;
}

// Skip when expat runs out of memory: it copies a namespace name into each
// prefixed attribute's expanded name, so one element with ten thousand
// attributes over a 128 KB name (fuzz/LargeSeeds.h) is more than it holds.
Verdict expatVerdict(std::string_view body) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    const bool ok = XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
    const bool noMemory = !ok && XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY;
    XML_ParserFree(parser);
    if (noMemory) return Verdict::Skip;
    return ok ? Verdict::WellFormed : Verdict::NotWellFormed;
}

std::string parsedTree(std::string_view body, unsigned options) {
    std::string bytes(body);
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(bytes.data(), bytes.size(), options, pugi::encoding_utf8)) return "(not parsed)";
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// A UTF-8 document the check calls well-formed must parse to the same tree
// with the rewriting passes the check turned off as with all of them.
void compareParseOptions(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    const XMLCheck check = checkXMLWellFormed(body);
    if (check.status != XMLCheck::Status::WellFormed) return;
    const unsigned reduced = responseParseOptions(check);
    if (reduced == kResponseParseOptions) return;
    if (parsedTree(body, reduced) != parsedTree(body, kResponseParseOptions)) {
        std::fprintf(stderr, "parse options %#x change the tree\n", reduced);
        std::abort();
    }
}

const char* name(Verdict v) { return v == Verdict::WellFormed ? "well-formed" : "not well-formed"; }

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer's entry point
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (!comparable(body)) return 0;
    const Verdict ours = readerVerdict(body);
    if (ours == Verdict::Skip) return 0;
    const Verdict expat = expatVerdict(body);
    if (expat == Verdict::Skip) return 0;
    if (ours != expat) {
        std::fprintf(stderr, "reader: %s, expat: %s\n", name(ours), name(expat));
        std::abort();
    }
    if (ours == Verdict::WellFormed) compareParseOptions(body);
    return 0;
}
