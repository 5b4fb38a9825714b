#include "XMLResponseParser.h"

#include "XMLWellFormed.h"
#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"

#include <iconv.h>
#include <cerrno>
#include <string>

namespace vindral {

namespace {

// One iconv conversion descriptor to UTF-8; closed with its holder.
class IconvToUTF8 {
public:
    explicit IconvToUTF8(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~IconvToUTF8() {
        if (valid()) iconv_close(cd_);
    }
    IconvToUTF8(const IconvToUTF8&) = delete;
    IconvToUTF8& operator=(const IconvToUTF8&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// "reason\nLine: n\nfirst 40 characters of that line", n counted from 1 at
// the line that holds offset.
[[noreturn]] void parseError(const std::string& reason, std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    int line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        // CR LF, CR and LF each end a line, as XML reads them.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    std::size_t end = lineStart;
    int chars = 0;
    for (; end < text.size() && !isLineEnd(text[end]); ++end) {
        const auto byte = static_cast<unsigned char>(text[end]);
        if ((byte & 0xC0) != 0x80 && ++chars > 40) break;  // a UTF-8 lead byte starts a character
    }
    throw EDOMParseError(reason + "\n" + "Line" + ": " + std::to_string(line) + "\n" +
                         std::string(text.substr(lineStart, end - lineStart)));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding named by the XML declaration at the start of text, if any,
// and where the name stands.
struct Declared {
    std::string_view name;
    std::size_t offset = 0;
};
Declared declaredEncoding(std::string_view text) {
    if (text.size() < 6 || text.compare(0, 5, "<?xml") != 0 || !isSpace(text[5])) return {};
    const auto end = text.find("?>");
    const std::string_view decl = text.substr(0, end);
    auto p = decl.find("encoding");
    if (p == std::string_view::npos) return {};
    p += 8;
    while (p < decl.size() && isSpace(decl[p])) ++p;
    if (p >= decl.size() || decl[p] != '=') return {};
    ++p;
    while (p < decl.size() && isSpace(decl[p])) ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return {};
    const auto close = decl.find(decl[p], p + 1);
    if (close == std::string_view::npos) return {};
    return {decl.substr(p + 1, close - p - 1), p + 1};
}

// XML's EncName: a letter, then letters, digits, '.', '_' or '-'. Anything
// else never reaches iconv (no "//" options from the network).
bool isEncodingName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))) return false;
    }
    return true;
}

bool isUTF8Name(std::string_view name) { return iequals(name, "UTF-8") || iequals(name, "UTF8"); }

// The width in bytes of a 16- or 32-bit encoding's units, 0 for any other.
int wideEncodingWidth(std::string_view name) {
    for (std::string_view wide : {"UTF-16", "UTF-16LE", "UTF-16BE", "UTF16", "UCS-2", "UCS2", "ISO-10646-UCS-2"})
        if (iequals(name, wide)) return 2;
    for (std::string_view wide : {"UTF-32", "UTF-32LE", "UTF-32BE", "UTF32", "UCS-4", "UCS4", "ISO-10646-UCS-4"})
        if (iequals(name, wide)) return 4;
    return 0;
}

std::string toUTF8(std::string_view bytes, const std::string& encoding, std::string_view whole,
                   std::size_t nameOffset) {
    IconvToUTF8 cd(encoding);
    if (!cd.valid()) parseError("Unknown character encoding \"" + encoding + "\"", whole, nameOffset);

    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv's signature; it does not write through it
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    for (bool flushing = false;;) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        // After the input, a null call flushes the shift state of stateful encodings.
        const std::size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft)
                                        : iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        used = static_cast<std::size_t>(outPtr - out.data());
        if (rc == static_cast<std::size_t>(-1)) {
            if (err == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ, or EINVAL for a sequence cut off at the end of the body.
            out.resize(used);
            parseError("Invalid byte sequence for the character encoding \"" + encoding + "\"", out, used);
        }
        if (flushing) break;
        flushing = true;  // iconv succeeds only once all input is converted
    }
    out.resize(used);
    return out;
}

// The document's text as UTF-8, from its byte-order mark or its declaration.
// storage receives converted text; the result points into body or storage.
// A declaration that contradicts the bytes it is written in is not an error
// to repair (XML 1.0, 4.3.3): a byte-order mark or the first characters'
// width decide how the declaration is read, and it must then name that
// encoding; a declaration read as ASCII must name an encoding that writes
// it as ASCII does.
std::string_view utf8Text(std::string_view body, std::string& storage) {
    auto starts = [&](std::string_view prefix) { return body.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    struct Mark {
        std::string_view bytes;
        const char* encoding;  // nullptr: UTF-8
        int width;             // of a character's code units, in bytes
        bool skip;             // a byte-order mark rather than the first character
    };
    static constexpr Mark kMarks[] = {
        {"\xEF\xBB\xBF"sv, nullptr, 1, true},         {"\x00\x00\xFE\xFF"sv, "UTF-32BE", 4, true},
        {"\xFF\xFE\x00\x00"sv, "UTF-32LE", 4, true},  {"\xFE\xFF"sv, "UTF-16BE", 2, true},
        {"\xFF\xFE"sv, "UTF-16LE", 2, true},          {"\x00\x00\x00\x3C"sv, "UTF-32BE", 4, false},
        {"\x3C\x00\x00\x00"sv, "UTF-32LE", 4, false}, {"\x00\x3C"sv, "UTF-16BE", 2, false},
        {"\x3C\x00"sv, "UTF-16LE", 2, false},
    };
    for (const Mark& m : kMarks) {
        if (!starts(m.bytes)) continue;
        std::string_view text = m.skip ? body.substr(m.bytes.size()) : body;
        if (m.encoding) {
            storage = toUTF8(text, m.encoding, body, 0);
            text = storage;
        }
        const Declared declared = declaredEncoding(text);
        if (!declared.name.empty() &&
            (m.encoding ? wideEncodingWidth(declared.name) != m.width : !isUTF8Name(declared.name))) {
            const std::string what = m.encoding ? m.encoding : "UTF-8";
            parseError("Character encoding \"" + std::string(declared.name) + "\" declared " +
                           (m.skip ? "after a " + what + " byte order mark" : "in " + what + " bytes"),
                       text, declared.offset);
        }
        return text;
    }

    const Declared declared = declaredEncoding(body);
    if (declared.name.empty() || isUTF8Name(declared.name)) return body;
    if (!isEncodingName(declared.name))
        parseError("Unknown character encoding \"" + std::string(declared.name) + "\"", body, declared.offset);
    const auto notASCII = [&] {
        parseError("Character encoding \"" + std::string(declared.name) + "\" declared in ASCII-compatible bytes", body,
                   declared.offset);
    };
    if (wideEncodingWidth(declared.name) != 0) notASCII();
    storage = toUTF8(body, std::string(declared.name), body, declared.offset);
    // The declaration, all ASCII, must read the same in the encoding it
    // names: EBCDIC and the like do not.
    const std::string_view declaration = body.substr(0, declared.offset + declared.name.size());
    if (storage.compare(0, declaration.size(), declaration) != 0) notASCII();
    return storage;
}

}  // namespace

unsigned responseParseOptions(const XMLCheck& check) {
    // pugixml's rewriting passes are slower scans; where the check saw
    // nothing for one to rewrite, leaving it off changes no byte of the tree.
    unsigned options = kResponseParseOptions;
    if (!check.references) options &= ~pugi::parse_escapes;
    if (!check.carriageReturns) options &= ~pugi::parse_eol;
    if (!check.attributeWhiteSpace) options &= ~pugi::parse_wconv_attribute;
    return options;
}

XMLCheck parseXML(std::string& body, std::string& converted, pugi::xml_document& doc) {
    const std::string_view text = utf8Text(body, converted);

    XMLCheck check = checkXMLWellFormed(text);
    if (check.status == XMLCheck::Status::NotWellFormed) parseError(check.reason, text, check.offset);
    if (check.status != XMLCheck::Status::WellFormed) return check;

    // In place: the bytes are ours already, and a second copy of a large
    // body is the largest single allocation of a read.
    char* bytes = text.data() == converted.data() ? converted.data() : body.data() + (text.data() - body.data());
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace(bytes, text.size(), responseParseOptions(check), pugi::encoding_utf8);
    if (r.status == pugi::status_no_document_element) check.status = XMLCheck::Status::NoDocumentElement;
    // Not reached for a document the check passed; the text may be altered
    // by then, so the line is only approximate.
    else if (!r)
        parseError(r.description(), text, static_cast<std::size_t>(r.offset));
    return check;
}

XMLCheck parseResponseXML(std::string& body, std::string& converted, pugi::xml_document& doc) {
    const XMLCheck check = parseXML(body, converted, doc);
    switch (check.status) {
        case XMLCheck::Status::NoDocumentElement: throw ESOAPDomConvertError("Invalid SOAP Response");
        case XMLCheck::Status::DocumentType:
            // pugixml would never expand or load what a DTD declares, but a
            // message that carries one is not a SOAP message and is refused outright.
            throw ESOAPDomConvertError(
                "Invalid SOAP response: a document type declaration is not allowed in a SOAP message");
        case XMLCheck::Status::WellFormed:
        case XMLCheck::Status::NotWellFormed: break;
    }
    return check;
}

}  // namespace vindral
