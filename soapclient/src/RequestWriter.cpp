#include "RequestWriter.h"

#include "soapclient/Exceptions.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace vindral {

namespace {

// The four fixed prefixes are declared once, on the envelope, in this order.
constexpr std::string_view kEnvelopeStart =
    "<?xml version=\"1.0\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";
constexpr std::string_view kHeaderStart =
    "<SOAP-ENV:Header SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
constexpr std::string_view kBodyStart =
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"";
constexpr std::string_view kEnvelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Characters that text (1) or attribute values (2) cannot carry as they are.
// A CR would be read back as LF, and a line break or tab inside an attribute
// as a blank, so they travel as character references. So does every
// character above U+007F: the body goes as text/xml without a charset, which
// some servers read as US-ASCII whatever the declaration says.
constexpr auto kEscape = [] {
    struct {
        uint8_t t[256]{};
    } m;
    m.t[uint8_t('&')] = 3;
    m.t[uint8_t('<')] = 3;
    m.t[uint8_t('>')] = 1;
    m.t[uint8_t('\r')] = 3;
    m.t[uint8_t('"')] = 2;
    m.t[uint8_t('\n')] = 2;
    m.t[uint8_t('\t')] = 2;
    for (int b = 0x80; b < 0x100; ++b) m.t[b] = 3;
    return m;
}();

// Writes the UTF-8 sequence that starts at s[i] as a decimal character
// reference and returns its length. Texts are checked before they are
// written (checkXMLText); a sequence that is not UTF-8 all the same becomes
// U+FFFD rather than a byte above ASCII.
std::size_t appendCharacterReference(std::string& out, std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 1 ? 0xFFFDu : uint32_t{lead} & (0x7Fu >> len);
    std::size_t used = 1;
    for (; used < len && i + used < s.size() && (byte(i + used) & 0xC0) == 0x80; ++used)
        cp = (cp << 6) | (byte(i + used) & 0x3F);
    if (used < len) cp = 0xFFFD;
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, cp);
    out += "&#";
    out.append(buf, r.ptr);
    out += ';';
    return used;
}

void appendEscaped(std::string& out, std::string_view s, uint8_t mask) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!(kEscape.t[uint8_t(c)] & mask)) continue;
        out.append(s.data() + start, i - start);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#xD;"; break;
            case '\n': out += "&#xA;"; break;
            case '\t': out += "&#x9;"; break;
            default: i += appendCharacterReference(out, s, i) - 1; break;
        }
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
}

void appendText(std::string& out, std::string_view s) { appendEscaped(out, s, 1); }
void appendAttr(std::string& out, std::string_view s) { appendEscaped(out, s, 2); }

std::string hex4(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
    return buf;
}

// Throws EConvertError naming what when text holds something that XML 1.0
// cannot carry: bytes that are not UTF-8 (overlong forms and surrogates
// included), control characters other than tab, line feed and carriage
// return, and U+FFFE and U+FFFF. A server must reject a request with any of
// them as a whole, so none may go out.
void checkXMLText(std::string_view text, const std::string& what) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto refuse = [&](std::size_t at, const std::string& problem) {
        throw EConvertError("Cannot send " + what + ": its text " + problem + " at byte " + std::to_string(at + 1) +
                            ", which XML cannot carry");
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c >= 0x20 && c < 0x80) {
            ++i;
            continue;
        }
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r') refuse(i, "holds the control character " + hex4(c));
            ++i;
            continue;
        }
        // Set on every path that goes on; refuse() throws, which the compiler
        // cannot see through.
        std::size_t len = 0;
        uint32_t cp = 0, min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            refuse(i, "is not UTF-8");
        }
        if (n - i < len) refuse(i, "is not UTF-8");
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) refuse(i, "is not UTF-8");
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) refuse(i, "is not UTF-8");
        if (cp == 0xFFFE || cp == 0xFFFF) refuse(i, "holds the character " + hex4(cp));
        i += len;
    }
}

void appendInt(std::string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string_view xsdType(ValueKind kind) {
    switch (kind) {
        case ValueKind::Int: return "xsd:int";
        case ValueKind::Text: return "xsd:string";
        case ValueKind::Bool: return "xsd:boolean";
        case ValueKind::Decimal: return "xsd:decimal";
        default: return {};
    }
}

[[noreturn]] void unregistered(std::type_index type) {
    throw std::logic_error(std::string("record type not registered: ") + type.name());
}

class RequestWriter {
public:
    RequestWriter(const TRemotableTypeRegistry& types, std::string& out) : types_(types), out_(out) {}

    void headers(const PortInfo& port, std::span<TSOAPHeader* const> headers);
    void body(const PortInfo& port, const OperationInfo& op, std::span<const ArgRef> args);

private:
    struct Decl {
        std::string_view ns;
        int prefix;
    };

    // The prefix under which ns is in scope here, declaring it on the current
    // Header or Body when it is not: a namespace gets the next number wherever
    // no declaration of it is in scope.
    int prefixFor(std::string_view ns) {
        if (opPrefix_ && ns == opNs_) return opPrefix_;
        for (const Decl& d : decls_)
            if (d.ns == ns) return d.prefix;
        decls_.push_back({ns, nextPrefix_});
        return nextPrefix_++;
    }

    void qname(int prefix, std::string_view name) {
        out_ += "NS";
        appendInt(out_, prefix);
        out_ += ':';
        out_ += name;
    }

    // Puts the declarations gathered for the element whose start tag ends at
    // pos into that tag, and forgets them (they go out of scope with it).
    void flushDecls(std::size_t pos) {
        if (decls_.empty()) return;
        std::string text;
        for (const Decl& d : decls_) {
            text += " xmlns:NS";
            appendInt(text, d.prefix);
            text += "=\"";
            appendAttr(text, d.ns);
            text += '"';
        }
        out_.insert(pos, text);
        decls_.clear();
    }

    const RemotableTypeInfo& recordType(std::type_index type) const {
        const RemotableTypeInfo* info = types_.find(type);
        if (!info) unregistered(type);
        return *info;
    }

    // The id of r, assigning the next one and queueing r for the Body at its
    // first reference.
    int refFor(const TRemotable* r);

    void fields(const TRemotable& record);
    // Ends a struct element whose start tag is written up to its last
    // attribute: self-closing without fields, else its fields and end tag.
    void closeStruct(const TRemotable& record, int prefix, std::string_view element) {
        if (record.fields().empty()) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        owner_ = element;
        fields(record);
        owner_ = {};
        out_ += "</";
        qname(prefix, element);
        out_ += '>';
    }
    void value(std::string_view name, const ValueType& type, const void* slot);
    void array(std::string_view name, const ValueType& type, const void* slot);
    void nil(std::string_view name) {
        out_ += '<';
        out_ += name;
        out_ += " xsi:nil=\"true\"/>";
    }
    // How a refused text names where it was: a parameter, or a field of the
    // record or header being written.
    std::string place(std::string_view name) const {
        if (owner_.empty()) return "parameter '" + std::string(name) + "'";
        return "field '" + std::string(name) + "' of '" + std::string(owner_) + "'";
    }
    void scalar(std::string_view name, std::string_view xsd, std::string_view text, bool escape) {
        if (escape) checkXMLText(text, place(name));
        out_ += '<';
        out_ += name;
        out_ += " xsi:type=\"";
        out_ += xsd;
        if (text.empty()) {
            out_ += "\"/>";
            return;
        }
        out_ += "\">";
        if (escape)
            appendText(out_, text);
        else
            out_ += text;
        out_ += "</";
        out_ += name;
        out_ += '>';
    }

    const TRemotableTypeRegistry& types_;
    std::string& out_;
    int nextPrefix_ = 1;
    int nextId_ = 1;
    std::vector<Decl> decls_;  // of the open Header or Body
    std::string_view owner_;   // element of the record whose fields are written; empty: parameters
    std::string_view opNs_;    // the operation element's own declaration,
    int opPrefix_ = 0;         // in scope inside it only
    // Records to write as multi-reference elements, in order of first reference.
    std::vector<std::pair<const TRemotable*, int>> refs_;
    // Index into refs_ once it is long enough for linear search to hurt.
    std::unordered_map<const TRemotable*, int> refIndex_;
};

int RequestWriter::refFor(const TRemotable* r) {
    constexpr std::size_t kLinear = 32;
    if (refs_.size() <= kLinear) {
        for (const auto& [rec, id] : refs_)
            if (rec == r) return id;
    } else {
        if (auto it = refIndex_.find(r); it != refIndex_.end()) return it->second;
    }
    const int id = nextId_++;
    refs_.emplace_back(r, id);
    if (refs_.size() > kLinear) {
        if (refIndex_.empty())
            for (const auto& [rec, rid] : refs_) refIndex_.emplace(rec, rid);
        else
            refIndex_.emplace(r, id);
    }
    return id;
}

void RequestWriter::fields(const TRemotable& record) {
    for (const FieldInfo& f : record.fields()) value(f.name, *f.type, record.fieldSlot(f));
}

void RequestWriter::value(std::string_view name, const ValueType& type, const void* slot) {
    switch (type.kind) {
        case ValueKind::Int: {
            char buf[16];
            const auto r = std::to_chars(buf, buf + sizeof buf, *static_cast<const int32_t*>(slot));
            scalar(name, "xsd:int", std::string_view(buf, std::size_t(r.ptr - buf)), false);
            return;
        }
        case ValueKind::Text: scalar(name, "xsd:string", *static_cast<const std::string*>(slot), true); return;
        case ValueKind::Bool:
            scalar(name, "xsd:boolean", *static_cast<const bool*>(slot) ? "true" : "false", false);
            return;
        case ValueKind::Decimal: {
            const auto& d = *static_cast<const std::unique_ptr<TXSDecimal>*>(slot);
            if (!d)
                nil(name);
            else
                scalar(name, "xsd:decimal", d->text(), true);
            return;
        }
        case ValueKind::Record: {
            const TRemotable* r = type.getRecord(slot);
            if (!r) {
                nil(name);
                return;
            }
            out_ += '<';
            out_ += name;
            out_ += " href=\"#";
            appendInt(out_, refFor(r));
            out_ += "\"/>";
            return;
        }
        case ValueKind::Array: array(name, type, slot); return;
    }
}

void RequestWriter::array(std::string_view name, const ValueType& type, const void* slot) {
    const ValueType& item = *type.item;
    const std::size_t n = type.size(slot);
    out_ += '<';
    out_ += name;
    out_ += " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"";
    if (item.kind == ValueKind::Record) {
        const RemotableTypeInfo& info = recordType(item.cppType);
        qname(prefixFor(info.ns), info.name);
    } else if (item.kind == ValueKind::Array) {
        throw std::logic_error("arrays of arrays cannot be written");
    } else {
        out_ += xsdType(item.kind);
    }
    out_ += '[';
    appendInt(out_, static_cast<int64_t>(n));
    if (n == 0) {
        out_ += "]\"/>";
        return;
    }
    out_ += "]\">";
    for (std::size_t i = 0; i < n; ++i) {
        const void* s = type.at(slot, i);
        switch (item.kind) {
            case ValueKind::Record:
                if (const TRemotable* r = item.getRecord(s)) {
                    out_ += "<item href=\"#";
                    appendInt(out_, refFor(r));
                    out_ += "\"/>";
                } else {
                    nil("item");
                }
                break;
            case ValueKind::Int:
                out_ += "<item>";
                appendInt(out_, *static_cast<const int32_t*>(s));
                out_ += "</item>";
                break;
            case ValueKind::Bool:
                out_ += *static_cast<const bool*>(s) ? "<item>true</item>" : "<item>false</item>";
                break;
            case ValueKind::Text:
            case ValueKind::Decimal: {
                const std::string* text = nullptr;
                if (item.kind == ValueKind::Text) {
                    text = static_cast<const std::string*>(s);
                } else if (const auto& d = *static_cast<const std::unique_ptr<TXSDecimal>*>(s)) {
                    text = &d->text();
                } else {
                    nil("item");
                    break;
                }
                checkXMLText(*text, "item " + std::to_string(i + 1) + " of " + place(name));
                if (text->empty()) {
                    out_ += "<item/>";
                } else {
                    out_ += "<item>";
                    appendText(out_, *text);
                    out_ += "</item>";
                }
                break;
            }
            case ValueKind::Array: break;  // refused above
        }
    }
    out_ += "</";
    out_ += name;
    out_ += '>';
}

void RequestWriter::headers(const PortInfo& port, std::span<TSOAPHeader* const> headers) {
    if (headers.empty()) return;
    out_ += kHeaderStart;
    const std::size_t tagEnd = out_.size();
    out_ += '>';
    for (const TSOAPHeader* h : headers) {
        const std::type_info& dynamic = typeid(*h);
        const RemotableTypeInfo* typeInfo = types_.find(std::type_index(dynamic));
        const HeaderInfo* headerInfo = port.findHeader(std::type_index(dynamic));
        if (!headerInfo && !typeInfo) unregistered(dynamic);
        const std::string_view ns = headerInfo ? std::string_view(headerInfo->ns) : std::string_view(typeInfo->ns);
        const std::string_view element =
            headerInfo ? std::string_view(headerInfo->name) : std::string_view(typeInfo->name);
        const std::string_view xmlType = typeInfo ? std::string_view(typeInfo->name) : element;

        // Written in place, yet it still uses up an id.
        ++nextId_;
        const int prefix = prefixFor(ns);
        out_ += '<';
        qname(prefix, element);
        out_ += " xsi:type=\"";
        qname(prefix, xmlType);
        out_ += '"';
        if (h->mustUnderstand()) out_ += " SOAP-ENV:mustUnderstand=\"1\"";
        if (!h->actor().empty()) {
            checkXMLText(h->actor(), "the actor of header '" + std::string(element) + "'");
            out_ += " SOAP-ENV:actor=\"";
            appendAttr(out_, h->actor());
            out_ += '"';
        }
        closeStruct(*h, prefix, element);
    }
    out_ += "</SOAP-ENV:Header>";
    flushDecls(tagEnd);
}

void RequestWriter::body(const PortInfo& port, const OperationInfo& op, std::span<const ArgRef> args) {
    if (args.size() != op.params.size())
        throw std::logic_error("call of " + op.name + " has " + std::to_string(args.size()) + " arguments, expected " +
                               std::to_string(op.params.size()));
    out_ += kBodyStart;
    const std::size_t tagEnd = out_.size();
    out_ += '>';

    opNs_ = port.ns;
    opPrefix_ = nextPrefix_++;
    out_ += '<';
    qname(opPrefix_, op.name);
    out_ += " xmlns:NS";
    appendInt(out_, opPrefix_);
    out_ += "=\"";
    appendAttr(out_, port.ns);
    out_ += '"';
    bool empty = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ParamInfo& p = op.params[i];
        if (p.direction != ParamDirection::In) continue;
        if (empty) out_ += '>';
        empty = false;
        value(port.wireParamName(op, p), *args[i].type, args[i].slot);
    }
    if (empty) {
        out_ += "/>";
    } else {
        out_ += "</";
        qname(opPrefix_, op.name);
        out_ += '>';
    }
    opPrefix_ = 0;

    // Writing a record may refer to further records, which join the queue.
    for (std::size_t i = 0; i < refs_.size(); ++i) {
        const auto [record, id] = refs_[i];
        const RemotableTypeInfo& info = recordType(typeid(*record));
        const int prefix = prefixFor(info.ns);
        out_ += '<';
        qname(prefix, info.name);
        out_ += " id=\"";
        appendInt(out_, id);
        out_ += "\" xsi:type=\"";
        qname(prefix, info.name);
        out_ += '"';
        closeStruct(*record, prefix, info.name);
    }
    out_ += kEnvelopeEnd;
    flushDecls(tagEnd);
}

}  // namespace

std::string writeSOAPRequest(const TRemotableTypeRegistry& types, const PortInfo& port, const OperationInfo& op,
                             std::span<const ArgRef> args, std::span<TSOAPHeader* const> headers) {
    std::string out;
    out.reserve(4096);
    out += kEnvelopeStart;
    RequestWriter writer(types, out);
    writer.headers(port, headers);
    writer.body(port, op, args);
    return out;
}

}  // namespace vindral
