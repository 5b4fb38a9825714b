#include "ResponseReader.h"

#include "XMLNamespaces.h"
#include "XMLResponseParser.h"
#include "XMLWellFormed.h"
#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"
#include "soapclient/StrToInt.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vindral {

namespace {

constexpr std::string_view kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr std::string_view kXSI2001 = "http://www.w3.org/2001/XMLSchema-instance";
// Where a type attribute is looked for, best first; after these, any
// attribute whose local name is "type".
constexpr std::string_view kXSIByPreference[] = {kXSI2001, "http://www.w3.org/1999/XMLSchema-instance",
                                                 "http://www.w3.org/2000/10/XMLSchema-instance"};

// How deep values may nest while being read: records, arrays and reference
// hops each count one level.
constexpr int kMaxReadDepth = 256;
// Shared references may make reading cost at most this many times what
// reading every value once costs, so a small message cannot expand
// exponentially.
constexpr std::size_t kExpansionFactor = 8;

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string_view localNameOf(pugi::xml_node n) { return xmlLocalName(n.name()); }

bool isText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

pugi::xml_node firstElementChild(pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return c;
    return {};
}

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

void appendXML(std::string& out, pugi::xml_node n) {
    StringWriter writer(out);
    n.print(writer, "", pugi::format_raw);
}

std::string xmlText(pugi::xml_node n) {
    std::string s;
    appendXML(s, n);
    return s;
}

class ResponseReader {
public:
    // body is parsed in place: its bytes are overwritten.
    ResponseReader(const TRemotableTypeRegistry& types, std::string& body) : types_(types) {
        const XMLCheck check = parseResponseXML(body, converted_, doc_);
        // Without a reference or a nil attribute anywhere, an element's
        // value is its content, and its attributes need no look.
        plainValues_ = !check.hrefAttributes && !check.nilAttributes;
        // And with no mixed content, a scalar's text is its first text child.
        plainScalars_ = plainValues_ && !check.mixedContent;
        positioned_ = check.positionAttributes;
        // An element or an attribute takes at least four bytes and costs at
        // most two units when read once, so n bytes cost at most n / 2.
        workLeft_ = kExpansionFactor * (body.size() / 2) + 4096;
        textLeft_ = kExpansionFactor * body.size() + (std::size_t{1} << 20);
    }

    std::size_t workSpent() const { return spent_; }

    void read(const PortInfo& port, const OperationInfo& op, std::span<const ArgRef> args, ArgRef result,
              std::vector<std::unique_ptr<TSOAPHeader>>& inbound) {
        findParts();
        // A Header alone is not a response: without a Body there is no
        // answer, and reading on would give an empty one as if it were.
        if (header_ && !body_) throw ESOAPDomConvertError("Invalid SOAP response");
        if (header_) readHeaders(port, inbound);
        if (response_) readBody(op, args, result);
    }

private:
    // One level of value nesting; also unwinds the reference targets entered
    // on the way to the value.
    class Nesting {
    public:
        explicit Nesting(ResponseReader& r) : r_(r) { r_.enterLevel(); }
        ~Nesting() {
            r_.depth_ -= 1 + static_cast<int>(targets);
            if (targets) r_.resolving_.resize(r_.resolving_.size() - targets);
        }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

        std::size_t targets = 0;

    private:
        ResponseReader& r_;
    };

    void enterLevel() {
        if (depth_ >= kMaxReadDepth)
            throw ESOAPDomConvertError("Invalid SOAP response: values nested deeper than " +
                                       std::to_string(kMaxReadDepth) + " levels");
        ++depth_;
    }

    // Every element with an id, in document order, sorted by id. Built at
    // the first reference: most responses have none.
    void indexIds() {
        for (pugi::xml_node n = doc_.first_child(); n;) {
            if (n.type() == pugi::node_element) {
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    if (std::strcmp(a.name(), "id") == 0) ids_.push_back({a.value(), n});
                if (pugi::xml_node c = n.first_child()) {
                    n = c;
                    continue;
                }
            }
            while (n && !n.next_sibling()) n = n.parent();
            if (n) n = n.next_sibling();
        }
        std::stable_sort(ids_.begin(), ids_.end(), [](const Id& a, const Id& b) { return a.id < b.id; });
        idsIndexed_ = true;
    }

    void spend(std::size_t units) {
        units += ns_.takeWork();
        spent_ += units;
        if (units > workLeft_) expansionError();
        workLeft_ -= units;
    }
    void spendText(std::size_t bytes) {
        if (bytes > textLeft_) expansionError();
        textLeft_ -= bytes;
    }
    // Namespace lookups, each charged as soon as it is made: one lookup may
    // cost as much as the attributes it passes, so their number must not
    // run on unchecked.
    std::string_view elementNamespace(pugi::xml_node e) {
        const std::string_view ns = ns_.elementNamespace(e);
        spend(0);
        return ns;
    }
    std::string_view attributeNamespace(pugi::xml_node e, pugi::xml_attribute a) {
        const std::string_view ns = ns_.attributeNamespace(e, a);
        spend(0);
        return ns;
    }
    std::optional<XMLNamespaces::QName> resolveValue(pugi::xml_node e, std::string_view qname) {
        auto q = ns_.resolveValue(e, qname);
        spend(0);
        return q;
    }

    [[noreturn]] static void expansionError() {
        throw ESOAPDomConvertError("Invalid SOAP response: its references expand to more than " +
                                   std::to_string(kExpansionFactor) + " times the size of the message");
    }

    void findParts() {
        envelope_ = doc_.document_element();
        if (!envelope_) throw ESOAPDomConvertError("Invalid SOAP Response");
        const std::string_view local = localNameOf(envelope_);
        const std::string_view ns = elementNamespace(envelope_);
        if (local != "Envelope" || ns != kEnvelopeNs)
            throw ESOAPDomConvertError("DocumentElement " + std::string(kEnvelopeNs) + ":Envelope expected, " +
                                       std::string(ns) + ":" + std::string(local) + " found");

        bool anyElement = false;
        for (pugi::xml_node c = envelope_.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            anyElement = true;
            const std::string_view name = localNameOf(c);
            pugi::xml_node* part = name == "Header" ? &header_ : name == "Body" ? &body_ : nullptr;
            if (!part) continue;
            if (*part) throw ESOAPDomConvertError("Invalid SOAP response");
            *part = c;
        }
        if (!anyElement) throw ESOAPDomConvertError("Invalid SOAP request");
        if (body_) response_ = responseElement(body_);
    }

    // The Body's first element child; but multi-reference elements (with an
    // id) that some servers write before the answer they belong to are
    // passed over, when an element without one follows.
    static pugi::xml_node responseElement(pugi::xml_node body) {
        const pugi::xml_node first = firstElementChild(body);
        for (pugi::xml_node c = first; c; c = c.next_sibling())
            if (c.type() == pugi::node_element && !c.attribute("id")) return c;
        return first;
    }

    void readHeaders(const PortInfo& port, std::vector<std::unique_ptr<TSOAPHeader>>& inbound) {
        for (pugi::xml_node h = header_.first_child(); h; h = h.next_sibling()) {
            if (h.type() != pugi::node_element) continue;
            const std::string_view local = localNameOf(h);
            if (const HeaderInfo* info = port.findHeader(local, elementNamespace(h))) {
                inbound.push_back(readHeader(h, *info));
                continue;
            }
            for (pugi::xml_attribute a = h.first_attribute(); a; a = a.next_attribute()) {
                const std::string_view value = a.value();
                if (xmlLocalName(a.name()) == "mustUnderstand" && (value == "1" || iequals(value, "true")))
                    throw ERemotableException("Soap header " + std::string(local) +
                                                  " with attribute 'mustUnderstand' set to true was not handled",
                                              "MustUnderstand");
            }
        }
    }

    std::unique_ptr<TSOAPHeader> readHeader(pugi::xml_node h, const HeaderInfo& info) {
        const RemotableTypeInfo* type = types_.find(info.type);
        if (!type || type->kind != RemotableTypeInfo::Kind::Record || !type->create)
            throw std::logic_error("header type " + info.name + " is not registered as a record");
        Nesting nesting(*this);
        std::unique_ptr<TRemotable> record = makeRecord(h, *type);
        auto* header = dynamic_cast<TSOAPHeader*>(record.get());
        if (!header) throw std::logic_error("header type " + info.name + " is not a TSOAPHeader");
        record.release();
        std::unique_ptr<TSOAPHeader> owned(header);
        for (pugi::xml_attribute a = h.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view local = xmlLocalName(a.name());
            const std::string_view value = a.value();
            if (local == "mustUnderstand")
                owned->setMustUnderstand(value == "1" || iequals(value, "true"));
            else if (local == "actor")
                owned->setActor(std::string(value));
        }
        return owned;
    }

    void readBody(const OperationInfo& op, std::span<const ArgRef> args, ArgRef result) {
        if (localNameOf(response_) == "Fault") readFault(response_)->raise();

        // The result: the only element child, else the first called
        // Result or Return. Its name and the response element's play no
        // other part.
        pugi::xml_node resultElement;
        if (result.type && result.slot) {
            std::size_t count = 0;
            pugi::xml_node only, named;
            for (pugi::xml_node c = response_.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element) continue;
                if (++count == 1) only = c;
                const std::string_view local = localNameOf(c);
                if (!named && (iequals(local, "Result") || iequals(local, "Return"))) named = c;
            }
            resultElement = count == 1 ? only : named;
            if (!resultElement && result.type->kind != ValueKind::Record)
                throw ESOAPDomConvertError("SOAP Response Packet: result element expected, received \"" +
                                           xmlText(response_) + "\"");
            if (resultElement) readValue(resultElement, *result.type, result.slot, true);
        }

        // Output parameters by their declared names, exactly; the first
        // element of a name fills it.
        std::vector<bool> filled(op.params.size());
        const std::size_t params = std::min(op.params.size(), args.size());
        for (pugi::xml_node c = response_.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || c == resultElement) continue;
            const std::string_view local = localNameOf(c);
            for (std::size_t i = 0; i < params; ++i) {
                if (op.params[i].direction != ParamDirection::Out || filled[i] || op.params[i].name != local) continue;
                filled[i] = true;
                readValue(c, *args[i].type, args[i].slot, true);
                break;
            }
        }
    }

    // The exception that a Fault element stands for; raise() throws it as its own type.
    std::unique_ptr<ERemotableException> readFault(pugi::xml_node fault) {
        pugi::xml_node code, text, detail, actor;
        for (pugi::xml_node c = fault.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            const std::string_view local = localNameOf(c);
            if (iequals(local, "faultcode"))
                code = c;
            else if (iequals(local, "faultstring"))
                text = c;
            else if (iequals(local, "detail"))
                detail = c;
            else if (iequals(local, "faultactor"))
                actor = c;
        }
        const std::string message = text ? elementText(text) : std::string();

        // A typed detail, or a detail whose first element is typed, may name a
        // registered fault type. That element may refer to its record by
        // href, which stands for the record as it does for values.
        Nesting nesting(*this);
        pugi::xml_node typed;
        pugi::xml_attribute typeAttr;
        if (detail) {
            if ((typeAttr = typeAttribute(detail))) {
                typed = detail;
            } else if (const pugi::xml_node first = firstElementChild(detail)) {
                const pugi::xml_node entry = resolve(first, nesting).element;
                if ((typeAttr = typeAttribute(entry))) typed = entry;
            }
        }
        std::unique_ptr<ERemotableException> e;
        if (typed) {
            if (auto q = resolveValue(typed, typeAttr.value())) {
                const RemotableTypeInfo* info = types_.find(q->ns, q->local);
                if (info && info->kind == RemotableTypeInfo::Kind::Fault && info->createFault && info->faultFields) {
                    e = readFaultFields(typed, *info, message);
                    // Some servers leave the fault string empty and put the
                    // message in the detail only.
                    if (message.empty())
                        if (const std::string* field = messageField(*e, *info); field && !field->empty())
                            e = readFaultFields(typed, *info, *field);
                }
            }
        }
        if (!e) e = std::make_unique<ERemotableException>(message);
        e->setFaultCode(code ? elementText(code) : std::string());
        e->setFaultActor(actor ? elementText(actor) : std::string());
        e->setFaultDetail(detail ? xmlText(detail) : std::string());
        return e;
    }

    std::unique_ptr<ERemotableException> readFaultFields(pugi::xml_node typed, const RemotableTypeInfo& info,
                                                         const std::string& message) {
        std::unique_ptr<ERemotableException> e = info.createFault(message);
        Nesting nesting(*this);
        fillFields(typed, info.faultFields(), static_cast<void*>(e.get()));
        return e;
    }

    // The text field of fault e that the registration names as its message.
    static const std::string* messageField(ERemotableException& e, const RemotableTypeInfo& info) {
        if (info.messageField.empty()) return nullptr;
        for (const FieldInfo& f : info.faultFields())
            if (f.name == info.messageField && f.type->kind == ValueKind::Text)
                return static_cast<const std::string*>(f.slot(static_cast<void*>(&e)));
        return nullptr;
    }

    // Reads the value that element e stands for into slot (of type t).
    // trimScalar: the value is a result or an output parameter, whose integer
    // text is stripped of surrounding white space.
    void readValue(pugi::xml_node e, const ValueType& t, void* slot, bool trimScalar) {
        Nesting nesting(*this);
        if (plainScalars_ && (t.kind == ValueKind::Text || (t.kind == ValueKind::Int && !trimScalar))) {
            // One call for the text, where the general path takes five; an
            // element without text (empty, or holding elements) goes that way.
            const char* text = e.child_value();
            if (*text) {
                spend(1);
                const std::string_view s(text);
                spendText(s.size());
                if (t.kind == ValueKind::Text)
                    static_cast<std::string*>(slot)->assign(s);
                else
                    *static_cast<int32_t*>(slot) = StrToInt(s);
                return;
            }
        }
        const Value v = resolve(e, nesting);
        switch (t.kind) {
            case ValueKind::Int: {
                std::string_view s = v.nil ? std::string_view{} : scalarText(v.first);
                if (trimScalar) s = trimmed(s);
                *static_cast<int32_t*>(slot) = StrToInt(s);
                break;
            }
            case ValueKind::Text:
                static_cast<std::string*>(slot)->assign(v.nil ? std::string_view{} : scalarText(v.first));
                break;
            case ValueKind::Bool: {
                const std::string_view s = trimmed(v.nil ? std::string_view{} : scalarText(v.first));
                // Any text other than the four spellings reads as false.
                *static_cast<bool*>(slot) = s == "1" || iequals(s, "true");
                break;
            }
            case ValueKind::Decimal: {
                auto& decimal = *static_cast<std::unique_ptr<TXSDecimal>*>(slot);
                if (v.nil || !v.first)
                    decimal.reset();
                else
                    decimal = std::make_unique<TXSDecimal>(std::string(scalarText(v.first)));
                break;
            }
            case ValueKind::Record:
                t.setRecord(slot, v.nil || !v.first ? nullptr : makeRecord(v.element, recordInfo(t)));
                break;
            case ValueKind::Array:
                t.clear(slot);
                if (!v.nil && !(positioned_ && v.first && readPositionedItems(e, v.element, t, slot))) {
                    for (pugi::xml_node c = v.first;; c = c.next_sibling()) {
                        const pugi::xml_node_type type = c.type();  // node_null past the last child
                        if (type == pugi::node_null) break;
                        if (type == pugi::node_element) readValue(c, *t.item, t.append(slot), false);
                    }
                }
                break;
        }
    }

    // The attribute of e with this local name in the SOAP encoding namespace.
    pugi::xml_attribute encodingAttribute(pugi::xml_node e, const char* local) {
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
            if (xmlLocalNameIs(a.name(), local) && attributeNamespace(e, a) == kEncodingNs) return a;
        return {};
    }

    // A partial array (an offset on the array) or a sparse one (positions on
    // its items): the declared length counts, each item lands at its
    // position, the first at the offset and any other after the one before
    // it, and the entries between stay absent. False, with nothing read,
    // when neither attribute is there. named: the element the array was
    // read for, which errors name.
    bool readPositionedItems(pugi::xml_node named, pugi::xml_node array, const ValueType& t, void* slot) {
        const pugi::xml_attribute offset = encodingAttribute(array, "offset");
        bool positioned = offset;
        for (pugi::xml_node c = array.first_child(); c && !positioned; c = c.next_sibling())
            positioned = c.type() == pugi::node_element && encodingAttribute(c, "position");
        if (!positioned) return false;

        const std::string name(localNameOf(named));
        const auto fail = [&](const std::string& what) -> void {
            throw ESOAPDomConvertError("Invalid SOAP response: the array \"" + name + "\" " + what);
        };
        const pugi::xml_attribute arrayType = encodingAttribute(array, "arrayType");
        const std::optional<std::size_t> length = bracketedNumber(arrayType.value(), true);
        if (!length) fail(std::string("has no numeric length in its SOAP-ENC:arrayType \"") + arrayType.value() + "\"");
        // Absent entries cost memory as read ones do; a tiny message may not
        // declare a huge array.
        if (*length > workLeft_)
            fail("declares " + std::to_string(*length) + " items, more than a message of this size can hold");
        spend(*length);
        for (std::size_t i = 0; i < *length; ++i) t.append(slot);

        const auto position = [&](pugi::xml_attribute a, const char* what) {
            const std::optional<std::size_t> at = bracketedNumber(a.value(), false);
            if (!at) fail(std::string("has the ") + what + " \"" + a.value() + "\", which is not a number");
            return *at;
        };
        std::vector<bool> taken(*length);
        std::size_t next = offset ? position(offset, "offset") : 0;
        for (pugi::xml_node c = array.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (const pugi::xml_attribute at = encodingAttribute(c, "position")) next = position(at, "position");
            if (next >= *length)
                fail("of length " + std::to_string(*length) + " has an item at position [" + std::to_string(next) +
                     "]");
            if (taken[next]) fail("has two items at position [" + std::to_string(next) + "]");
            taken[next] = true;
            readValue(c, *t.item, const_cast<void*>(t.at(slot, next)), false);
            ++next;
        }
        return true;
    }

    // The number in "[n]", or with last, in the last brackets of "type[n]";
    // nullopt for anything else (several dimensions included). Numbers too
    // large to hold come back as the largest size, beyond any array.
    static std::optional<std::size_t> bracketedNumber(std::string_view s, bool last) {
        const std::size_t open = last ? s.rfind('[') : 0;
        if (open == std::string_view::npos || s.size() < open + 3 || s[open] != '[' || s.back() != ']')
            return std::nullopt;
        const std::string_view digits = s.substr(open + 1, s.size() - open - 2);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        std::size_t n = 0;
        for (const char c : digits) {
            const auto d = static_cast<std::size_t>(c - '0');
            if (n > (SIZE_MAX - d) / 10) return SIZE_MAX;
            n = n * 10 + d;
        }
        return n;
    }

    // The element that holds a value and its first child node. nil: the
    // value is nil by its attribute, or refers to nothing; an element without
    // child nodes (no first) is nil as well.
    struct Value {
        pugi::xml_node element, first;
        bool nil;
    };

    // Follows href to the element that holds the value.
    Value resolve(pugi::xml_node e, Nesting& nesting) {
        if (plainValues_) {
            spend(1);
            return {e, e.first_child(), false};
        }
        for (;;) {
            const char* href = nullptr;
            bool nil = false;
            std::size_t attributes = 0;
            for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
                ++attributes;
                const char* name = a.name();
                if (name[0] == 'h' && std::strcmp(name, "href") == 0) {
                    href = a.value();
                    continue;
                }
                const char* local = xmlLocalPart(name);
                if ((xmlNameEquals(local, "nil") || xmlNameEquals(local, "NULL")) &&
                    attributeNamespace(e, a) == kXSI2001) {
                    const std::string_view value = a.value();
                    nil = nil || value == "1" || value == "true";
                }
            }
            spend(1 + attributes);
            if (nil) return {e, {}, true};
            if (!href) return {e, e.first_child(), false};

            std::string_view id = href;
            if (!id.empty() && id.front() == '#') id.remove_prefix(1);
            // A reference that leads nowhere reads as an element without content.
            const pugi::xml_node target = findId(id);
            if (!target) return {e, {}, true};
            if (std::find(resolving_.begin(), resolving_.end(), target) != resolving_.end())
                throw ESOAPDomConvertError("Invalid SOAP response: the reference \"#" + std::string(id) +
                                           "\" leads back into the value that it is part of");
            enterLevel();
            ++nesting.targets;
            resolving_.push_back(target);
            e = target;
        }
    }

    // The element with the given id: among the children of the response
    // element, then of each of its ancestors; failing those, anywhere in the
    // message, because some servers write a shared record in place, with its
    // id on an element nested in another value.
    pugi::xml_node findId(std::string_view id) {
        if (!idsIndexed_) indexIds();
        const auto [lo, hi] = std::equal_range(ids_.begin(), ids_.end(), Id{id, {}},
                                               [](const Id& a, const Id& b) { return a.id < b.id; });
        if (lo == hi) return {};
        spend(static_cast<std::size_t>(hi - lo));
        pugi::xml_node scope = response_ ? response_ : body_ ? body_ : envelope_;
        for (; scope; scope = scope.parent())
            for (auto it = lo; it != hi; ++it)
                if (it->element.parent() == scope) return it->element;
        return lo->element;
    }

    // The text of a scalar, given its first child node: the only text
    // child's text; the concatenated text of text-only content; otherwise the
    // XML of the children. The view lives until the next call.
    std::string_view scalarText(pugi::xml_node first) {
        const pugi::xml_node_type type = first.type();
        if (type == pugi::node_null) return {};
        std::string_view s;
        if ((type == pugi::node_pcdata || type == pugi::node_cdata) && !first.next_sibling()) {
            s = first.value();
        } else {
            text_.clear();
            bool textOnly = true;
            for (pugi::xml_node c = first; c && textOnly; c = c.next_sibling()) textOnly = isText(c);
            for (pugi::xml_node c = first; c; c = c.next_sibling()) {
                if (textOnly)
                    text_.append(c.value());
                else
                    appendXML(text_, c);
            }
            s = text_;
        }
        spendText(s.size());
        return s;
    }

    std::string elementText(pugi::xml_node e) {
        const pugi::xml_node first = e.first_child();
        return first ? std::string(scalarText(first)) : std::string();
    }

    // The type attribute of e: 2001 schema instance, then 1999, then
    // 2000/10, then any attribute whose local name is "type".
    pugi::xml_attribute typeAttribute(pugi::xml_node e) {
        pugi::xml_attribute best;
        std::size_t bestRank = std::size(kXSIByPreference) + 1;
        std::size_t count = 0;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            if (!xmlLocalNameIs(a.name(), "type")) continue;
            if (++count == 1) best = a;
        }
        if (count <= 1) return best;  // the only candidate wins whatever its namespace
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
            if (!xmlLocalNameIs(a.name(), "type")) continue;
            const std::string_view ns = attributeNamespace(e, a);
            std::size_t rank = 0;
            while (rank < std::size(kXSIByPreference) && kXSIByPreference[rank] != ns) ++rank;
            if (rank < bestRank) {
                best = a;
                bestRank = rank;
            }
        }
        return best;
    }

    const RemotableTypeInfo& recordInfo(const ValueType& t) {
        for (const auto& [type, info] : recordTypes_)
            if (type == &t) return *info;
        const RemotableTypeInfo* info = types_.find(t.cppType);
        if (!info || info->kind != RemotableTypeInfo::Kind::Record || !info->create || !info->isInstance)
            throw std::logic_error(std::string("record type ") + t.cppType.name() + " is not registered");
        recordTypes_.emplace_back(&t, info);
        return *info;
    }

    // A record of the declared type, or of the registered type that e's type
    // attribute names when that type derives from the declared one.
    std::unique_ptr<TRemotable> makeRecord(pugi::xml_node e, const RemotableTypeInfo& declared) {
        std::unique_ptr<TRemotable> record;
        if (const pugi::xml_attribute typeAttr = typeAttribute(e)) {
            const auto q = resolveValue(e, typeAttr.value());
            if (q && !(q->ns == declared.ns && q->local == declared.name)) {
                const RemotableTypeInfo* named = types_.find(q->ns, q->local);
                if (named && named->kind == RemotableTypeInfo::Kind::Record && named->create) {
                    auto candidate = named->create();
                    if (declared.isInstance(*candidate)) record = std::move(candidate);
                }
            }
        }
        if (!record) record = declared.create();
        fillFields(e, record->fields(), static_cast<void*>(record.get()));
        return record;
    }

    // Fills each field from the first not yet used child element whose local
    // name is the field's name. self: the object as its root class.
    void fillFields(pugi::xml_node e, std::span<const FieldInfo> fields, void* self) {
        pugi::xml_node from = e.first_child();
        if (plainValues_) {
            // Fields usually arrive complete and in order: each child element
            // is then the next field's, and is read as it is met. From the
            // first that is not, the general matching below takes over.
            // (Without references the work budget cannot run out, so
            // charging as we go changes no outcome.)
            std::size_t next = 0;
            for (;; from = from.next_sibling()) {
                const pugi::xml_node_type type = from.type();  // node_null past the last child
                if (type == pugi::node_null) return;
                if (type != pugi::node_element) continue;
                if (next == fields.size() || !xmlLocalNameIs(from.name(), fields[next].name)) break;
                spend(1);
                const FieldInfo& f = fields[next++];
                readValue(from, *f.type, f.slot(self), false);
            }
            fields = fields.subspan(next);
        }
        const std::size_t base = children_.size();
        for (pugi::xml_node c = from;; c = c.next_sibling()) {
            const pugi::xml_node_type type = c.type();  // node_null past the last child
            if (type == pugi::node_null) break;
            if (type == pugi::node_element) children_.push_back({c, false});
        }
        const std::size_t end = children_.size();
        spend(end - base);

        // Fields usually arrive in order: the first unused child is then the
        // match, and the scan stops at once.
        std::size_t firstUnused = base;
        for (const FieldInfo& f : fields) {
            std::size_t match = firstUnused;
            while (match < end && (children_[match].used || !xmlLocalNameIs(children_[match].element.name(), f.name)))
                ++match;
            if (match == end) continue;
            children_[match].used = true;
            while (firstUnused < end && children_[firstUnused].used) ++firstUnused;
            readValue(children_[match].element, *f.type, f.slot(self), false);
        }
        children_.resize(base);
    }

    const TRemotableTypeRegistry& types_;
    std::string converted_;  // the body in UTF-8 when it came in another encoding
    pugi::xml_document doc_;
    XMLNamespaces ns_;
    pugi::xml_node envelope_, header_, body_, response_;

    struct Id {
        std::string_view id;
        pugi::xml_node element;
    };
    std::vector<Id> ids_;
    bool idsIndexed_ = false;
    bool plainValues_ = false;
    bool plainScalars_ = false;
    bool positioned_ = false;  // an offset or position attribute may be there

    std::size_t workLeft_ = 0, textLeft_ = 0, spent_ = 0;
    int depth_ = 0;
    std::vector<pugi::xml_node> resolving_;  // reference targets being read, innermost last

    struct Child {
        pugi::xml_node element;
        bool used;
    };
    std::vector<Child> children_;  // the child elements of the records being read, innermost last
    std::string text_;             // a scalar's text built from several nodes

    std::vector<std::pair<const ValueType*, const RemotableTypeInfo*>> recordTypes_;
};

}  // namespace

void readSOAPResponseInPlace(const TRemotableTypeRegistry& types, const PortInfo& port, const OperationInfo& op,
                             std::string& body, std::span<const ArgRef> args, ArgRef result,
                             std::vector<std::unique_ptr<TSOAPHeader>>& inbound, std::size_t* workSpent) {
    ResponseReader reader(types, body);
    struct Report {
        const ResponseReader& reader;
        std::size_t* out;
        ~Report() {
            if (out) *out = reader.workSpent();
        }
    } report{reader, workSpent};
    reader.read(port, op, args, result, inbound);
}

void readSOAPResponse(const TRemotableTypeRegistry& types, const PortInfo& port, const OperationInfo& op,
                      std::string_view body, std::span<const ArgRef> args, ArgRef result,
                      std::vector<std::unique_ptr<TSOAPHeader>>& inbound, std::size_t* workSpent) {
    std::string copy(body);
    readSOAPResponseInPlace(types, port, op, copy, args, result, inbound, workSpent);
}

}  // namespace vindral
