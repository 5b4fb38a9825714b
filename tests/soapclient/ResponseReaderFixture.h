/*
 * Runs a response text through readSOAPResponse and renders the result as text. ReaderEnv
 * registers the types and builds the port's operations by hand; a test names one of them, and that
 * name selects both the operation and the member of CallValues that receives its result. outcome()
 * calls read(), turns the expected exceptions into text, and otherwise walks the values with
 * dump() and dumpRecord(), guided by the same type descriptors and field tables the reader is
 * given. The operation list, resultSlot() and the argument list in read() have to be changed
 * together, because slots are untyped pointers.
 */
#pragma once
// What the response reader tests share: fresh registries with the address
// records and a few test-only types, a port with one operation per kind of
// result, and a one-line dump of everything a read produced (or of the
// exception it ended in), so that a table row can state its outcome exactly.

#include "ResponseReader.h"
#include "soap/AddressRecords.h"
#include "soapclient/Exceptions.h"
#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "support/SOAPEnvelope.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vindral {

namespace readertest {

inline const std::string kAddressNs = addressNamespace("adres.example");
inline constexpr const char* kTestNs = "urn:test";
inline constexpr const char* kFaultNs = "urn:test-fault";

// A service fault type: an exception with two text fields, registered like a record.
class TestFault : public RaisableFault<TestFault> {
public:
    using RaisableFault::RaisableFault;
    std::string errorMessage;
    std::string requestID;
    // Static, unlike the virtual fields() of the records, so the table can be had without an
    // exception object. The array inside is static too, which keeps the returned span valid.
    static std::span<const FieldInfo> fields() {
        static const FieldInfo table[] = {FAULT_FIELD(TestFault, errorMessage), FAULT_FIELD(TestFault, requestID)};
        return table;
    }
};

// A record type derived from PCReeks, for type attributes naming a subtype.
class PCReeksPlus : public PCReeks {
public:
    std::string bijzonderheid;
    std::span<const FieldInfo> fields() const override {
        // A span cannot be extended, so the base table is copied once and the new field is
        // appended. The temporary PCReeks is there because fields() is a virtual member; its
        // dynamic type makes the call return the base table and not this one.
        static const std::vector<FieldInfo> table = [] {
            PCReeks base;
            std::vector<FieldInfo> t(base.fields().begin(), base.fields().end());
            t.push_back(REMOTABLE_FIELD(PCReeksPlus, bijzonderheid));
            return t;
        }();
        return table;
    }
};

// Every scalar kind and arrays of scalars in one record.
class Row : public TRemotable {
public:
    // The defaults here are values that dumpRecord() leaves out, so a field that was not read does
    // not appear in a row's text.
    std::string code;
    int32_t number = 0;
    bool flag = false;
    std::unique_ptr<TXSDecimal> amount;
    std::vector<std::string> notes;
    std::vector<int32_t> counts;
    std::span<const FieldInfo> fields() const override {
        // A member missing from this table is not visible in a dump, and the dump shows the fields
        // in this order.
        static const FieldInfo table[] = {REMOTABLE_FIELD(Row, code),  REMOTABLE_FIELD(Row, number),
                                          REMOTABLE_FIELD(Row, flag),  REMOTABLE_FIELD(Row, amount),
                                          REMOTABLE_FIELD(Row, notes), REMOTABLE_FIELD(Row, counts)};
        return table;
    }
};
using RowArray = std::vector<std::unique_ptr<Row>>;

// Records that can nest without end: for depth limits and reference cycles.
class Chain : public TRemotable {
public:
    std::string name;
    // Nests through a single record field, whereas Tree below nests through an array, so both ways
    // down can be tested.
    std::unique_ptr<Chain> next;
    std::span<const FieldInfo> fields() const override {
        static const FieldInfo table[] = {REMOTABLE_FIELD(Chain, name), REMOTABLE_FIELD(Chain, next)};
        return table;
    }
};

class Tree : public TRemotable {
public:
    std::string leaf;
    std::vector<std::unique_ptr<Tree>> kids;
    std::span<const FieldInfo> fields() const override {
        static const FieldInfo table[] = {REMOTABLE_FIELD(Tree, leaf), REMOTABLE_FIELD(Tree, kids)};
        return table;
    }
};

// Declares no methods: the type serves as the key under which the port and its header class are
// registered, and the operations are added by ReaderEnv.
class TestPort : public IInvokable {};
class TestStub : public TestPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
};

// The values one call reads into. Results and output parameters start from
// sentinels, so that "left alone" shows in a dump.
struct CallValues {
    std::string text = "unset";
    int32_t integer = -1;
    bool boolean = false;
    std::unique_ptr<TXSDecimal> decimal = std::make_unique<TXSDecimal>("unset");
    // Result slots without a sentinel start as null or empty; the result is dumped whether it
    // changed or not.
    std::unique_ptr<PCReeksSearchPartsPagedResult> paged;
    std::unique_ptr<PCReeks> reeks;
    RowArray rows;
    std::vector<std::string> texts;
    std::unique_ptr<Chain> chain;
    std::unique_ptr<Tree> tree;

    bool plError = false;
    std::string pcMessage = "unset";
    int32_t piCount = -1;
    // Starts with one null item, which dumps as [null], so an array that was read as empty shows
    // up as []. A lambda is needed because a vector of unique_ptr cannot be filled from a braced
    // list of items.
    RowArray ttRows = [] {
        RowArray a;
        a.emplace_back();
        return a;
    }();
    std::unique_ptr<TXSDecimal> pdAmount = std::make_unique<TXSDecimal>("unset");
};

class ReaderEnv {
public:
    ReaderEnv() {
        registerAddressTypes(types, kAddressNs);
        types.registerRecord<PCReeksPlus>(kTestNs, "PCReeksPlus");
        types.registerRecord<Row>(kTestNs, "Row");
        types.registerArray<RowArray>(kTestNs, "RowArray");
        types.registerRecord<Chain>(kTestNs, "Chain");
        types.registerRecord<Tree>(kTestNs, "Tree");
        types.registerFault<TestFault>(kFaultNs, "TestFault", "errorMessage");

        inv.registerHeaderClass<HeaderAuthenticate>(typeid(TestPort), "HeaderAuthenticate", kAddressNs);
        // One input and five output parameters. read() and outcome() recognise the operations that
        // use this list by its size of six, and read() pairs its slots with it by position.
        const std::vector<ParamInfo> outs = {
            inParam<std::string>("pcInput"),    outParam<bool>("plError"),
            outParam<std::string>("pcMessage"), outParam<int32_t>("piCount"),
            outParam<RowArray>("ttRows"),       outParam<std::unique_ptr<TXSDecimal>>("pdAmount"),
        };
        // Adds an operation to the port. A null result type stands for an operation that returns
        // nothing.
        auto op = [&](std::string name, const ValueType* result, std::vector<ParamInfo> params = {}) {
            port.operations.push_back({std::move(name), std::move(params), result});
        };
        op("text", &valueTypeOf<std::string>());
        op("int", &valueTypeOf<int32_t>());
        op("bool", &valueTypeOf<bool>());
        op("decimal", &valueTypeOf<std::unique_ptr<TXSDecimal>>());
        op("paged", &valueTypeOf<std::unique_ptr<PCReeksSearchPartsPagedResult>>());
        op("reeks", &valueTypeOf<std::unique_ptr<PCReeks>>());
        op("rows", &valueTypeOf<RowArray>());
        op("texts", &valueTypeOf<std::vector<std::string>>());
        op("chain", &valueTypeOf<std::unique_ptr<Chain>>());
        op("tree", &valueTypeOf<std::unique_ptr<Tree>>());
        op("outs", &valueTypeOf<std::unique_ptr<PCReeks>>(), outs);
        op("void", nullptr, outs);
    }

    // Throws for an unknown name instead of returning null. outcome() does not catch logic_error,
    // so a misspelt name fails the test and cannot pass for a reader result.
    const OperationInfo& operation(const std::string& name) const {
        const OperationInfo* op = port.findOperation(name);
        if (!op) throw std::logic_error("no test operation " + name);
        return *op;
    }

    // The slot of values that receives op's result.
    static ArgRef resultSlot(const OperationInfo& op, CallValues& v) {
        // No result type means no slot either, and outcome() then leaves out the R= part.
        if (!op.result) return {nullptr, nullptr};
        void* slot = nullptr;
        // The chosen member must have exactly the type the constructor gave this operation, since
        // the compiler cannot check it through the void pointer. An operation added there needs a
        // branch here, or its slot stays null.
        if (op.name == "text")
            slot = &v.text;
        else if (op.name == "int")
            slot = &v.integer;
        else if (op.name == "bool")
            slot = &v.boolean;
        else if (op.name == "decimal")
            slot = &v.decimal;
        else if (op.name == "paged")
            slot = &v.paged;
        else if (op.name == "reeks" || op.name == "outs")
            slot = &v.reeks;
        else if (op.name == "rows")
            slot = &v.rows;
        else if (op.name == "texts")
            slot = &v.texts;
        else if (op.name == "chain")
            slot = &v.chain;
        else if (op.name == "tree")
            slot = &v.tree;
        return {op.result, slot};
    }

    // Reads body as the response of op into values; inbound receives headers,
    // work (when given) the reader's count of work done.
    void read(const std::string& opName, std::string_view body, CallValues& v,
              std::vector<std::unique_ptr<TSOAPHeader>>& inbound, std::size_t* work = nullptr) const {
        const OperationInfo& op = operation(opName);
        std::vector<ArgRef> args;
        // The input parameter needs a slot as well, to keep the positions of the others; its value
        // does not appear in the dump.
        std::string input = "in";
        if (op.params.size() == 6) {
            // Types come from the operation and addresses from v, so entry i must point to a
            // member of the type of parameter i.
            args = {{op.params[0].type, &input},     {op.params[1].type, &v.plError}, {op.params[2].type, &v.pcMessage},
                    {op.params[3].type, &v.piCount}, {op.params[4].type, &v.ttRows},  {op.params[5].type, &v.pdAmount}};
        }
        readSOAPResponse(types, port, op, body, args, resultSlot(op, v), inbound, work);
    }

    // One line: "R=<result> <out>=<value>... H=[<headers>]", output parameters
    // only where they changed; or "<Exception>: <message> [<fault parts>]".
    std::string outcome(const std::string& opName, std::string_view body) const;

    std::string dump(const ValueType& t, const void* slot) const;

    // Declaration order matters: port is initialised by a call on inv, so inv must come before it.
    // The constructor body then adds the operations to the registered PortInfo itself, through the
    // reference.
    TRemotableTypeRegistry types;
    TInvokableClassRegistry inv;
    PortInfo& port =
        inv.registerInterface<TestPort, TestStub>("{7D1C0F3A-0000-4000-8000-000000000001}", kAddressNs, "UTF-8");

private:
    std::string dumpRecord(const TRemotable& r) const;
    // Mutable because the dump functions are const. outcome() clears it before dumping but dump()
    // does not, so calling dump() directly twice on one record marks the second as shared.
    mutable std::set<const void*> seen_;  // records met in one dump: none may appear twice
};

// Adds the quotes without escaping. They keep the text "0" apart from the number 0, which
// dumpRecord() leaves out.
inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

inline std::string ReaderEnv::dumpRecord(const TRemotable& r) const {
    std::string out;
    // The insert fails when this address was met before in the same dump, meaning that two owners
    // hold one record. The marker then makes the row's comparison fail.
    if (!seen_.insert(&r).second) out += "!SHARED!";
    // Looked up by the dynamic type, so a PCReeksPlus read into a PCReeks slot appears under its
    // own name; r.fields() below likewise includes its extra field.
    const RemotableTypeInfo* info = types.find(typeid(r));
    out += info ? info->name : "?";
    out += "{";
    bool first = true;
    for (const FieldInfo& f : r.fields()) {
        const void* slot = r.fieldSlot(f);
        std::string value = dump(*f.type, slot);
        // Fields at their defaults are left out: rows state what was read.
        if (value == "0" || value == "\"\"" || value == "false" || value == "null" || value == "[]") continue;
        // Skipped fields leave first untouched, so there is no stray comma: a Row with only number
        // 5 and flag true gives Row{number=5,flag=true}. A nested record with nothing but defaults
        // is still shown, as its name and {}.
        out += (first ? "" : ",") + std::string(f.name) + "=" + value;
        first = false;
    }
    return out + "}";
}

inline std::string ReaderEnv::dump(const ValueType& t, const void* slot) const {
    switch (t.kind) {
        case ValueKind::Int: return std::to_string(*static_cast<const int32_t*>(slot));
        case ValueKind::Text: return quoted(*static_cast<const std::string*>(slot));
        case ValueKind::Bool: return *static_cast<const bool*>(slot) ? "true" : "false";
        case ValueKind::Decimal: {
            const auto& d = *static_cast<const std::unique_ptr<TXSDecimal>*>(slot);
            // A decimal with empty text gives dec("") and an absent one null, so the two can be
            // told apart.
            return d ? "dec(" + quoted(d->text()) + ")" : "null";
        }
        case ValueKind::Record: {
            const TRemotable* r = t.getRecord(slot);
            return r ? dumpRecord(*r) : "null";
        }
        case ValueKind::Array: {
            std::string out = "[";
            // Items are dumped recursively with the item type's descriptor. A missing record keeps
            // its place, as in [null,Row{}].
            for (std::size_t i = 0; i < t.size(slot); ++i) out += (i ? "," : "") + dump(*t.item, t.at(slot, i));
            return out + "]";
        }
    }
    return "?";
}

// Lists the non-empty parts of a fault, for example " [code=x; detail=y]". The leading space
// belongs to the result, so it can follow the message directly and vanishes when there are no
// parts.
inline std::string faultParts(const ERemotableException& e) {
    std::string parts;
    auto add = [&](const char* name, const std::string& v) {
        if (!v.empty()) parts += (parts.empty() ? "" : "; ") + std::string(name) + "=" + v;
    };
    add("code", e.faultCode());
    add("actor", e.faultActor());
    add("detail", e.faultDetail());
    // The parameter is the base class, so the two extra fields are reached by a cast that yields
    // null for other faults.
    if (auto* t = dynamic_cast<const TestFault*>(&e)) {
        add("errorMessage", t->errorMessage);
        add("requestID", t->requestID);
    }
    return parts.empty() ? "" : " [" + parts + "]";
}

inline std::string ReaderEnv::outcome(const std::string& opName, std::string_view body) const {
    CallValues v;
    // An untouched second set of sentinels, against which the output parameters are compared after
    // the read.
    const CallValues initial;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    try {
        read(opName, body, v, inbound);
    } catch (const TestFault& e) {
        // This handler has to stand before the one for ERemotableException, which is a base of
        // TestFault and would otherwise take it under the wrong name.
        return std::string("TestFault: ") + e.what() + faultParts(e);
    } catch (const ERemotableException& e) {
        return std::string("ERemotableException: ") + e.what() + faultParts(e);
    } catch (const ESOAPDomConvertError& e) {
        return std::string("ESOAPDomConvertError: ") + e.what();
    } catch (const EDOMParseError& e) {
        return std::string("EDOMParseError: ") + e.what();
    } catch (const EConvertError& e) {
        return std::string("EConvertError: ") + e.what();
    }
    // Addresses left from an earlier call may since have been reused for new records, which would
    // then be marked as shared.
    seen_.clear();
    const OperationInfo& op = operation(opName);
    std::vector<std::string> parts;
    if (op.result) {
        ArgRef r = resultSlot(op, v);
        parts.push_back("R=" + dump(*r.type, r.slot));
    }
    if (op.params.size() == 6) {
        auto out = [&](const char* name, const ValueType& t, const void* now, const void* before) {
            const std::string value = dump(t, now);
            // Compares the dumped texts, so a parameter set to its own sentinel looks untouched:
            // plError=false is not reported, while a piCount going from -1 to 3 gives piCount=3.
            if (value != dump(t, before)) parts.push_back(std::string(name) + "=" + value);
        };
        out("plError", valueTypeOf<bool>(), &v.plError, &initial.plError);
        out("pcMessage", valueTypeOf<std::string>(), &v.pcMessage, &initial.pcMessage);
        out("piCount", valueTypeOf<int32_t>(), &v.piCount, &initial.piCount);
        out("ttRows", valueTypeOf<RowArray>(), &v.ttRows, &initial.ttRows);
        out("pdAmount", valueTypeOf<std::unique_ptr<TXSDecimal>>(), &v.pdAmount, &initial.pdAmount);
    }
    if (!inbound.empty()) {
        std::string h = "H=[";
        for (std::size_t i = 0; i < inbound.size(); ++i) {
            // Uses the same set of seen records as the result, so a record held by both a header
            // and the body would be marked.
            h += (i ? "," : "") + dumpRecord(*inbound[i]);
            if (inbound[i]->mustUnderstand()) h += "(mustUnderstand)";
        }
        parts.push_back(h + "]");
    }
    std::string line;
    // Parts are joined by single spaces. A "void" read that changes nothing and brings no headers
    // gives an empty line.
    for (const auto& p : parts) line += (line.empty() ? "" : " ") + p;
    return line;
}

// A response in the shape servers write: the usual namespaces on the
// envelope, an optional Header, and body as the Body's content.
inline std::string envelope(const std::string& body, const std::string& header = {}) {
    // Binds the prefix t to the test namespace, so bodies can name the test types. Body and header
    // are passed on as plain strings, so markup in them has to be written out by the caller.
    return SOAPEnvelope{
        .lineAfterDeclaration = true, .serviceNs = kAddressNs, .moreNamespaces = {{"t", kTestNs}}, .header = header}(
        body);
}

// An rpc response element holding children.
inline std::string response(const std::string& children, const std::string& extraBody = {}) {
    // The element is called opResponse whichever operation is read. extraBody goes after it as a
    // sibling, which is the place for elements that the response refers to.
    return envelope("<ns1:opResponse>" + children + "</ns1:opResponse>" + extraBody);
}

}  // namespace readertest

}  // namespace vindral
