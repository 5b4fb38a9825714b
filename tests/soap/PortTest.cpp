// The address port: its factory, its binding data, and what each of its 34
// methods puts on the wire.
#include "soap/soap.h"
#include "soapclient/Exceptions.h"
#include "support/FakeServer.h"
#include "support/ProxyOf.h"
#include "support/TestPKI.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vindral;

namespace {

// Tests run the address port's factory against registries filled by the contract registration,
// then read the proxy behind the returned port or the requests that a local fake server recorded.
// The fixture supplies settings, registries and a second, unrelated port; the tests without the
// fixture build their own. Two tables describe the operations, one by registered signature and one
// by call and expected wire text. They are matched by index, so both must follow the port's
// registration order. Failure tests expect an exception and, where the caller passed in a proxy,
// also check what state that proxy is left in.
const char* const kNs = "http://ns.example.test/soap/";

// The service and namespace hosts differ on purpose in effect: a URL built from the wrong one
// fails its comparison. The source path is what the expected error texts quote. Fields not set
// here, such as the port and the time-outs, keep their defaults.
AddressServiceSettings testSettings() {
    AddressServiceSettings s;
    s.serviceHost = "svc.example.test";
    s.namespaceHost = "ns.example.test";
    s.source = "/home/u/.config/Vindral/Vindral.conf";
    return s;
}

// The proxy behind a port reference (the stub exposes it).
// A port that is not the address port, for binding a proxy elsewhere first.
class OtherPort : public IInvokable {
public:
    virtual void ping() = 0;
};
// A minimal stub that reuses the base constructors, so the registry can build it like the address
// port's stub.
class OtherPortStub final : public OtherPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
    // The 0 is a position in the operations list that SetUp assigns, where ping is the sole entry.
    void ping() override { call<void>(0); }
};

class AddressPort : public ::testing::Test {
protected:
    // Runs before each fixture test. The address contract is registered first, and
    // RegisteredBindingData relies on that when it expects the address port at the front of the
    // entries. Tests that change settings_ do so after this registration.
    void SetUp() override {
        settings_ = testSettings();
        registerAddressContract(inv_, types_, settings_);
        PortInfo& other = inv_.registerInterface<OtherPort, OtherPortStub>("{0}", "urn:other", "UTF-8");
        // The operation is entered by hand with no parameters and a null result, matching void
        // ping().
        other.operations = {{"ping", {}, nullptr}};
    }

    // Dereferences the lookup result directly, so it depends on SetUp having registered the
    // contract. It returns the registry's own entry, which lets tests compare addresses with
    // boundPort().
    const PortInfo& port() const { return *inv_.find(typeid(QuorviaPortType)); }

    AddressServiceSettings settings_;
    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
};

// The two modes treat the default port differently. The endpoint URL spells out the port even when
// it is 443, while the description URL leaves 443 out and shows 8443. An IPv6 host such as ::1 has
// to come out in brackets, or its colons would run into the port.
TEST_F(AddressPort, DefaultLocationsOfBothModes) {
    const struct {
        const char* name;
        bool viaWsdl;
        int servicePort;
        const char* host;
        const char* url;
        const char* wsdl;
    } rows[] = {
        {"endpoint", false, 443, "svc.example.test", "https://svc.example.test:443/address/soap.php", ""},
        {"endpoint, own port", false, 8443, "svc.example.test", "https://svc.example.test:8443/address/soap.php", ""},
        {"endpoint, IPv6 host", false, 443, "::1", "https://[::1]:443/address/soap.php", ""},
        {"description", true, 443, "svc.example.test", "", "https://svc.example.test/address/soap?wsdl"},
        {"description, own port", true, 8443, "svc.example.test", "",
         "https://svc.example.test:8443/address/soap?wsdl"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both varying fields are set for every row, so nothing carries over from the previous row
        // in the shared settings_.
        settings_.servicePort = row.servicePort;
        settings_.serviceHost = row.host;
        auto p = GetAddressPort(settings_, inv_, types_, row.viaWsdl);
        ASSERT_TRUE(p);
        const THTTPRIO& rio = proxyOf(p);
        EXPECT_EQ(rio.url(), row.url);
        // A proxy is set up either by URL or by description: whichever of the two the mode doesn't
        // use is expected to be empty, and service and port names are filled in description mode
        // alone.
        EXPECT_EQ(rio.wsdlLocation(), row.wsdl);
        EXPECT_EQ(rio.service(), row.viaWsdl ? "Quorvia" : "");
        EXPECT_EQ(rio.port(), row.viaWsdl ? "QuorviaPort" : "");
        // Compares addresses, not contents: the proxy must point at the very entry held in the
        // registry.
        EXPECT_EQ(rio.boundPort(), &port());
    }
}

// A given location is neither parsed into parts nor normalised: the upper-case scheme and host,
// the query string and the plain file path must all come back character for character.
TEST_F(AddressPort, GivenLocationIsUsedUnchanged) {
    const struct {
        bool viaWsdl;
        const char* location;
    } rows[] = {
        {false, "http://127.0.0.1:8080/elsewhere/soap.php?x=1"},
        {false, "HTTPS://Svc.Example.Test/address/soap.php"},
        {true, "/etc/vindral/address.wsdl"},
        {true, "http://127.0.0.1:9/address/soap?wsdl"},
    };
    settings_.serviceHost.clear();  // not needed when a location is given
    for (const auto& row : rows) {
        SCOPED_TRACE(row.location);
        auto p = GetAddressPort(settings_, inv_, types_, row.viaWsdl, row.location);
        const THTTPRIO& rio = proxyOf(p);
        // The mode decides where the location lands: the description location or the endpoint URL.
        EXPECT_EQ(row.viaWsdl ? rio.wsdlLocation() : rio.url(), row.location);
    }
}

TEST_F(AddressPort, MissingHostNamesTheSettingAndTheFile) {
    settings_.serviceHost.clear();
    // Both modes build their default location from the service host, so both must refuse when it
    // is missing.
    for (bool viaWsdl : {false, true}) {
        try {
            GetAddressPort(settings_, inv_, types_, viaWsdl);
            // Reached only when the factory returned normally; without it a missing exception
            // would let the test pass.
            ADD_FAILURE() << "no error without a host";
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(),
                         "No address service configured: the setting AddressServiceHost is missing in "
                         "/home/u/.config/Vindral/Vindral.conf");
        }
    }
}

TEST_F(AddressPort, MissingNamespaceHostNamesTheSettingAndTheFile) {
    // Without it every request would travel in the namespace "http:///soap/".
    settings_.namespaceHost.clear();
    // A given location excuses a missing service host but not a missing namespace host, because
    // the namespace goes into the request itself. The second value, a complete URL, covers that
    // case.
    for (const std::string location : {"", "https://127.0.0.1:9/address/soap.php"}) {
        SCOPED_TRACE(location);
        try {
            GetAddressPort(settings_, inv_, types_, false, location);
            ADD_FAILURE() << "no error without a namespace host";
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(),
                         "No address service configured: the setting AddressNamespaceHost is missing in "
                         "/home/u/.config/Vindral/Vindral.conf");
        }
    }
}

TEST_F(AddressPort, HostThatIsNoHostSaysWhy) {
    // The middle of the expected message. For the first rejected row the whole text is "Setting
    // AddressServiceHost", then this, then "a comma: give one host only".
    const std::string prefix = " in /home/u/.config/Vindral/Vindral.conf is not a host name or address: it holds ";
    struct Row {
        const char* value;
        const char* why;  // nullptr: a usable host
    } const rows[] = {
        {"svc.example.test", nullptr},
        {"127.0.0.1", nullptr},
        {"::1", nullptr},
        {"[2001:db8::1]", nullptr},
        {"intra_net-1", nullptr},
        {"a,b", "a comma: give one host only"},
        {"127.0.0.1/x?y", "a slash: give the host alone, without a scheme or a path"},
        {"https://svc.example", "a slash: give the host alone, without a scheme or a path"},
        {"svc.example?x=1", "a query: give the host alone"},
        {"svc.example#top", "a query: give the host alone"},
        {"svc example", "white space"},
        {"svc.example\t", "white space"},
        {"user@svc.example", "a user name (user@host): the login belongs in its own settings, not in the host"},
        {"svc.example:8443", "a port: give the port in its own setting"},
        {"svc.example\nevil", "a line break"},
        {"svc.example\r", "a line break"},
        {"sv%63.example", "the character '%', which no host name has"},
        {"b\xC3\xBCro.example", "a character outside ASCII: give the host's ASCII (xn--) form"},
        {"1:2:3", "a colon but is no IPv6 address"},
    };
    // An untouched copy to restore before each row. Without it the last bad service host would
    // still be set when the namespace host rows begin, and the errors would name the wrong
    // setting.
    const AddressServiceSettings good = settings_;
    for (const char* key : {"AddressServiceHost", "AddressNamespaceHost"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(key) + " = " + row.value);
            settings_ = good;
            (std::string(key) == "AddressServiceHost" ? settings_.serviceHost : settings_.namespaceHost) = row.value;
            try {
                GetAddressPort(settings_, inv_, types_);
                // Runs when no exception came, which is right just for the rows whose reason is
                // null.
                EXPECT_EQ(row.why, nullptr) << "accepted";
            } catch (const SettingsError& e) {
                // Must stop here on a null reason, since appending a null pointer to a string in
                // the next statement is undefined behaviour.
                ASSERT_NE(row.why, nullptr) << e.what();
                EXPECT_EQ(e.what(), "Setting " + std::string(key) + prefix + row.why);
            }
        }
    }
}

TEST_F(AddressPort, EndpointThatIsNotHTTPFailsAtOnceAndFreesTheNewProxy) {
    // The assertion covers the exception alone. A proxy left behind would show up under a leak
    // checker, as in the unregistered case further down.
    EXPECT_THROW(GetAddressPort(settings_, inv_, types_, false, "ftp://svc.example.test/x"), ESOAPHTTPException);
}

// Each time-out gets a different value (7, 9 and 11 seconds), so that two swapped fields can't go
// unnoticed.
TEST_F(AddressPort, ANewProxyTakesTheTransportSettingsACallersProxyKeepsItsOwn) {
    settings_.caFile = "/tmp/extra-ca.pem";
    settings_.connectTimeout = std::chrono::seconds(7);
    settings_.stallTimeout = std::chrono::seconds(9);
    settings_.callTimeout = std::chrono::seconds(11);
    // 3 shifted left by 20 is 3 * 1024 * 1024 = 3145728 bytes, the figure expected below. The cast
    // makes the shift happen in size_t.
    settings_.maxResponseBytes = std::size_t(3) << 20;
    auto p = GetAddressPort(settings_, inv_, types_);
    const HTTPTransportOptions& o = proxyOf(p).transportOptions();
    EXPECT_EQ(o.transport.caFile, "/tmp/extra-ca.pem");
    EXPECT_EQ(o.transport.connectTimeout, std::chrono::seconds(7));
    EXPECT_EQ(o.transport.stallTimeout, std::chrono::seconds(9));
    EXPECT_EQ(o.transport.callTimeout, std::chrono::seconds(11));
    EXPECT_EQ(o.transport.maxResponseBytes, 3u * 1024 * 1024);

    // A caller's proxy was set up by its caller (a program's from the same
    // settings): the factory leaves its options as they are.
    THTTPRIO callers(inv_, types_);
    // 42 differs from the 11 seconds still held in settings_, so an overwritten value would be
    // visible.
    callers.transportOptions().transport.callTimeout = std::chrono::seconds(42);
    // The returned port reference is dropped at once; the proxy is a local variable and lives on
    // for the check.
    GetAddressPort(settings_, inv_, types_, false, {}, &callers);
    // Starts from default transport settings and changes the one field the caller changed.
    // Comparing the whole structure then also catches a CA file or size limit copied over from
    // settings_.
    TransportSettings own;
    own.callTimeout = std::chrono::seconds(42);
    EXPECT_EQ(callers.transportOptions().transport, own);
}

TEST_F(AddressPort, CallersProxyBoundElsewhereFailsAndIsLeftAsItWas) {
    auto rio = THTTPRIO::create(inv_, types_);
    // Taking this reference binds the proxy to the other port, which is what the factory must
    // later refuse to change.
    auto other = rio->as<OtherPort>();
    rio->setURL("http://127.0.0.1:1/other");
    std::weak_ptr<THTTPRIO> alive = rio;
    rio.reset();  // only the other port's reference keeps it now

    try {
        // The temporary shared pointer from lock() lives until the end of this full expression, so
        // the raw pointer stays valid throughout the factory call.
        GetAddressPort(settings_, inv_, types_, false, {}, alive.lock().get());
        ADD_FAILURE() << "bound proxy accepted";
    } catch (const InterfaceNotSupported& e) {
        EXPECT_STREQ(e.what(), "Interface not supported");
    }
    // Locking again proves that the failed call did not release the proxy: the reference in other
    // still owns it.
    auto still = alive.lock();
    ASSERT_TRUE(still);
    // The default location must not have been written over the caller's URL, even though the call
    // got far enough to be refused by the cast.
    EXPECT_EQ(still->url(), "http://127.0.0.1:1/other");
    EXPECT_EQ(still->boundPort(), inv_.find(typeid(OtherPort)));
}

TEST_F(AddressPort, CallersProxyOnTheStackIsConfiguredNotOwned) {
    // Declared outside the inner block, so it outlives the port reference made there. No shared
    // pointer owns it, so dropping that reference must not try to delete it.
    THTTPRIO rio(inv_, types_);
    {
        auto p = GetAddressPort(settings_, inv_, types_, true, {}, &rio);
        EXPECT_EQ(proxyOf(p).service(), "Quorvia");
    }
    // The port reference is gone; the proxy is still the caller's, unharmed.
    EXPECT_EQ(rio.port(), "QuorviaPort");
    // A second factory call on the same proxy serves the same port again.
    auto again = GetAddressPort(settings_, inv_, types_, false, {}, &rio);
    // Port 443 is the settings' default here. Going from description mode to endpoint mode must
    // set the URL and also clear the description location, or the proxy would hold both.
    EXPECT_EQ(rio.url(), "https://svc.example.test:443/address/soap.php");
    EXPECT_EQ(rio.wsdlLocation(), "");
}

// Without registrations nothing can be served: the cast fails, and the proxy
// the factory made for it must not outlive the call (LeakSanitizer checks).
TEST(AddressPortUnregistered, CastFailsAndTheNewProxyIsFreed) {
    // Both registries stay empty: registerAddressContract is deliberately not called in this test.
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    try {
        GetAddressPort(testSettings(), inv, types);
        ADD_FAILURE() << "unregistered port served";
    } catch (const InterfaceNotSupported& e) {
        EXPECT_STREQ(e.what(), "Interface not supported");
    }
    THTTPRIO callers(inv, types);
    EXPECT_THROW(GetAddressPort(testSettings(), inv, types, false, {}, &callers), InterfaceNotSupported);
    // The caller's proxy must come back as it went in, with no binding and no location left over
    // from the failed attempt.
    EXPECT_EQ(callers.boundPort(), nullptr);
    EXPECT_EQ(callers.url(), "");
}

TEST_F(AddressPort, PortReferencesKeepTheProxyAliveUntilTheLastGoes) {
    auto p = GetAddressPort(settings_, inv_, types_);
    // A weak pointer observes the lifetime without extending it; the shared pointer it is made
    // from is gone after this statement.
    std::weak_ptr<THTTPRIO> rio = proxyOf(p).shared_from_this();
    // The cast yields a second reference through another interface of the same object. It shares
    // ownership with p, so the proxy must survive p.reset() and go with headers.reset().
    auto headers = std::dynamic_pointer_cast<SOAPHeaders>(p);
    ASSERT_TRUE(headers);
    p.reset();
    EXPECT_FALSE(rio.expired());
    headers.reset();
    EXPECT_TRUE(rio.expired());
}

TEST_F(AddressPort, TwoFactoryCallsGiveIndependentProxies) {
    auto a = GetAddressPort(settings_, inv_, types_);
    auto b = GetAddressPort(settings_, inv_, types_);
    ASSERT_NE(&proxyOf(a), &proxyOf(b));
    HeaderAuthenticate session;
    // The header is handed to the first port alone and no call follows, so it is still waiting in
    // that proxy's outbound list when the sizes are checked.
    std::dynamic_pointer_cast<SOAPHeaders>(a)->send(&session);
    EXPECT_EQ(proxyOf(a).outboundHeaders().size(), 1u);
    EXPECT_TRUE(proxyOf(b).outboundHeaders().empty());
}

TEST_F(AddressPort, RegisteredBindingData) {
    const PortInfo& p = port();
    // The later registration of OtherPort must not have displaced the address port from the front.
    ASSERT_EQ(inv_.entries().front().get(), &p);  // the port comes first
    EXPECT_EQ(p.iid, "{85571D74-2D56-6A79-81AE-B18A49E4EAEE}");
    EXPECT_EQ(p.ns, kNs);
    EXPECT_EQ(p.wsdlEncoding, "UTF-8");
    EXPECT_EQ(p.externalName, "QuorviaPortType");
    EXPECT_TRUE(p.documentation.empty());
    ASSERT_TRUE(p.hasDefaultSOAPAction);
    // The registered action is a template: %operationName% stays in it as text and is replaced per
    // operation when an action is asked for. For login the result ends in "/soap.php/login".
    EXPECT_EQ(p.defaultSOAPAction, "http://svc.example.test/address/soap.php/%operationName%");

    ASSERT_EQ(p.headers.size(), 2u);
    EXPECT_EQ(p.headers[0].type, std::type_index(typeid(HeaderLogin)));
    EXPECT_EQ(p.headers[0].name, "HeaderLogin");
    EXPECT_EQ(p.headers[1].type, std::type_index(typeid(HeaderAuthenticate)));
    EXPECT_EQ(p.headers[1].name, "HeaderAuthenticate");
    for (const auto& h : p.headers) {
        EXPECT_EQ(h.ns, kNs);
        EXPECT_FALSE(h.required);
    }

    // Types follow the port's own registrations, all in the address namespace.
    ASSERT_EQ(types_.entries().size(), 25u);
    EXPECT_EQ(types_.entries().front()->name, "HeaderAuthenticate");
    EXPECT_EQ(types_.entries().back()->name, "NeighborhoodNamePagedResult");
    for (const auto& t : types_.entries()) EXPECT_EQ(t->ns, kNs);
}

// One row per operation in the port's order: its name, its parameters as they
// travel, and whether its result is called "out".
struct OperationRow {
    const char* name;
    const char* params;  // "name:kind ..." with kinds s (text), i (integer), b (Boolean)
    bool out;
};

// The parameter list shared by the shorter address searches. The fuller one below has the same
// fields with nbcode, lettercombination and addresstype put in before page.
const char* const kShort = "province:s district:s city:s street:s houseNo:i houseNoAddition:s page:i";
const char* const kFull =
    "province:s district:s city:s street:s houseNo:i houseNoAddition:s nbcode:s lettercombination:s "
    "addresstype:s page:i";

// The order is part of the test: row i is compared with the registered operation i and with
// request i on the wire. A new operation needs its row at the same position here and in
// wireRows(). Near-identical names such as addressCityListNeighborhoods and
// addressCityListNeighorhoods are separate operations, so neither spelling may be corrected.
const OperationRow kOperations[] = {
    {"login", "username:s password:s", false},
    {"logout", "", false},
    {"addressReeksPhraseSearch", "address:s page:i", true},
    {"addressReeksPostcodeSearch", "address:s", true},
    {"addressReeksFullParameterSearch", kFull, true},
    {"addressReeksParameterSearch", kShort, true},
    {"addressPerceelPhraseSearch", "address:s page:i", true},
    {"addressPerceelFullParameterSearch", kFull, true},
    {"addressPerceelParameterSearch", kShort, true},
    {"addressProvinceListNeighborhoods", "name:s postbus:b page:i", true},
    {"addressProvinceListDistricts", "name:s page:i", true},
    {"addressProvinceList", "page:i", true},
    {"addressProvinceSearch", "name:s page:i", true},
    {"addressDistrictSearch", "name:s page:i", true},
    {"addressDistrictListCities", "name:s page:i", true},
    {"addressDistrictListNeighborhoods", "name:s postbus:b page:i", true},
    {"addressCitySearch", "name:s page:i", true},
    {"addressCityListNeighborhoods", "name:s postbus:b page:i", true},
    {"addressNeighborhoodName", "nbcode:s", false},
    {"addressNeighborhoodPhraseSearch", "name:s page:i", true},
    {"addressPhraseSearch", "address:s page:i", true},
    {"addressParameterSearch", kShort, true},
    {"perceelPhraseSearch", "address:s page:i", true},
    {"perceelParameterSearch", kShort, true},
    {"addressPostcodeSearch", "address:s", true},
    {"provinceListDistricts", "name:s page:i", true},
    {"provinceList", "page:i", true},
    {"provinceSearch", "name:s page:i", true},
    {"districtSearch", "name:s page:i", true},
    {"districtListCities", "name:s page:i", true},
    {"citySearch", "name:s page:i", true},
    {"addressProvinceListNeighorhoods", "name:s postbus:b page:i", true},
    {"addressDistrictListNeighorhoods", "name:s postbus:b page:i", true},
    {"addressCityListNeighorhoods", "name:s postbus:b page:i", true},
};

// Rebuilds the notation of the table from the registered data, for example "address:s page:i", and
// gives an empty text for an operation without parameters. A kind other than text or integer is
// written as b. The direction is checked with EXPECT because GoogleTest's ASSERT macros can't be
// used in a function that returns a value.
std::string describeParams(const OperationInfo& op) {
    std::string out;
    for (const auto& p : op.params) {
        if (!out.empty()) out += ' ';
        EXPECT_EQ(p.direction, ParamDirection::In) << op.name << "." << p.name;
        out += p.name + ':' + (p.type->kind == ValueKind::Text ? 's' : p.type->kind == ValueKind::Int ? 'i' : 'b');
    }
    return out;
}

TEST_F(AddressPort, OperationsParametersActionsAndOutNames) {
    auto p = GetAddressPort(settings_, inv_, types_);
    const THTTPRIO& rio = proxyOf(p);
    const auto& ops = port().operations;
    // Has to stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(ops.size(), std::size(kOperations));
    std::vector<std::string> outMapped;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const OperationRow& row = kOperations[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ops[i].name, row.name);
        EXPECT_EQ(describeParams(ops[i]), row.params);
        EXPECT_EQ(rio.soapAction(ops[i]), std::string("http://svc.example.test/address/soap.php/") + row.name);
        // A made-up parameter that stands for the result under its internal name, to ask which
        // name it gets on the wire. Operations without a registered external name keep "out_".
        const ParamInfo out{"out_", ParamDirection::Out, ops[i].result};
        EXPECT_EQ(port().wireParamName(ops[i], out), row.out ? "out" : "out_");
        if (row.out) {
            // Guards the dereference that follows: a null result means the operation returns
            // nothing, as with logout.
            ASSERT_TRUE(ops[i].result);
            EXPECT_EQ(ops[i].result->kind, ValueKind::Record);
            outMapped.push_back(row.name);
        }
    }
    // login and addressNeighborhoodName answer text, logout nothing.
    EXPECT_EQ(ops[0].result->kind, ValueKind::Text);
    EXPECT_EQ(ops[1].result, nullptr);
    // Index 18 is addressNeighborhoodName, counting the table from 0.
    EXPECT_EQ(ops[18].result->kind, ValueKind::Text);

    // The 31 external names were registered in the operations' order.
    std::vector<std::string> registered;
    for (const auto& e : port().externalParamNames) {
        EXPECT_EQ(e.internal, "out_");
        EXPECT_EQ(e.external, "out");
        registered.push_back(e.operation);
    }
    // 34 operations less login, logout and addressNeighborhoodName leave 31.
    EXPECT_EQ(outMapped.size(), 31u);
    EXPECT_EQ(registered, outMapped);
}

// ---- on the wire -----------------------------------------------------------

// What the operation element of a request holds: "name", then " param=value"
// per child in order.
std::string describeOperationElement(const std::string& body) {
    pugi::xml_document doc;
    // Returning the raw text makes the caller's comparison fail with the offending body in its
    // message.
    if (!doc.load_string(body.c_str())) return "not XML: " + body;
    pugi::xml_node envelope = doc.document_element();
    pugi::xml_node bodyNode;
    // The body is found by the end of its name, so the check doesn't depend on the envelope's
    // prefix and skips a header in front of it. If no body is found, pugixml's null nodes yield
    // empty names and the result is empty.
    for (pugi::xml_node n : envelope.children())
        if (std::string_view(n.name()).ends_with(":Body")) bodyNode = n;
    pugi::xml_node op = bodyNode.first_child();
    std::string name = op.name();
    // Cuts off a namespace prefix: in "a:login" the colon is at 1, so the text from 2 on is kept.
    // Without a colon, find gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string out = name.substr(name.find(':') + 1);
    // Parameter names are appended as they stand, so a prefix on one of them would show up as a
    // mismatch.
    for (pugi::xml_node child : op.children()) out += std::string(" ") + child.name() + "=" + child.text().get();
    return out;
}

struct WireRow {
    const char* expected;
    // Takes the port by reference and drops the method's result; what matters is the request it
    // causes.
    std::function<void(QuorviaPortType&)> call;
};

// Each method once, with arguments that tell its parameters apart.
const std::vector<WireRow>& wireRows() {
    // Built once, on the first call, and returned by reference afterwards. The rows follow
    // kOperations. Page numbers run from 2 to 30 without repeating, so a call that reaches the
    // wrong operation or swaps its arguments produces a different text.
    static const std::vector<WireRow> rows = {
        {"login username=u_1 password=p", [](QuorviaPortType& q) { q.login("u_1", "p"); }},
        {"logout", [](QuorviaPortType& q) { q.logout(); }},
        {"addressReeksPhraseSearch address=a page=2", [](QuorviaPortType& q) { q.addressReeksPhraseSearch("a", 2); }},
        {"addressReeksPostcodeSearch address=1234AB12",
         [](QuorviaPortType& q) { q.addressReeksPostcodeSearch("1234AB12"); }},
        {"addressReeksFullParameterSearch province=pr district=di city=ci street=st houseNo=-7 houseNoAddition=ha "
         "nbcode=nb lettercombination=lc addresstype=at page=3",
         [](QuorviaPortType& q) {
             // A negative house number checks that the sign survives the trip; its counterparts in
             // other rows are positive.
             q.addressReeksFullParameterSearch("pr", "di", "ci", "st", -7, "ha", "nb", "lc", "at", 3);
         }},
        {"addressReeksParameterSearch province=pr district=di city=ci street=st houseNo=7 houseNoAddition=ha page=4",
         [](QuorviaPortType& q) { q.addressReeksParameterSearch("pr", "di", "ci", "st", 7, "ha", 4); }},
        {"addressPerceelPhraseSearch address=b page=5",
         [](QuorviaPortType& q) { q.addressPerceelPhraseSearch("b", 5); }},
        {"addressPerceelFullParameterSearch province=pr district=di city=ci street=st houseNo=8 houseNoAddition=ha "
         "nbcode=nb lettercombination=lc addresstype=at page=6",
         [](QuorviaPortType& q) {
             q.addressPerceelFullParameterSearch("pr", "di", "ci", "st", 8, "ha", "nb", "lc", "at", 6);
         }},
        {"addressPerceelParameterSearch province=pr district=di city=ci street=st houseNo=9 houseNoAddition=ha page=7",
         [](QuorviaPortType& q) { q.addressPerceelParameterSearch("pr", "di", "ci", "st", 9, "ha", 7); }},
        {"addressProvinceListNeighborhoods name=n1 postbus=true page=8",
         [](QuorviaPortType& q) { q.addressProvinceListNeighborhoods("n1", true, 8); }},
        {"addressProvinceListDistricts name=n2 page=9",
         [](QuorviaPortType& q) { q.addressProvinceListDistricts("n2", 9); }},
        {"addressProvinceList page=10", [](QuorviaPortType& q) { q.addressProvinceList(10); }},
        {"addressProvinceSearch name=n3 page=11", [](QuorviaPortType& q) { q.addressProvinceSearch("n3", 11); }},
        {"addressDistrictSearch name=n4 page=12", [](QuorviaPortType& q) { q.addressDistrictSearch("n4", 12); }},
        {"addressDistrictListCities name=n5 page=13",
         [](QuorviaPortType& q) { q.addressDistrictListCities("n5", 13); }},
        {"addressDistrictListNeighborhoods name=n6 postbus=false page=14",
         [](QuorviaPortType& q) { q.addressDistrictListNeighborhoods("n6", false, 14); }},
        {"addressCitySearch name=n7 page=15", [](QuorviaPortType& q) { q.addressCitySearch("n7", 15); }},
        {"addressCityListNeighborhoods name=n8 postbus=true page=16",
         [](QuorviaPortType& q) { q.addressCityListNeighborhoods("n8", true, 16); }},
        {"addressNeighborhoodName nbcode=WK01", [](QuorviaPortType& q) { q.addressNeighborhoodName("WK01"); }},
        {"addressNeighborhoodPhraseSearch name=n9 page=17",
         [](QuorviaPortType& q) { q.addressNeighborhoodPhraseSearch("n9", 17); }},
        {"addressPhraseSearch address=c page=18", [](QuorviaPortType& q) { q.addressPhraseSearch("c", 18); }},
        {"addressParameterSearch province=pr district=di city=ci street=st houseNo=10 houseNoAddition=ha page=19",
         [](QuorviaPortType& q) { q.addressParameterSearch("pr", "di", "ci", "st", 10, "ha", 19); }},
        {"perceelPhraseSearch address=d page=20", [](QuorviaPortType& q) { q.perceelPhraseSearch("d", 20); }},
        {"perceelParameterSearch province=pr district=di city=ci street=st houseNo=11 houseNoAddition=ha page=21",
         [](QuorviaPortType& q) { q.perceelParameterSearch("pr", "di", "ci", "st", 11, "ha", 21); }},
        {"addressPostcodeSearch address=9999ZZ1", [](QuorviaPortType& q) { q.addressPostcodeSearch("9999ZZ1"); }},
        {"provinceListDistricts name=n10 page=22", [](QuorviaPortType& q) { q.provinceListDistricts("n10", 22); }},
        {"provinceList page=23", [](QuorviaPortType& q) { q.provinceList(23); }},
        {"provinceSearch name=n11 page=24", [](QuorviaPortType& q) { q.provinceSearch("n11", 24); }},
        {"districtSearch name=n12 page=25", [](QuorviaPortType& q) { q.districtSearch("n12", 25); }},
        {"districtListCities name=n13 page=26", [](QuorviaPortType& q) { q.districtListCities("n13", 26); }},
        {"citySearch name=n14 page=27", [](QuorviaPortType& q) { q.citySearch("n14", 27); }},
        {"addressProvinceListNeighorhoods name=n15 postbus=true page=28",
         [](QuorviaPortType& q) { q.addressProvinceListNeighorhoods("n15", true, 28); }},
        {"addressDistrictListNeighorhoods name=n16 postbus=false page=29",
         [](QuorviaPortType& q) { q.addressDistrictListNeighorhoods("n16", false, 29); }},
        {"addressCityListNeighorhoods name=n17 postbus=true page=30",
         [](QuorviaPortType& q) { q.addressCityListNeighorhoods("n17", true, 30); }},
    };
    return rows;
}

// A valid envelope with no response element. It serves as the answer to every operation because
// the tests that use it look at requests and ignore results.
const char* const kEmptyBody =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body/></SOAP-ENV:Envelope>";

// Every method reaches its own operation with its arguments in order, under
// its own SOAP action; the two spellings of ...Neighborhoods stay apart.
TEST_F(AddressPort, EachMethodSendsItsOwnOperation) {
    FakeServer server;
    // A fallback answers however many requests come, so no reply has to be queued per operation.
    server.setFallback([](const FakeRequest&) { return FakeReply::xml(kEmptyBody); });
    auto p = GetAddressPort(settings_, inv_, types_, false, server.url("/address/soap.php"));

    const auto& rows = wireRows();
    // Checked before the calls, because the loop below indexes both tables with one counter.
    ASSERT_EQ(rows.size(), std::size(kOperations));
    for (const auto& row : rows) row.call(*p);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kOperations[i].name);
        EXPECT_EQ(describeOperationElement(requests[i].body), rows[i].expected);
        // The "-" makes a missing header fail the comparison. The expected action is in double
        // quotes and names the host from the settings, although the request itself went to the
        // fake server's address.
        EXPECT_EQ(requests[i].header("SOAPAction").value_or("-"),
                  std::string("\"http://svc.example.test/address/soap.php/") + kOperations[i].name + "\"");
        EXPECT_EQ(requests[i].target, "/address/soap.php");
    }
    // All 34 calls must have shared one connection, so a call that opened a new one would fail
    // here.
    EXPECT_EQ(server.connectionCount(), 1);
}

// A session header goes with the one call it was handed over for.
TEST_F(AddressPort, SessionHeaderTravelsWithTheNextCallOnly) {
    FakeServer server;
    server.setFallback([](const FakeRequest&) { return FakeReply::xml(kEmptyBody); });
    auto p = GetAddressPort(settings_, inv_, types_, false, server.url("/address/soap.php"));
    auto headers = std::dynamic_pointer_cast<SOAPHeaders>(p);

    HeaderAuthenticate session;
    session.reactid = "sess-42";
    // The header is passed by address, and session stays in scope until after both calls.
    headers->send(&session);
    p->addressProvinceList(1);
    p->logout();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    pugi::xml_document first;
    ASSERT_TRUE(first.load_string(requests[0].body.c_str()));
    // The header element must come first in the envelope, before the body.
    const pugi::xml_node header = first.document_element().first_child();
    EXPECT_STREQ(header.name(), "SOAP-ENV:Header");
    const pugi::xml_node entry = header.first_child();
    const std::string entryName = entry.name();
    EXPECT_EQ(entryName.substr(entryName.find(':') + 1), "HeaderAuthenticate");
    // The prefix is declared on the header element, not on the entry. The test takes the part
    // before the colon in the entry's name and looks up the matching xmlns attribute one level up:
    // for "a:HeaderAuthenticate" that is "xmlns:a".
    EXPECT_STREQ(header.attribute(("xmlns:" + entryName.substr(0, entryName.find(':'))).c_str()).value(), kNs);
    EXPECT_STREQ(entry.child("reactid").text().get(), "sess-42");
    // A search of the raw text is enough: neither a header element nor a header entry may appear
    // anywhere in the second request.
    EXPECT_EQ(requests[1].body.find("Header"), std::string::npos);
}

// The factory's defaults, end to end: the endpoint on the configured host and
// port, verified against the CA named in the settings.
TEST(AddressPortTLS, DefaultEndpointWithTheSettingsCA) {
    const TestPKI& pki = TestPKI::instance();
    FakeServer server(tlsServing(pki.server()));
    server.enqueue(FakeReply::xml(
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><ns1:loginResponse xmlns:ns1=\"http://ns.example.test/soap/\"><return>s-1</return>"
        "</ns1:loginResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"));

    AddressServiceSettings settings = testSettings();
    settings.serviceHost = "127.0.0.1";
    // The port is the one the running server reports, so the server has to exist before the
    // settings are completed.
    settings.servicePort = server.port();
    settings.caFile = pki.caFile();
    TInvokableClassRegistry inv;
    TRemotableTypeRegistry types;
    // Comes after the settings are complete, since the registered SOAP action contains the service
    // host.
    registerAddressContract(inv, types, settings);

    auto p = GetAddressPort(settings, inv, types);
    // Passing no location makes the factory build the URL itself. The expected "s-1" is the
    // content of the reply's return element, so this also covers reading a result over TLS.
    EXPECT_EQ(p->login("user_0000abcd", "secret"), "s-1");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/address/soap.php");
    // The action carries the host without the port, unlike the endpoint URL that the request was
    // sent to.
    EXPECT_EQ(requests[0].header("SOAPAction").value_or(""), "\"http://127.0.0.1/address/soap.php/login\"");
}

}  // namespace
