// Whole requests as they go on the wire, compared byte for byte (and as
// normalised XML first, so that a failure names the first differing element).
#include "RequestWriter.h"
#include "SourceDir.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"
#include "soapclient/THTTPRIO.h"
#include "soapclient/WireContract.h"
#include "support/XMLCompare.h"
#include "verzaanvraag/verzaanvraag.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

using namespace vindral;

namespace {

// An expected request kept in tests/data/requests (one trailing line break
// of the file is not part of it).
std::string expectedFile(const std::string& name) {
    // Binary mode keeps the platform from translating line ends, which matters because the text is
    // compared byte for byte.
    std::ifstream in(std::string(VINDRAL_SOURCE_DIR) + "/tests/data/requests/" + name, std::ios::binary);
    // EXPECT_TRUE records the failure and lets the function go on, so a file that cannot be opened
    // yields an empty text and the caller's comparison fails as well.
    EXPECT_TRUE(in) << "missing " << name;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // At most one '\n' goes: a file ending in two keeps the first, and a '\r' before the break
    // would stay and show up as a difference.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Pairs the type descriptor of T with the address of v. Nothing is copied or owned, so v must live
// until the write call has returned. A temporary written directly in that call's argument list
// does, because it lasts to the end of the full expression. The slot is a non-const pointer, hence
// the const_cast.
template <class T>
ArgRef arg(const T& v) {
    return {&valueTypeOf<T>(), const_cast<T*>(&v)};
}

// The text is handed over as it stands, which lets cases below use an empty or non-numeric
// decimal.
std::unique_ptr<TXSDecimal> decimal(std::string text) { return std::make_unique<TXSDecimal>(std::move(text)); }

std::unique_ptr<Inner> inner(int32_t code, std::string label) {
    auto r = std::make_unique<Inner>();
    r->code = code;
    r->label = std::move(label);
    return r;
}

// The wire contract in fresh registries.
struct Wire {
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    const PortInfo* port;

    // The contract has to be registered before the lookup, because port is whatever inv finds for
    // WirePort at that moment.
    Wire() {
        registerWireContract(inv, types);
        port = inv.find(typeid(WirePort));
    }
    // The enumerator is used as an index into the port's operations, so the order of WireOp has to
    // match the order in which the contract registers them. The lists are taken by value to accept
    // braced lists, but the ArgRefs and header pointers inside still refer to the caller's
    // objects.
    std::string write(WireOp op, std::vector<ArgRef> args, std::vector<TSOAPHeader*> headers = {}) const {
        return writeSOAPRequest(types, *port, port->operations.at(op), args, headers);
    }
};

// One table row. The request is built inside a function, not stored ready-made, so that the locals
// its ArgRefs point to are alive while it is written.
struct Case {
    const char* name;
    std::function<std::string(const Wire&)> write;
    std::string expected;
};

// Runs the cases against one shared Wire. Prefix numbers start again at NS1 in the expected texts,
// so a write must leave nothing behind that changes the next one.
void checkCases(const std::vector<Case>& cases) {
    const Wire wire;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string actual = c.write(wire);
        // Both checks are non-fatal: a request that is equal as XML but differs in its bytes
        // passes here and fails on the next line, and the remaining cases still run.
        EXPECT_XML_EQ(c.expected, actual);
        EXPECT_EQ(c.expected, actual);
    }
}

TEST(RequestWriter, Scalars) {
    const std::string echoOpen = R"(<NS1:echo xmlns:NS1="urn:wt:port">)";
    checkCases({
        {"text, negative int, true, decimal; the output parameter is left out",
         [](const Wire& w) {
             // Fills the slot of the output parameter. Its 7 must not turn up in the expected
             // text, yet the argument has to be passed so that the list matches the operation's
             // parameters.
             int32_t code = 7;
             // The trailing zero shows that the decimal goes out as its text and is not
             // reformatted: "-12.50" does not become "-12.5".
             auto amount = decimal("-12.50");
             return w.write(OpEcho, {arg(std::string("Jan")), arg(int32_t{-42}), arg(true), arg(amount), arg(code)});
         },
         kEnvelope + kBody + ">" + echoOpen +
             R"(<tekst xsi:type="xsd:string">Jan</tekst><number xsi:type="xsd:int">-42</number>)"
             R"(<flag xsi:type="xsd:boolean">true</flag><amount xsi:type="xsd:decimal">-12.50</amount>)"
             "</NS1:echo>" +
             kEnd},
        {"empty text, smallest int, false, absent decimal",
         [](const Wire& w) {
             int32_t code = 0;
             // A null pointer is written as xsi:nil without an xsi:type, whereas the empty string
             // in the same request is an empty element that keeps its type.
             std::unique_ptr<TXSDecimal> none;
             return w.write(OpEcho, {arg(std::string()), arg(int32_t{INT32_MIN}), arg(false), arg(none), arg(code)});
         },
         kEnvelope + kBody + ">" + echoOpen +
             R"(<tekst xsi:type="xsd:string"/><number xsi:type="xsd:int">-2147483648</number>)"
             R"(<flag xsi:type="xsd:boolean">false</flag><amount xsi:nil="true"/>)"
             "</NS1:echo>" +
             kEnd},
        {"markup, quotes, line ends and non-ASCII text",
         [](const Wire& w) {
             int32_t code = 0;
             // A decimal that exists but has empty text is not absent: it gives an empty typed
             // element, unlike the null pointer in the case above.
             auto amount = decimal("");
             // In element text the quotes stay as they are, and so do tab and line feed. The
             // carriage return goes as a reference, because an XML parser turns a raw CR LF into a
             // single LF. The bytes C3 A9 decode to U+00E9, decimal 233, and E2 82 AC to U+20AC,
             // decimal 8364.
             return w.write(OpEcho, {arg(std::string("a&b<c>d\"e'f\r\n\tg \xC3\xA9 \xE2\x82\xAC")), arg(int32_t{0}),
                                     arg(false), arg(amount), arg(code)});
         },
         kEnvelope + kBody + ">" + echoOpen +
             "<tekst xsi:type=\"xsd:string\">a&amp;b&lt;c&gt;d\"e'f&#xD;\n\tg &#233; &#8364;</tekst>"
             R"(<number xsi:type="xsd:int">0</number><flag xsi:type="xsd:boolean">false</flag>)"
             R"(<amount xsi:type="xsd:decimal"/>)"
             "</NS1:echo>" +
             kEnd},
        // Every character above U+007F goes as a decimal reference, whatever
        // its length in UTF-8; the rest of the text stays as it was.
        {"non-ASCII text is written in ASCII",
         [](const Wire& w) {
             int32_t code = 0;
             auto amount = decimal("\xC3\xAB");
             // The literal is split because a hex escape takes in as many hex digits as follow,
             // and the 'a' of "aostraat" is one. The characters after the space cover sequence
             // lengths: 128 and 2047 are the lowest and highest two-byte code points, 65533 takes
             // three bytes, and 119070 takes four and must become one reference, not two
             // surrogates.
             return w.write(OpEcho, {arg(std::string("Cura\xC3\xA7"
                                                     "aostraat \xC2\x80\xDF\xBF\xEF\xBF\xBD\xF0\x9D\x84\x9E!")),
                                     arg(int32_t{1}), arg(true), arg(amount), arg(code)});
         },
         kEnvelope + kBody + ">" + echoOpen +
             R"(<tekst xsi:type="xsd:string">Cura&#231;aostraat &#128;&#2047;&#65533;&#119070;!</tekst>)"
             R"(<number xsi:type="xsd:int">1</number><flag xsi:type="xsd:boolean">true</flag>)"
             R"(<amount xsi:type="xsd:decimal">&#235;</amount>)"
             "</NS1:echo>" +
             kEnd},
        {"no parameters", [](const Wire& w) { return w.write(OpPing, {}); },
         kEnvelope + kBody + R"(><NS1:ping xmlns:NS1="urn:wt:port"/>)" + kEnd},
    });
}

TEST(RequestWriter, Headers) {
    checkCases({
        {"one header: its namespace is NS1 on the Header, the operation's NS2",
         [](const Wire& w) {
             // The header is a local passed by address, so the writer must not take ownership of
             // it.
             Auth auth;
             auth.token = "abc";
             return w.write(OpPing, {}, {&auth});
         },
         kEnvelope + kHeader + R"( xmlns:NS1="urn:wt:port">)" +
             R"(<NS1:Auth xsi:type="NS1:Auth"><token xsi:type="xsd:string">abc</token></NS1:Auth>)" +
             "</SOAP-ENV:Header>" + kBody + R"(><NS2:ping xmlns:NS2="urn:wt:port"/>)" + kEnd},
        {"two headers in hand-over order; one the port does not list, with flag and actor",
         [](const Wire& w) {
             // Prefixes are numbered in hand-over order: Trace comes first and gets NS1, Auth gets
             // NS2, and the operation takes NS3 although its namespace is the one already bound to
             // NS2. The untouched Auth has an empty token and carries neither of the two SOAP-ENV
             // attributes.
             Auth auth;
             Trace trace;
             trace.hop = 3;
             trace.setMustUnderstand(true);
             // An actor is written inside an attribute, so its double quotes become &quot;, while
             // in element text they are left alone. The non-ASCII character is a decimal reference
             // here too.
             trace.setActor("urn:a&\"b\"\xC3\xAB");
             return w.write(OpPing, {}, {&trace, &auth});
         },
         kEnvelope + kHeader + R"( xmlns:NS1="urn:wt:other" xmlns:NS2="urn:wt:port">)" +
             R"(<NS1:Trace xsi:type="NS1:Trace" SOAP-ENV:mustUnderstand="1" SOAP-ENV:actor="urn:a&amp;&quot;b&quot;&#235;">)"
             R"(<hop xsi:type="xsd:int">3</hop></NS1:Trace>)"
             R"(<NS2:Auth xsi:type="NS2:Auth"><token xsi:type="xsd:string"/></NS2:Auth>)" +
             "</SOAP-ENV:Header>" + kBody + R"(><NS3:ping xmlns:NS3="urn:wt:port"/>)" + kEnd},
    });
}

TEST(RequestWriter, RecordsByReference) {
    checkCases({
        {"nested record, array of records with an absent item, one record passed twice",
         [](const Wire& w) {
             // Fills the record's nested parts, with an empty label, a null row, an empty tag and
             // a tag that needs escaping.
             auto outer = std::make_unique<Outer>();
             outer->name = "o";
             outer->inner = inner(1, "one");
             outer->rows.push_back(inner(2, ""));
             outer->rows.push_back(nullptr);
             outer->tags = {"x", "", "<y>"};
             // Both ArgRefs hold the address of the same unique_ptr, so the writer meets one
             // object twice.
             return w.write(OpStore, {arg(outer), arg(outer)});
         },
         expectedFile("records.xml")},
        {"ids continue after a header; an absent record is nil",
         [](const Wire& w) {
             Auth auth;
             auth.token = "t";
             // The inner record is left null and both lists empty, so the absent parts of a record
             // are covered together with the absent second argument.
             auto outer = std::make_unique<Outer>();
             outer->amount = decimal("1.5");
             std::unique_ptr<Outer> none;
             return w.write(OpStore, {arg(outer), arg(none)}, {&auth});
         },
         expectedFile("records-after-header.xml")},
        {"arrays: item type of another namespace declared on the Body, scalar items, empty arrays",
         [](const Wire& w) {
             OtherArray others;
             others.push_back(std::make_unique<Other>());
             others.back()->x = "\xE2\x82\xAC";
             others.push_back(nullptr);
             // The two vectors are temporaries; they outlive the write because the call is part of
             // the same full expression.
             return w.write(OpList,
                            {arg(others), arg(std::vector<std::string>{"p", "", "q&"}), arg(std::vector<int32_t>{})});
         },
         expectedFile("arrays.xml")},
        {"an empty array of records still names its item type",
         [](const Wire& w) {
             // With no item to look at, the type name in arrayType has to come from the array's
             // item type. That is why NS2 is declared on the Body even though no Other is written.
             return w.write(OpList,
                            {arg(OtherArray{}), arg(std::vector<std::string>{}), arg(std::vector<int32_t>{5, -6})});
         },
         kEnvelope + kBody + R"( xmlns:NS2="urn:wt:other"><NS1:list xmlns:NS1="urn:wt:port">)" +
             R"(<others xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="NS2:Other[0]"/>)"
             R"(<names xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[0]"/>)"
             R"(<numbers xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:int[2]"><item>5</item><item>-6</item></numbers>)"
             "</NS1:list>" +
             kEnd},
    });
}

// A text that XML 1.0 cannot carry would make a conforming server reject the
// whole request; it is refused with the place it was found.
TEST(RequestWriter, TextsThatXMLCannotCarryAreRefused) {
    const Wire wire;
    // Puts the text under test into the first parameter and harmless values into the others, so
    // that a refusal can only come from the text.
    const auto echo = [&](const std::string& text) {
        int32_t code = 0;
        std::unique_ptr<TXSDecimal> none;
        return wire.write(OpEcho, {arg(text), arg(int32_t{0}), arg(false), arg(none), arg(code)});
    };
    // Builds the expected message. The position counts bytes, not characters, and starts at 1. For
    // a broken sequence it is the byte where the sequence starts: in "ab\xE2\x82" that is 3,
    // although the text breaks off after byte 4.
    const auto refusal = [](const std::string& place, const std::string& problem, int byte) {
        return "Cannot send " + place + ": its text " + problem + " at byte " + std::to_string(byte) +
               ", which XML cannot carry";
    };
    const std::string param = "parameter 'tekst'";
    // As in Case, the request is written when the row is run. Here that also puts the exception
    // inside the try block of the loop below.
    struct Row {
        const char* name;
        std::function<std::string()> write;
        std::string expected;  // empty: written
    };
    const Row rows[] = {
        {"control character",
         [&] {
             // Split for the hex escape again: "\x01c" would be read as the single character 0x1C.
             return echo(
                 "ab\x01"
                 "c");
         },
         refusal(param, "holds the control character U+0001", 3)},
        {"NUL", [&] { return echo(std::string("a\0b", 3)); }, refusal(param, "holds the control character U+0000", 2)},
        {"escape", [&] { return echo("\x1B[0m"); }, refusal(param, "holds the control character U+001B", 1)},
        {"U+FFFE", [&] { return echo("x\xEF\xBF\xBE"); }, refusal(param, "holds the character U+FFFE", 2)},
        {"U+FFFF", [&] { return echo("\xEF\xBF\xBFx"); }, refusal(param, "holds the character U+FFFF", 1)},
        {"Latin-1 byte", [&] { return echo("caf\xE9"); }, refusal(param, "is not UTF-8", 4)},
        {"byte that never starts UTF-8", [&] { return echo("a\xFF"); }, refusal(param, "is not UTF-8", 2)},
        {"lone continuation byte", [&] { return echo("\x80"); }, refusal(param, "is not UTF-8", 1)},
        {"sequence cut short", [&] { return echo("ab\xE2\x82"); }, refusal(param, "is not UTF-8", 3)},
        {"overlong form of '/'", [&] { return echo("\xC0\xAF"); }, refusal(param, "is not UTF-8", 1)},
        {"overlong three-byte form", [&] { return echo("\xE0\x80\xAF"); }, refusal(param, "is not UTF-8", 1)},
        {"encoded surrogate", [&] { return echo("\xED\xA0\x80"); }, refusal(param, "is not UTF-8", 1)},
        {"beyond U+10FFFF", [&] { return echo("\xF4\x90\x80\x80"); }, refusal(param, "is not UTF-8", 1)},
        {"field of a record",
         [&] {
             auto outer = std::make_unique<Outer>();
             // The place names the record type that holds the field, Inner, and not the path from
             // the parameter down to it.
             outer->inner = inner(1, "ok\x02");
             return wire.write(OpStore, {arg(outer), arg(outer)});
         },
         refusal("field 'label' of 'Inner'", "holds the control character U+0002", 3)},
        {"item of an array field",
         [&] {
             auto outer = std::make_unique<Outer>();
             // Items are counted from 1 like bytes. The DEL in front is allowed, so the complaint
             // is about byte 2 of item 2.
             outer->tags = {"x", "\x7F\x03"};
             return wire.write(OpStore, {arg(outer), arg(outer)});
         },
         refusal("item 2 of field 'tags' of 'Outer'", "holds the control character U+0003", 2)},
        {"decimal parameter",
         [&] {
             int32_t code = 0;
             // The decimal's text passes the same check as a string, with the same wording.
             auto amount = decimal("1\x0B");
             return wire.write(OpEcho, {arg(std::string()), arg(int32_t{0}), arg(false), arg(amount), arg(code)});
         },
         refusal("parameter 'amount'", "holds the control character U+000B", 2)},
        {"field of a header",
         [&] {
             Auth auth;
             // Header fields are checked as well, and the place has the same form as for a field
             // of a record.
             auth.token = "\x0C";
             return wire.write(OpPing, {}, {&auth});
         },
         refusal("field 'token' of 'Auth'", "holds the control character U+000C", 1)},
        // What XML 1.0 does carry: tab, line ends, DEL, C1 controls, U+FFFD and the last code point.
        {"allowed", [&] { return echo("\t\n\r\x7F\xC2\x85\xEF\xBF\xBD\xF4\x8F\xBF\xBF"); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row can go wrong both ways: a text that is written although a refusal was expected
        // fails on the first check, and a refusal of the "allowed" row fails on the second, as its
        // message is not empty. An exception of another type leaves the loop and fails the test.
        try {
            const std::string written = row.write();
            EXPECT_EQ(row.expected, "") << "written: " << written;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.what(), row.expected);
        }
    }
}

TEST(RequestWriter, UnregisteredTypesAreContractMistakes) {
    const Wire wire;
    // A record whose dynamic type is registered nowhere.
    struct OuterChild : Outer {};
    // The pointer's static type Outer is a registered one. The write must fail on the object's
    // dynamic type, which shows that the writer looks at the object and not at the declaration.
    auto child = std::unique_ptr<Outer>(new OuterChild);
    std::unique_ptr<Outer> none;
    EXPECT_THROW(wire.write(OpStore, {arg(child), arg(none)}), std::logic_error);
    // A header neither listed by the port nor registered as a type.
    struct StrayHeader : TSOAPHeader {
        // An empty field table leaves nothing in the header to object to except its type. Being
        // unlisted by the port is not enough for a refusal: Trace in the Headers test is unlisted
        // too and is written.
        std::span<const FieldInfo> fields() const override { return {}; }
    } stray;
    EXPECT_THROW(wire.write(OpPing, {}, {&stray}), std::logic_error);
    // Arguments that do not match the operation's parameters.
    EXPECT_THROW(wire.write(OpStore, {arg(none)}), std::logic_error);
}

// The two real contracts, registered into fresh registries: the messages the
// programs actually send.
TEST(RequestWriter, ApplicationTariffGroupRequest) {
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    registerApplicationContract(inv, types);
    const PortInfo& port = *inv.find(typeid(verzaanvraagObj));
    const OperationInfo& op = *port.findOperation("gettariefgroep");

    // These locals are the slots of the arguments below, so they have to stay in scope until the
    // request is written.
    ArrayOfgettariefgroep_ttWsAanvraagRow rows;
    rows.push_back(std::make_unique<gettariefgroep_ttWsAanvraagRow>());
    rows[0]->w100_prdcd = "12";
    rows[0]->w100_dlrnr = "4711";
    rows[0]->w100_ingdt = "01-02-2024";
    ArrayOfgettariefgroep_ttTarWsRow tarWs;
    ArrayOfgettariefgroep_ttDefinitionsRow definitions;
    ArrayOfgettariefgroep_ttLandRow land;
    bool error = false;
    ArrayOfgettariefgroep_ttErrorRow errors;
    const std::string serviceId = "svc", password;
    // The arguments are matched to parameters by position, so this order has to be that of the
    // operation in the contract.
    const std::vector<ArgRef> args = {arg(serviceId),   arg(password), arg(rows),  arg(tarWs),
                                      arg(definitions), arg(land),     arg(error), arg(errors)};
    const std::string actual = writeSOAPRequest(types, port, op, args, {});
    const std::string expected = expectedFile("gettariefgroep.xml");
    EXPECT_XML_EQ(expected, actual);
    EXPECT_EQ(expected, actual);
}

TEST(RequestWriter, AddressSearchWithSessionHeader) {
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    // The namespace host appears in the expected request, inside the operation's and the header's
    // namespace. The service host does not appear in it at all.
    AddressServiceSettings settings;
    settings.serviceHost = "service.test";
    settings.namespaceHost = "ns.test";
    registerAddressContract(inv, types, settings);
    const PortInfo& port = *inv.find(typeid(QuorviaPortType));

    HeaderAuthenticate session;
    session.reactid = "abc";
    // The array holds plain pointers; the session header stays owned by this function.
    TSOAPHeader* const headers[] = {&session};
    const std::string address = "1234AB 10";
    const std::vector<ArgRef> args = {arg(address)};
    const std::string actual =
        writeSOAPRequest(types, port, *port.findOperation("addressReeksPostcodeSearch"), args, headers);
    // Header and operation share one namespace, yet it is declared twice, as NS1 on the Header and
    // as NS2 on the operation element.
    const std::string expected =
        kEnvelope + kHeader + R"( xmlns:NS1="http://ns.test/soap/">)" +
        R"(<NS1:HeaderAuthenticate xsi:type="NS1:HeaderAuthenticate"><reactid xsi:type="xsd:string">abc</reactid>)"
        R"(</NS1:HeaderAuthenticate></SOAP-ENV:Header>)" +
        kBody + R"(><NS2:addressReeksPostcodeSearch xmlns:NS2="http://ns.test/soap/">)" +
        R"(<address xsi:type="xsd:string">1234AB 10</address></NS2:addressReeksPostcodeSearch>)" + kEnd;
    EXPECT_XML_EQ(expected, actual);
    EXPECT_EQ(expected, actual);
}

// The action as the proxy hands it to the transport (which quotes it).
TEST(SOAPAction, FromPortRegistration) {
    struct Row {
        const char* name;
        // An empty string and no value are different cases: the first gives an empty action, the
        // second falls back to namespace#operation.
        std::optional<std::string> registered;
        WireOp op;
        std::string expected;
    };
    const Row rows[] = {
        {"placeholder replaced once, letter case exact", "http://h/soap.php/%operationName%#%operationName%", OpEcho,
         "http://h/soap.php/echo#%operationName%"},
        {"placeholder in other letter case is left", "urn:%OperationName%", OpPing, "urn:%OperationName%"},
        {"no placeholder: used unchanged", "urn:fixed", OpStore, "urn:fixed"},
        {"registered empty", "", OpList, ""},
        {"none registered: namespace#operation", std::nullopt, OpPing, "urn:wt:port#ping"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The action is part of the registration, so a row cannot reuse the registries of the row
        // before it.
        TInvokableClassRegistry inv;
        TRemotableTypeRegistry types;
        registerWireContract(inv, types, row.registered);
        // The proxy is built on both registries and declared after them, so it is destroyed first.
        THTTPRIO rio(inv, types);
        // Called for its effect: it binds the proxy to the port, and boundPort() on the next line
        // relies on that.
        rio.as<WirePort>();
        EXPECT_EQ(rio.soapAction(rio.boundPort()->operations.at(row.op)), row.expected);
    }
}

}  // namespace
