// The application contract through the real proxy: what each operation puts
// on the wire, how its outputs and faults come back, and how
// GetApplicationPort binds proxies.

#include "support/FakeServer.h"
#include "verzaanvraag/CannedResponses.h"
#include "verzaanvraag/verzaanvraag.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

using namespace vindral;

namespace {

const char* const kSOAPEnv = "http://schemas.xmlsoap.org/soap/envelope/";

// GoogleTest builds a new fixture for each test, so the registries, the reply queue and the
// recorded requests start fresh and no test sees what another registered or sent.
class ApplicationContract : public ::testing::Test {
protected:
    // Has to run before the first port is made: a proxy whose registries lack the contract fails
    // the interface cast, as the last test in this file shows.
    void SetUp() override { registerApplicationContract(inv_, types_); }

    // The settings are left at their defaults, which name no host, so url has to be given; an
    // empty one would send the factory to the settings and make it throw.
    std::shared_ptr<verzaanvraagObj> portAt(const std::string& url) {
        return GetApplicationPort(ApplicationServiceSettings{}, inv_, types_, false, url);
    }

    // getproducten on a port of its own, for what the reply makes it throw.
    void callGetproducten() {
        // The port and the output variables are local and dropped: callers care about the
        // exception alone, and have to enqueue a reply first.
        auto port = portAt(server_.url("/wsa/wsa1"));
        ArrayOfgetproducten_ttProductRow products;
        bool plError = false;
        ArrayOfgetproducten_ttErrorRow errors;
        port->getproducten("id", "pw", 250, products, plError, errors);
    }

    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
    FakeServer server_;
};

// ---- requests --------------------------------------------------------------

// "name:type" of each child of the operation element, and the local names of
// the Body's other children (the rows written by reference).
struct RequestShape {
    std::string operation;
    std::string params;
    std::string referenced;
};

// Flattens a request into three strings that a table can hold. A getdekking request with one row
// gives operation "getdekking", params "pcServiceId:xsd:string pcWachtwoord:xsd:string
// ttWsAanvraag:SOAP-ENC:Array" and referenced "getdekking_ttWsAanvraagRow". Values are not
// recorded, just names, types and order.
RequestShape shapeOf(const std::string& body) {
    pugi::xml_document doc;
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After a
    // failed parse the lookups below find nothing or little, and the caller's comparisons fail
    // too.
    EXPECT_TRUE(doc.load_string(body.c_str())) << body;
    // pugixml does not resolve namespaces: this looks for the literal prefix. An envelope written
    // with another prefix would give an empty node and so an empty shape.
    const pugi::xml_node soapBody = doc.document_element().child("SOAP-ENV:Body");
    RequestShape shape;
    bool first = true;
    for (pugi::xml_node child : soapBody.children()) {
        const std::string name = child.name();
        // Without a colon find() returns npos, and npos + 1 wraps to 0, so the whole name is kept.
        // For "ns1:getdealers" the colon is at 3 and the name starts at 4.
        const std::string local = name.substr(name.find(':') + 1);
        if (first) {
            shape.operation = local;
            for (pugi::xml_node p : child.children()) {
                if (!shape.params.empty()) shape.params += ' ';
                // pugixml returns an empty string for a missing attribute, so a parameter sent
                // without xsi:type shows up as "name:" and fails the comparison instead of
                // crashing.
                shape.params += std::string(p.name()) + ":" + p.attribute("xsi:type").value();
            }
            first = false;
        } else {
            if (!shape.referenced.empty()) shape.referenced += ' ';
            shape.referenced += local;
        }
    }
    return shape;
}

// The operations with request rows each have a row type of their own, but the types share the
// field w100_prdcd, so one template can fill them. The vector owns its rows and is moved out to
// the caller.
template <class Row>
std::vector<std::unique_ptr<Row>> oneRow() {
    std::vector<std::unique_ptr<Row>> rows;
    rows.push_back(std::make_unique<Row>());
    rows.back()->w100_prdcd = "01";
    return rows;
}

// Drives six operations through one table: each row makes its call on a new port, then the
// recorded request is flattened by shapeOf() and compared with the expected names, types and
// order. To cover another operation, add a row with its call and the inputs it sends.
TEST_F(ApplicationContract, EachOperationSendsItsInputsInOrderUnderItsOwnNames) {
    struct Row {
        const char* operation;
        // A plain function pointer is enough because the lambdas capture nothing; whatever a call
        // needs has to be created inside it.
        void (*call)(verzaanvraagObj&);
        const char* params;
        const char* referenced;
    };
    // Output parameters never travel; the request rows of the two operations
    // that take the same fields still go under their own type names.
    const Row rows[] = {
        {"getberichten",
         [](verzaanvraagObj& p) {
             ArrayOfgetberichten_ttWsMessageRow m;
             // Outputs are preset to non-default values here and in the rows below. If one were
             // sent, params would hold a fourth entry and the comparison would fail.
             bool e = true;
             ArrayOfgetberichten_ttErrorRow err;
             p.getberichten("id", "pw", 250, m, e, err);
         },
         "pcServiceId:xsd:string pcWachtwoord:xsd:string piDlrNr:xsd:int", ""},
        {"getdealers",
         [](verzaanvraagObj& p) {
             ArrayOfgetdealers_ttWsDealerRow d;
             bool e = true;
             ArrayOfgetdealers_ttErrorRow err;
             // The value does not matter to the outcome: shapeOf() sees piDlrNr:xsd:int for -7
             // just as for 250.
             p.getdealers("id", "pw", -7, d, e, err);
         },
         "pcServiceId:xsd:string pcWachtwoord:xsd:string piDlrNr:xsd:int", ""},
        {"getdekking",
         [](verzaanvraagObj& p) {
             const auto in = oneRow<getdekking_ttWsAanvraagRow>();
             ArrayOfgetdekking_ttDekkingRow d;
             bool e = true;
             ArrayOfgetdekking_ttErrorRow err;
             p.getdekking("id", "pw", in, d, e, err);
         },
         "pcServiceId:xsd:string pcWachtwoord:xsd:string ttWsAanvraag:SOAP-ENC:Array", "getdekking_ttWsAanvraagRow"},
        {"getcommitaanvraag",
         [](verzaanvraagObj& p) {
             const auto in = oneRow<getcommitaanvraag_ttWsAanvraagRow>();
             // piAvNr is an output although it is passed as a variable holding 5, so it must be
             // absent from the three expected params.
             int32_t nr = 5;
             bool e = true;
             ArrayOfgetcommitaanvraag_ttErrorRow err;
             p.getcommitaanvraag("id", "pw", in, nr, e, err);
         },
         "pcServiceId:xsd:string pcWachtwoord:xsd:string ttWsAanvraag:SOAP-ENC:Array",
         "getcommitaanvraag_ttWsAanvraagRow"},
        {"getproducten",
         [](verzaanvraagObj& p) {
             ArrayOfgetproducten_ttProductRow r;
             bool e = true;
             ArrayOfgetproducten_ttErrorRow err;
             p.getproducten("id", "pw", 312, r, e, err);
         },
         "pcServiceId:xsd:string pcWachtwoord:xsd:string piDlrNr:xsd:int", ""},
        {"gettariefgroep",
         [](verzaanvraagObj& p) {
             const auto in = oneRow<gettariefgroep_ttWsAanvraagRow>();
             ArrayOfgettariefgroep_ttTarWsRow t;
             ArrayOfgettariefgroep_ttDefinitionsRow d;
             ArrayOfgettariefgroep_ttLandRow l;
             bool e = true;
             ArrayOfgettariefgroep_ttErrorRow err;
             // Three result arrays sit between the input and the error outputs; the order of
             // arguments has to follow the interface, while the request still ends at
             // ttWsAanvraag.
             p.gettariefgroep("id", "pw", in, t, d, l, e, err);
         },
         "pcServiceId:xsd:string pcWachtwoord:xsd:string ttWsAanvraag:SOAP-ENC:Array",
         "gettariefgroep_ttWsAanvraagRow"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        // Queued before the call, because the call blocks until it has its answer. The response
        // element is empty, so the call also has to get by with every output missing.
        server_.enqueue(FakeReply::xml(canned::envelope(std::string("<ns1:") + row.operation + "Response/>")));
        // The server is shared by the rows and its list of requests grows, so the count is
        // compared with the one before: the third row starts at 2 and has to end at 3. The fatal
        // check also guards back() against an empty list.
        const auto before = server_.requestCount();
        auto port = portAt(server_.url("/wsa/wsa1"));
        row.call(*port);

        ASSERT_EQ(server_.requestCount(), before + 1);
        const FakeRequest request = server_.requests().back();
        EXPECT_EQ(request.target, "/wsa/wsa1");
        // The expected header value is a pair of quotes with nothing between them. The fallback
        // text keeps a missing header apart from an empty one in the failure message.
        EXPECT_EQ(request.header("SOAPAction").value_or("(none)"), "\"\"");
        const RequestShape shape = shapeOf(request.body);
        EXPECT_EQ(shape.operation, row.operation);
        EXPECT_EQ(shape.params, row.params);
        EXPECT_EQ(shape.referenced, row.referenced);
        // The operation element lives in the service's namespace.
        EXPECT_NE(request.body.find("=\"urn:zarn:verzaanvraag:verzaanvraag\""), std::string::npos);
    }
}

// ---- responses -----------------------------------------------------------------

TEST_F(ApplicationContract, CoverRowsOwnWhicheverDecimalsArrive) {
    // Shared start of the three cover rows; the rows then differ in which decimals they carry and
    // in how a missing one is written.
    const std::string cover = "<DkCd>101</DkCd><DkLblCd>1</DkLblCd>";
    server_.enqueue(FakeReply::xml(canned::envelope(
        "<ns1:getdekkingResponse>" +
        canned::array(
            "ttDekking", "getdekking_ttDekkingRow",
            {
                // Absent three ways: nil, empty element, no element at all.
                cover + "<Staffel xsi:nil=\"true\"/><DkOrder>1</DkOrder><Premie/>",
                cover + "<Staffel xsi:nil=\"true\"/><DkOrder>2</DkOrder><Premie xsi:type=\"xsd:decimal\">79.25</Premie>"
                        "<Kosten xsi:nil=\"true\"/>",
                cover + "<Staffel xsi:type=\"xsd:decimal\">1000.00</Staffel><DkOrder>3</DkOrder><SelOms>Basis</SelOms>"
                        "<TarOms>T</TarOms><LTyd>36</LTyd><DkOms>D</DkOms><LblOms>L</LblOms>"
                        "<Premie xsi:type=\"xsd:decimal\">45.50</Premie><Kosten "
                        "xsi:type=\"xsd:decimal\">-0.000001</Kosten>",
            }) +
        "<plError xsi:type=\"xsd:boolean\">false</plError>" + canned::array("ttError", "getdekking_ttErrorRow", {}) +
        "</ns1:getdekkingResponse>")));

    auto port = portAt(server_.url("/wsa/wsa1"));
    const auto request = oneRow<getdekking_ttWsAanvraagRow>();
    ArrayOfgetdekking_ttDekkingRow covers;
    // Starts as true while the reply says false, so the check below proves that the value was read
    // from the reply.
    bool plError = true;
    ArrayOfgetdekking_ttErrorRow errors;
    port->getdekking("id", "pw", request, covers, plError, errors);

    ASSERT_EQ(covers.size(), 3u);
    EXPECT_FALSE(plError);
    EXPECT_TRUE(errors.empty());
    // An absent decimal is a null pointer, not a zero. Mapping it to a word of its own keeps it
    // apart from any number that might arrive.
    auto text = [](const std::unique_ptr<TXSDecimal>& d) { return d ? d->text() : std::string("(absent)"); };
    struct Expected {
        const char *staffel, *premie, *kosten;
        int order;
    };
    // Compared as text and not as numbers: "1000.00" must keep its two zeros, which a numeric
    // comparison would not notice. The table follows the order of the rows in the reply, and the
    // size check above keeps the index within it.
    const Expected expected[] = {
        {"(absent)", "(absent)", "(absent)", 1},
        {"(absent)", "79.25", "(absent)", 2},
        {"1000.00", "45.50", "-0.000001", 3},  // held as sent, never rounded
    };
    for (std::size_t i = 0; i < covers.size(); ++i) {
        SCOPED_TRACE(i);
        // Fatal, since the lines below dereference the row.
        ASSERT_TRUE(covers[i]);
        EXPECT_EQ(text(covers[i]->Staffel), expected[i].staffel);
        EXPECT_EQ(text(covers[i]->Premie), expected[i].premie);
        EXPECT_EQ(text(covers[i]->Kosten), expected[i].kosten);
        EXPECT_EQ(covers[i]->DkOrder, expected[i].order);
        EXPECT_EQ(covers[i]->DkCd, 101);
    }
    // The third row is the one that carries the descriptive texts, so they are checked outside the
    // loop.
    EXPECT_EQ(covers[2]->SelOms, "Basis");
    EXPECT_EQ(covers[2]->LblOms, "L");
}

TEST_F(ApplicationContract, CommitReturnsTheApplicationNumberAndItsErrorRows) {
    // The reply uses less common but valid spellings: the number has blanks around it and the
    // boolean is written as 1. They have to come back as 80101 and true.
    server_.enqueue(FakeReply::xml(canned::envelope(
        "<ns1:getcommitaanvraagResponse><piAvNr xsi:type=\"xsd:int\"> 80101 </piAvNr>"
        "<plError xsi:type=\"xsd:boolean\">1</plError>" +
        canned::array("ttError", "getcommitaanvraag_ttErrorRow", {canned::errorRow("Naam is verplicht")}) +
        "</ns1:getcommitaanvraagResponse>")));

    auto port = portAt(server_.url("/wsa/wsa1"));
    const auto request = oneRow<getcommitaanvraag_ttWsAanvraagRow>();
    // Both outputs start with values other than the expected ones, so an output left untouched
    // fails the test.
    int32_t piAvNr = 0;
    bool plError = false;
    ArrayOfgetcommitaanvraag_ttErrorRow errors;
    port->getcommitaanvraag("id", "pw", request, piAvNr, plError, errors);

    EXPECT_EQ(piAvNr, 80101);
    EXPECT_TRUE(plError);
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]);
    // The keys, field name and error id come from canned::errorRow(), to which just the message is
    // passed here; changing that helper means changing these expectations.
    EXPECT_EQ(errors[0]->Key1, "01");
    EXPECT_EQ(errors[0]->Key2, "00250");
    EXPECT_EQ(errors[0]->Key3, "1");
    EXPECT_EQ(errors[0]->FieldName, "w100_ingdt");
    EXPECT_EQ(errors[0]->ErrorId, "1017");
    EXPECT_EQ(errors[0]->ErrorType, "E");
    EXPECT_EQ(errors[0]->ErrorMsg, "Naam is verplicht");
}

// The detail element keeps its local name while its namespace changes. A match on the name alone
// would turn the second row into a FaultDetail, which the test rejects; message and fault code
// have to survive in all three rows.
TEST_F(ApplicationContract, FaultDetailIsMatchedByNamespaceAndNameTogether) {
    struct Row {
        const char* name;
        std::string detailNs;
        bool typed;  // expect a FaultDetail
    };
    const Row rows[] = {
        {"details namespace", kFaultDetailNamespace, true},
        {"service namespace", kApplicationNamespace, false},
        {"no detail", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fault travels with HTTP status 500. The proxy has to read the body all the same and
        // report the fault, not a bare transport error.
        server_.enqueue(
            FakeReply::xml(canned::fault("Toegang geweigerd", row.detailNs, "Onbekende service-id", "REQ-0042"), 500));
        try {
            callGetproducten();
            // Records a failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const ERemotableException& e) {
            EXPECT_STREQ(e.what(), "Toegang geweigerd");
            EXPECT_EQ(e.faultCode(), "SOAP-ENV:Client");
            // The handler catches by reference to the base, so the thrown object keeps its type
            // and the cast can tell a FaultDetail from a plain fault.
            const auto* detail = dynamic_cast<const FaultDetail*>(&e);
            EXPECT_EQ(detail != nullptr, row.typed);
            if (detail) {
                EXPECT_EQ(detail->errorMessage, "Onbekende service-id");
                EXPECT_EQ(detail->requestID, "REQ-0042");
            }
        }
    }
}

// A server that writes the declared fault with an empty fault string and its
// detail as a reference to the FaultDetail record after the Fault: the
// record's errorMessage is the message, so the error box is not empty.
TEST_F(ApplicationContract, FaultDetailByReferenceWithoutFaultString) {
    // The reference says ns1:FaultDetail and the record ns2:FaultDetail, with both prefixes bound
    // to urn:soap-fault:details, so matching has to go by namespace and not by prefix. The href
    // "#id0" leads to the element whose id is "id0".
    server_.enqueue(FakeReply::xml(
        canned::envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server.userException</faultcode><faultstring/>"
                         "<detail><ns1:FaultDetail href=\"#id0\" xmlns:ns1=\"urn:soap-fault:details\"/></detail>"
                         "</SOAP-ENV:Fault><multiRef id=\"id0\" SOAP-ENC:root=\"0\" xsi:type=\"ns2:FaultDetail\" "
                         "xmlns:ns2=\"urn:soap-fault:details\"><errorMessage xsi:type=\"xsd:string\">Onbekende "
                         "service-id</errorMessage><requestID xsi:type=\"xsd:string\">REQ-0043</requestID></multiRef>"),
        500));
    // Catches FaultDetail alone: a fault that came back as its plain base would pass this handler
    // by and be reported by GoogleTest as an unexpected exception.
    try {
        callGetproducten();
        ADD_FAILURE() << "no exception";
    } catch (const FaultDetail& e) {
        EXPECT_STREQ(e.what(), "Onbekende service-id");
        EXPECT_EQ(e.errorMessage, "Onbekende service-id");
        EXPECT_EQ(e.requestID, "REQ-0043");
        EXPECT_EQ(e.faultCode(), "SOAP-ENV:Server.userException");
    }
}

// A fault raised through a pointer to its base comes out as its own type,
// with its fields: the reader builds every fault that way.
class RenewalFault : public RaisableFault<RenewalFault, FaultDetail> {
public:
    using RaisableFault::RaisableFault;
    // An extra field that would be lost if the fault were copied as its base; the raise test reads
    // it back.
    std::string renewalDate;
};
// What a subtype that forgot its own raise() would look like: refused.
class ForgetfulFault : public FaultDetail {
public:
    using FaultDetail::FaultDetail;
};
static_assert(kRaisedAsItself<ERemotableException> && kRaisedAsItself<FaultDetail> && kRaisedAsItself<RenewalFault>);
// ForgetfulFault inherits the raise() of FaultDetail, which would throw a FaultDetail and cut off
// the subtype. Checking the trait here makes a change that lets such a type through fail at
// compile time.
static_assert(!kRaisedAsItself<ForgetfulFault>);

// Raises three faults through a reference to the base and checks that type and fields arrive
// whole, then raises the caught object again to show that a second pass loses nothing of the type
// either.
TEST(FaultRaise, EverySubtypeIsRaisedAsItself) {
    // Built ahead of the table because the fields have to be assigned one by one before the
    // pointer is moved into its row.
    auto detail = std::make_unique<FaultDetail>("Toegang geweigerd");
    detail->errorMessage = "Onbekende service-id";
    detail->requestID = "REQ-0042";
    auto renewal = std::make_unique<RenewalFault>("Verlopen");
    renewal->errorMessage = "Polis verlopen";
    renewal->renewalDate = "2026-12-31";
    struct Row {
        const char* name;
        std::unique_ptr<ERemotableException> fault;
        std::string fields;  // what the raised copy still carries
    };
    Row rows[3] = {
        {"the base", std::make_unique<ERemotableException>("Fout", "SOAP-ENV:Server", "actor", "<detail/>"),
         "Fout SOAP-ENV:Server actor <detail/>"},
        {"FaultDetail", std::move(detail), "Toegang geweigerd Onbekende service-id REQ-0042"},
        {"a subtype of FaultDetail", std::move(renewal), "Verlopen Polis verlopen 2026-12-31"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ERemotableException& asBase = *row.fault;
        try {
            asBase.raise();
        } catch (const ERemotableException& raised) {
            // typeid on a reference to a polymorphic object gives its dynamic type, so this
            // compares what was really thrown with what the pointer held, not the two declared
            // base types.
            EXPECT_EQ(std::type_index(typeid(raised)), std::type_index(typeid(asBase)));
            std::string fields = raised.what();
            // The most derived type is tried first. A RenewalFault is also a FaultDetail, so with
            // the order reversed the third row would yield its requestID in place of "2026-12-31".
            if (const auto* r = dynamic_cast<const RenewalFault*>(&raised))
                fields += " " + r->errorMessage + " " + r->renewalDate;
            else if (const auto* d = dynamic_cast<const FaultDetail*>(&raised))
                fields += " " + d->errorMessage + " " + d->requestID;
            else
                fields += " " + raised.faultCode() + " " + raised.faultActor() + " " + raised.faultDetail();
            EXPECT_EQ(fields, row.fields);
            // And once more from the caught copy, as a handler that rethrows would.
            try {
                // Runs inside the outer handler, where the caught object is still alive; the inner
                // try keeps the new exception from leaving the loop.
                raised.raise();
            } catch (const ERemotableException& again) {
                EXPECT_EQ(std::type_index(typeid(again)), std::type_index(typeid(asBase)));
            }
        }
    }
}

// ---- GetApplicationPort ----------------------------------------------------------

THTTPRIO& proxyOf(const std::shared_ptr<verzaanvraagObj>& port) {
    // The port has to be a stub, as those from the factory are; the cast result is used unchecked.
    // The reference stays valid as long as something owns the proxy, so keep the port while using
    // it.
    return std::dynamic_pointer_cast<InvokableStub>(port)->rio();
}

// Checks that exactly one of the two addresses is filled: the URL without a description, the WSDL
// location with one. No operation is called, so the invented hosts are not contacted.
TEST_F(ApplicationContract, FactoryTakesTheAddressFromTheArgumentOrTheSettings) {
    ApplicationServiceSettings configured;
    configured.serviceHost = "zarn.example.test";
    configured.servicePort = 8181;
    configured.wsdlPath = "/etc/zarn/";
    // Copied after port and path are set, so the two settings differ in the host alone.
    ApplicationServiceSettings ipv6 = configured;
    ipv6.serviceHost = "::1";

    struct Row {
        const char* name;
        const ApplicationServiceSettings* settings;
        bool viaWsdl;
        std::string location;
        std::string url, wsdl;
    };
    // Has neither host nor description path. Were these settings consulted, the factory would
    // throw as in the next test.
    const ApplicationServiceSettings none;
    const Row rows[] = {
        {"default endpoint", &configured, false, "", "http://zarn.example.test:8181/wsa/wsa1", ""},
        {"IPv6 host", &ipv6, false, "", "http://[::1]:8181/wsa/wsa1", ""},
        {"default description", &configured, true, "", "", "/etc/zarn/verzaanvraag.wsdl"},
        // A location given is used as it is; the settings are not even read.
        {"given endpoint", &none, false, "https://other.test/x", "https://other.test/x", ""},
        {"given description", &none, true, "/tmp/a.wsdl", "", "/tmp/a.wsdl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto port = GetApplicationPort(*row.settings, inv_, types_, row.viaWsdl, row.location);
        ASSERT_TRUE(port);
        THTTPRIO& proxy = proxyOf(port);
        EXPECT_EQ(proxy.url(), row.url);
        EXPECT_EQ(proxy.wsdlLocation(), row.wsdl);
        // Service and port names select an entry within a description, so they stay empty when the
        // proxy is bound to a URL directly.
        EXPECT_EQ(proxy.service(), row.viaWsdl ? "verzaanvraagService" : "");
        EXPECT_EQ(proxy.port(), row.viaWsdl ? "verzaanvraagObj" : "");
    }
}

// With no location given, the mode decides which setting is needed: the host for a direct
// endpoint, the path for a description. The message has to name that key and the file to edit.
TEST_F(ApplicationContract, FactoryNamesTheMissingSettingAndItsFile) {
    ApplicationServiceSettings settings;
    settings.source = "/home/u/.config/Quillet/Quillet.conf";
    struct Row {
        bool viaWsdl;
        const char* key;
    };
    for (const Row row : {Row{false, "ApplicationServiceHost"}, Row{true, "ApplicationWsdlPath"}}) {
        SCOPED_TRACE(row.key);
        try {
            GetApplicationPort(settings, inv_, types_, row.viaWsdl);
            ADD_FAILURE() << "no exception";
        } catch (const SettingsError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(row.key), std::string::npos) << message;
            EXPECT_NE(message.find(settings.source), std::string::npos) << message;
        }
    }
}

TEST_F(ApplicationContract, FactoryRefusesAHostThatIsNoHost) {
    // The host becomes part of the endpoint URL: nothing in it may move the
    // request elsewhere or add credentials. (The full list of reasons is
    // checked with the address port.)
    ApplicationServiceSettings settings;
    settings.source = "/home/u/.config/Quillet/Quillet.conf";
    const struct {
        const char* host;
        const char* why;
    } rows[] = {
        {"127.0.0.1/x?y", "it holds a slash: give the host alone, without a scheme or a path"},
        {"dealer@apps.example",
         "it holds a user name (user@host): the login belongs in its own settings, not in the host"},
        {"apps.example:8080", "it holds a port: give the port in its own setting"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        settings.serviceHost = row.host;
        try {
            GetApplicationPort(settings, inv_, types_);
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            // Here the whole message is fixed, not just parts of it, so rewording a reason in the
            // host check means updating this table.
            EXPECT_EQ(e.what(), std::string("Setting ApplicationServiceHost in ") + settings.source +
                                    " is not a host name or address: " + row.why);
        }
    }
    // Colons alone are no ground for refusal: "::1" is accepted and put in brackets, while
    // "apps.example:8080" was refused for its port. With no port configured the endpoint gets
    // 8080.
    settings.serviceHost = "::1";
    EXPECT_EQ(applicationServiceEndpoint(settings), "http://[::1]:8080/wsa/wsa1");
}

// The scheme is checked when the proxy is bound, before any operation is called. The address came
// as an argument, so the error is one of the HTTP layer and not a SettingsError.
TEST_F(ApplicationContract, FactoryRefusesAnEndpointThatIsNotHTTP) {
    try {
        GetApplicationPort(ApplicationServiceSettings{}, inv_, types_, false, "ftp://zarn.example.test/wsa/wsa1");
        FAIL() << "no exception";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid url 'ftp://zarn.example.test/wsa/wsa1' - only supports 'http' and 'https' schemes");
    }
}

TEST_F(ApplicationContract, EachPortWithoutACallersProxyGetsItsOwnThatDiesWithIt) {
    auto first = portAt(server_.url("/wsa/wsa1"));
    auto second = portAt(server_.url("/wsa/wsa1"));
    // A weak pointer watches the proxy without keeping it alive; a shared one would make the
    // expiry check below fail.
    std::weak_ptr<THTTPRIO> firstProxy = proxyOf(first).weak_from_this();
    // Compared while both ports are alive, since an address could be used again once its object is
    // gone.
    ASSERT_NE(&proxyOf(first), &proxyOf(second));
    ASSERT_FALSE(firstProxy.expired());

    first.reset();
    EXPECT_TRUE(firstProxy.expired());

    // Proves that the second port does not depend on the proxy that has just been destroyed.
    server_.enqueue(FakeReply::xml(canned::envelope("<ns1:getdealersResponse/>")));
    ArrayOfgetdealers_ttWsDealerRow dealers;
    bool plError = false;
    ArrayOfgetdealers_ttErrorRow errors;
    EXPECT_NO_THROW(second->getdealers("id", "pw", 0, dealers, plError, errors));
}

TEST_F(ApplicationContract, ACallersProxyIsReboundButNeverFreed) {
    auto owned = THTTPRIO::create(inv_, types_);
    // Leftovers of an earlier binding, set so that the checks below can see them being cleared.
    owned->setWSDLLocation("/tmp/old.wsdl");
    owned->setService("old");

    auto port =
        GetApplicationPort(ApplicationServiceSettings{}, inv_, types_, false, server_.url("/wsa/wsa1"), owned.get());
    // Identity, not equality: the port has to use the caller's object itself and not a copy.
    EXPECT_EQ(&proxyOf(port), owned.get());
    // Bound to the endpoint now: the old description is gone.
    EXPECT_EQ(owned->url(), server_.url("/wsa/wsa1"));
    EXPECT_EQ(owned->wsdlLocation(), "");
    EXPECT_EQ(owned->service(), "");

    std::weak_ptr<THTTPRIO> watch = owned;
    // Drops the caller's share. The factory was given a raw pointer, yet the port holds a share of
    // its own, so the proxy lives on until port.reset() below.
    owned.reset();
    EXPECT_FALSE(watch.expired()) << "the port keeps a proxy without other owner alive";
    port.reset();
    EXPECT_TRUE(watch.expired());

    // A proxy on the stack: the port refers to it and never frees it.
    THTTPRIO onStack(inv_, types_);
    {
        // The inner scope ends the port before the proxy it refers to. Reading the URL afterwards
        // shows that the object outlived its port and kept the new binding.
        auto stackPort =
            GetApplicationPort(ApplicationServiceSettings{}, inv_, types_, false, server_.url("/wsa/wsa1"), &onStack);
        EXPECT_EQ(&proxyOf(stackPort), &onStack);
    }
    EXPECT_EQ(onStack.url(), server_.url("/wsa/wsa1"));
}

TEST_F(ApplicationContract, ANewProxyTakesTheTransportSettingsACallersProxyKeepsItsOwn) {
    ApplicationServiceSettings settings;
    settings.caFile = "/tmp/extra-ca.pem";
    settings.connectTimeout = std::chrono::seconds(7);
    settings.stallTimeout = std::chrono::seconds(9);
    settings.callTimeout = std::chrono::seconds(11);
    // 3 << 20 is 3 * 1048576 = 3145728 bytes; the value differs from the default of 100 << 20, so
    // a setting that is not passed on shows up.
    settings.maxResponseBytes = std::size_t(3) << 20;

    auto port = GetApplicationPort(settings, inv_, types_, false, server_.url("/wsa/wsa1"));
    // A reference into the proxy that port owns, so port has to stay alive through the checks
    // below.
    const HTTPTransportOptions& made = proxyOf(port).transportOptions();
    EXPECT_EQ(made.transport.caFile, "/tmp/extra-ca.pem");
    EXPECT_EQ(made.transport.connectTimeout, std::chrono::seconds(7));
    EXPECT_EQ(made.transport.stallTimeout, std::chrono::seconds(9));
    EXPECT_EQ(made.transport.callTimeout, std::chrono::seconds(11));
    EXPECT_EQ(made.transport.maxResponseBytes, std::size_t(3) << 20);

    THTTPRIO callers(inv_, types_);
    callers.transportOptions().transport.callTimeout = std::chrono::seconds(42);
    // The returned port is dropped at once; the proxy is the caller's and can still be examined.
    // Rebinding changes its address but not its transport options: the 42 seconds stay, and the
    // fields not set here keep their defaults.
    GetApplicationPort(settings, inv_, types_, false, server_.url("/wsa/wsa1"), &callers);
    const HTTPTransportOptions& kept = callers.transportOptions();
    EXPECT_EQ(kept.transport.caFile, "");
    EXPECT_EQ(kept.transport.connectTimeout, std::chrono::seconds(30));
    EXPECT_EQ(kept.transport.callTimeout, std::chrono::seconds(42));
    EXPECT_EQ(kept.transport.maxResponseBytes, std::size_t(100) << 20);
}

TEST_F(ApplicationContract, AProxyThatCannotServeThePortIsLeftAsItWas) {
    // Registries without the application port: the interface cast fails.
    TInvokableClassRegistry emptyInv;
    TRemotableTypeRegistry emptyTypes;
    EXPECT_THROW(GetApplicationPort(ApplicationServiceSettings{}, emptyInv, emptyTypes, false, "http://a.test/"),
                 InterfaceNotSupported);

    THTTPRIO callers(emptyInv, emptyTypes);
    callers.setURL("http://kept.test/");
    // The registries passed to the factory do know the port here, but the caller's proxy was built
    // on the empty ones, and it is the proxy's own that decide.
    EXPECT_THROW(GetApplicationPort(ApplicationServiceSettings{}, inv_, types_, false, "http://b.test/", &callers),
                 InterfaceNotSupported);
    EXPECT_EQ(callers.url(), "http://kept.test/");
}

}  // namespace
