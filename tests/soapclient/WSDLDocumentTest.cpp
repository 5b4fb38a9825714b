// Service-description mode: what is taken from a WSDL document, what is
// refused, and how a proxy reads the document (file, file: URL, HTTP) at its
// first call and again after a failure.
#include "WSDLDocument.h"
#include "soapclient/Exceptions.h"
#include "soapclient/IInvokable.h"
#include "soapclient/THTTPRIO.h"
#include "support/FakeServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vindral;

namespace {

namespace fs = std::filesystem;

// A WSDL document made of the given service part and binding part.
std::string wsdl(
    const std::string& services, const std::string& bindings,
    const std::string& rootAttrs =
        "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:tns=\"urn:t\" targetNamespace=\"urn:t\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wsdl:definitions " + rootAttrs + ">" + bindings + services +
           "</wsdl:definitions>";
}

const std::string kBinding =
    "<wsdl:binding name=\"B\" type=\"tns:PT\"><soap:binding style=\"rpc\" "
    "transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
    "<wsdl:operation name=\"echo\"><soap:operation soapAction=\"urn:t#echo\" style=\"rpc\"/></wsdl:operation>"
    "<wsdl:operation name=\"ping\"><soap:operation soapAction=\"\"/></wsdl:operation>"
    "<wsdl:operation name=\"bare\"/>"
    "</wsdl:binding>";

std::string service(const std::string& address, const std::string& serviceName = "S", const std::string& portName = "P",
                    const std::string& binding = "tns:B") {
    return "<wsdl:service name=\"" + serviceName + "\"><wsdl:port name=\"" + portName + "\" binding=\"" + binding +
           "\">" + address + "</wsdl:port></wsdl:service>";
}

std::string address(const std::string& location) { return "<soap:address location=\"" + location + "\"/>"; }

std::string describe(const WSDLPortInfo& info) {
    std::string out = info.address;
    for (const auto& [op, action] : info.actions) out += " " + op + "=" + action;
    return out;
}

struct DocumentRow {
    const char* name;
    std::string text;
    std::string expected;  // describe() of the port found, or the error message
};

TEST(WSDLDocument, FindsTheAddressAndActionsOrSaysWhatIsMissing) {
    const std::string where = "Service description test.wsdl: ";
    const DocumentRow rows[] = {
        {"good", wsdl(service(address("https://h:8443/svc")), kBinding),
         "https://h:8443/svc echo=urn:t#echo ping= bare="},
        {"other prefixes and a default namespace",
         "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:s=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
         "xmlns:x=\"urn:t\" targetNamespace=\"urn:t\">"
         "<binding name=\"B\"><operation name=\"echo\"><s:operation soapAction=\"a1\"/></operation></binding>"
         "<service name=\"S\"><port name=\"P\" binding=\"x:B\"><s:address location=\"http://h/e\"/></port></service>"
         "</definitions>",
         "http://h/e echo=a1"},
        {"binding prefix declared on the port itself",
         wsdl("<wsdl:service name=\"S\"><wsdl:port name=\"P\" binding=\"q:B\" xmlns:q=\"urn:t\">" +
                  address("http://h/p") + "</wsdl:port></wsdl:service>",
              kBinding),
         "http://h/p echo=urn:t#echo ping= bare="},
        {"right port among several services and ports",
         wsdl(service(address("http://h/x"), "T", "P") +
                  "<wsdl:service name=\"S\"><wsdl:port name=\"Q\" binding=\"tns:B\">" + address("http://h/q") +
                  "</wsdl:port><wsdl:port name=\"P\" binding=\"tns:B\">" + address("http://h/right") +
                  "</wsdl:port></wsdl:service>",
              kBinding),
         "http://h/right echo=urn:t#echo ping= bare="},
        {"missing service", wsdl(service(address("http://h/e"), "Other"), kBinding), where + "no service \"S\""},
        {"service name compared exactly", wsdl(service(address("http://h/e"), "s"), kBinding),
         where + "no service \"S\""},
        {"missing port", wsdl(service(address("http://h/e"), "S", "Other"), kBinding),
         where + "service \"S\" has no port \"P\""},
        {"missing address", wsdl(service(""), kBinding), where + "port \"P\" of service \"S\" has no SOAP address"},
        {"empty address", wsdl(service(address("")), kBinding),
         where + "port \"P\" of service \"S\" has no SOAP address"},
        {"SOAP 1.2 address only",
         wsdl(service("<s12:address xmlns:s12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" location=\"http://h/e\"/>"),
              kBinding),
         where + "port \"P\" of service \"S\" has no SOAP address"},
        {"elements of another namespace under the WSDL names",
         wsdl(service(address("http://h/e")), kBinding,
              "xmlns:wsdl=\"urn:not-wsdl\" xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:tns=\"urn:t\" "
              "targetNamespace=\"urn:t\""),
         where + "WSDL definitions expected, \"definitions\" in namespace \"urn:not-wsdl\" found"},
        {"binding in another namespace",
         wsdl(service(address("http://h/e"), "S", "P", "other:B"), kBinding,
              "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
              "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
              "xmlns:tns=\"urn:t\" xmlns:other=\"urn:o\" targetNamespace=\"urn:t\""),
         where + "binding \"other:B\" of port \"P\" not found"},
        {"binding prefix not declared", wsdl(service(address("http://h/e"), "S", "P", "nope:B"), kBinding),
         where + "binding \"nope:B\" of port \"P\" not found"},
        {"binding missing", wsdl(service(address("http://h/e"), "S", "P", "tns:C"), kBinding),
         where + "binding \"tns:C\" of port \"P\" not found"},
        {"not a WSDL", "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
         where + "WSDL definitions expected, \"Envelope\" in namespace "
                 "\"http://schemas.xmlsoap.org/soap/envelope/\" found"},
        // Not well-formed: the response reader's parse error, naming the document.
        {"not well-formed",
         "<?xml version=\"1.0\"?>\n<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\">\n"
         "<oops></wsdl:definitions>",
         "EDOMParseError: " + where + "Start-end tags mismatch\nLine: 3\n<oops></wsdl:definitions>"},
        {"undeclared prefix", "<?xml version=\"1.0\"?>\n<wsdl:definitions/>",
         "EDOMParseError: " + where + "Undeclared namespace prefix\nLine: 2\n<wsdl:definitions/>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such-charset\"?><definitions/>",
         "EDOMParseError: " + where +
             "Unknown character encoding \"no-such-charset\"\nLine: 1\n<?xml version=\"1.0\" encoding=\"no-such-ch"},
        {"encoding from the declaration",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
             wsdl(service(address("http://h/caf\xE9")), kBinding).substr(39),
         "http://h/caf\xC3\xA9 echo=urn:t#echo ping= bare="},
        {"empty", "", where + "no document element"},
        {"document type declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
             wsdl(service(address("http://h/&x;")), kBinding).substr(39),
         where + "a document type declaration is not allowed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string got;
        try {
            got = describe(WSDLDocument(row.text, "test.wsdl").findPort("S", "P"));
        } catch (const ESOAPDomConvertError& e) {
            got = e.what();
        } catch (const EDOMParseError& e) {
            got = std::string("EDOMParseError: ") + e.what();
        }
        EXPECT_EQ(got, row.expected);
    }
}

TEST(WSDLDocument, LocalFileLocations) {
    const struct {
        const char* location;
        bool local;
    } rows[] = {
        {"/etc/x.wsdl", true},      {"relative/x.wsdl", true}, {"file:///etc/x.wsdl", true}, {"FILE:/etc/x.wsdl", true},
        {"http://h/x?wsdl", false}, {"HTTPS://h/x", false},    {"ftp://h/x.wsdl", false},
    };
    for (const auto& row : rows) EXPECT_EQ(WSDLDocument::isLocalFile(row.location), row.local) << row.location;
}

TEST(WSDLDocument, UnreadableLocalFiles) {
    const struct {
        const char* location;
        const char* why;
        const char* shown = nullptr;  // nullptr: the location as given
    } rows[] = {
        {"file://elsewhere.example/x.wsdl", "only files on this host can be read"},
        {"file://user:secret@elsewhere.example/x.wsdl", "only files on this host can be read",
         "file://user:***@elsewhere.example/x.wsdl"},
        {"/nonexistent-dir/x.wsdl", "No such file or directory"},
        {"file:///nonexistent-dir/x%2Ewsdl", "No such file or directory"},
        {"/tmp", "is a folder"},
        // A device would be read for ever.
        {"/dev/zero", "is a device, not a regular file"},
        {"file://", "no file named"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.location);
        try {
            WSDLDocument::readLocalFile(row.location);
            ADD_FAILURE() << "read";
        } catch (const ESOAPHTTPException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Service description ") +
                                                 (row.shown ? row.shown : row.location) +
                                                 " cannot be read: " + row.why);
            EXPECT_EQ(e.statusCode(), 0);
        }
    }
}

// ---- through a proxy ---------------------------------------------------------

class EchoPort : public IInvokable {
public:
    virtual std::string echo(const std::string& text) = 0;
};

class EchoPortStub final : public EchoPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
    std::string echo(const std::string& text) override { return call<std::string>(0, text); }
};

std::string echoResponse(const std::string& text) {
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><t:echoResponse xmlns:t=\"urn:t\"><return>" +
           text + "</return></t:echoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

class WSDLProxy : public ::testing::Test {
protected:
    void SetUp() override {
        PortInfo& p = inv_.registerInterface<EchoPort, EchoPortStub>("{E}", "urn:t", "UTF-8");
        p.operations = {{"echo", {inParam<std::string>("text")}, &valueTypeOf<std::string>()}};
        inv_.registerDefaultSOAPAction(typeid(EchoPort), "urn:default#%operationName%");

        char pattern[] = "/tmp/wsdltest.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        server_.setFallback([](const FakeRequest&) { return FakeReply::xml(echoResponse("got it")); });
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

    std::shared_ptr<EchoPort> port(const std::string& location) {
        auto rio = THTTPRIO::create(inv_, types_);
        auto p = rio->as<EchoPort>();
        rio->setWSDLLocation(location);
        rio->setService("S");
        rio->setPort("P");
        return p;
    }

    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
    FakeServer server_;
    fs::path dir_;
};

TEST_F(WSDLProxy, FileLocationsGiveEndpointAndAction) {
    const std::string doc = wsdl(service(address(server_.url("/from/wsdl"))), kBinding);
    write(dir_ / "a b.wsdl", doc);
    const std::string locations[] = {(dir_ / "a b.wsdl").string(), "file://" + (dir_ / "a%20b.wsdl").string(),
                                     "file://localhost" + (dir_ / "a%20b.wsdl").string()};
    for (const auto& location : locations) {
        SCOPED_TRACE(location);
        EXPECT_EQ(port(location)->echo("x"), "got it");
    }
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.target, "/from/wsdl");
        // The description's action wins over the registered default.
        EXPECT_EQ(r.header("SOAPAction").value_or("-"), "\"urn:t#echo\"");
    }
}

TEST_F(WSDLProxy, UnreadableOrIncompleteDocumentFailsEachCallUntilItIsGood) {
    const fs::path file = dir_ / "late.wsdl";
    auto p = port(file.string());
    try {
        p->echo("x");
        ADD_FAILURE() << "no document, yet a call";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Service description " + file.string() + " cannot be read: No such file or directory");
    }

    write(file, wsdl(service(address(server_.url("/e")), "Elsewhere"), kBinding));
    EXPECT_THROW(p->echo("x"), ESOAPDomConvertError);
    write(file, wsdl(service(address(server_.url("/e"))), kBinding).substr(0, 100));
    EXPECT_THROW(p->echo("x"), EDOMParseError);

    write(file, wsdl(service(address("ftp://h/e")), kBinding));
    try {
        p->echo("x");
        ADD_FAILURE() << "ftp endpoint accepted";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_STREQ(e.what(), "Invalid url 'ftp://h/e' - only supports 'http' and 'https' schemes");
    }
    EXPECT_EQ(server_.requestCount(), 0u);

    write(file, wsdl(service(address(server_.url("/e"))), kBinding));
    EXPECT_EQ(p->echo("x"), "got it");
    // Read once: a later change of the file no longer matters.
    write(file, "garbage");
    EXPECT_EQ(p->echo("y"), "got it");
    EXPECT_EQ(server_.requestCount(), 2u);
}

// A header handed over for a call that failed before anything was sent does
// not ride along with a later call.
TEST_F(WSDLProxy, HeaderOfACallThatFailedIsNotSentLater) {
    const fs::path file = dir_ / "h.wsdl";
    auto rio = THTTPRIO::create(inv_, types_);
    auto p = rio->as<EchoPort>();
    rio->setWSDLLocation(file.string());
    rio->setService("S");
    rio->setPort("P");
    class Hdr : public TSOAPHeader {
    public:
        std::span<const FieldInfo> fields() const override { return {}; }
    } header;
    rio->sendHeader(&header);
    EXPECT_THROW(p->echo("x"), ESOAPHTTPException);
    EXPECT_TRUE(rio->outboundHeaders().empty());
}

TEST_F(WSDLProxy, DescriptionFetchedOverHTTPOnce) {
    FakeServer wsdlServer;
    wsdlServer.enqueue(FakeReply::xml(wsdl(service(address(server_.url("/svc/endpoint"))), kBinding)));
    auto p = port(wsdlServer.url("/svc?wsdl"));
    EXPECT_EQ(p->echo("a"), "got it");
    EXPECT_EQ(p->echo("b"), "got it");

    const auto fetched = wsdlServer.requests();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].method, "GET");
    EXPECT_EQ(fetched[0].target, "/svc?wsdl");
    const auto posted = server_.requests();
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& r : posted) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/svc/endpoint");
        EXPECT_EQ(r.header("SOAPAction").value_or("-"), "\"urn:t#echo\"");
    }
}

TEST_F(WSDLProxy, HTTPErrorForTheDescriptionIsTheTransportsAndRetried) {
    FakeServer wsdlServer;
    wsdlServer.enqueue(FakeReply::xml("<x/>", 404));
    wsdlServer.enqueue(FakeReply::xml(wsdl(service(address(server_.url("/e"))), kBinding)));
    auto p = port(wsdlServer.url("/svc?wsdl"));
    try {
        p->echo("a");
        ADD_FAILURE() << "404 accepted";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(e.statusCode(), 404);
    }
    EXPECT_EQ(p->echo("a"), "got it");
    EXPECT_EQ(wsdlServer.requestCount(), 2u);
}

}  // namespace
