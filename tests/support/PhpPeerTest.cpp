// The demo services as PHP serves them: proves PHP and its SOAP extension
// work here, and pins what the services answer on the wire, so interop
// tests can rely on it.

#include "PhpPeer.h"
#include "SOAPEnvelope.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace vindral;

namespace {

const char* const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kApplicationNs = "urn:zarn:verzaanvraag:verzaanvraag";

// Prefixes are the sender's choice, so the tests compare names without them: "SOAP-ENV:Body" gives
// "Body". The view points into the document's memory and must not outlive it. A null node gives an
// empty name.
std::string_view localName(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace URI bound to prefix at node n ("" for the default one).
std::string namespaceOf(pugi::xml_node n, std::string_view prefix) {
    const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // Walks from the node towards the root, so the nearest declaration wins, as XML scoping
    // demands. A prefix that is bound nowhere ends in an empty string.
    for (; n; n = n.parent()) {
        if (auto a = n.attribute(attr.c_str())) return a.value();
    }
    return {};
}

std::string namespaceOf(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    // An element name without a colon is looked up under the default namespace, which the empty
    // prefix stands for.
    return namespaceOf(n, colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon));
}

// Returns the first matching child element, or a null node. Pugixml accepts calls on null nodes,
// so nested lookups such as child(child(x, "a"), "b") end in empty text instead of a crash when a
// level is absent.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
    for (auto c : n.children()) {
        if (c.type() == pugi::node_element && localName(c) == local) return c;
    }
    return {};
}

// Leaves out text and comment nodes, so whitespace between elements does not affect the counts the
// tests compare.
std::vector<pugi::xml_node> elements(const pugi::xml_node& n) {
    std::vector<pugi::xml_node> out;
    for (auto c : n.children()) {
        if (c.type() == pugi::node_element) out.push_back(c);
    }
    return out;
}

std::vector<std::string> elementNames(const pugi::xml_node& n) {
    std::vector<std::string> out;
    for (auto c : elements(n)) out.emplace_back(localName(c));
    return out;
}

// A response read as SOAP: the Body's one element (the operation's response
// or the Fault), checked to sit in a SOAP 1.1 envelope.
struct SOAPAnswer {
    long status = 0;
    pugi::xml_document doc;
    // A handle into doc, valid only as long as doc is. As xml_document cannot be copied, answers
    // are filled in through a reference and not returned.
    pugi::xml_node payload;

    bool isFault() const { return localName(payload) == "Fault"; }
    std::string faultString() const { return child(payload, "faultstring").text().get(); }
};

// Fills an out parameter because gtest's ASSERT macros need a function returning void. A failed
// ASSERT leaves only this function: the caller runs on with an empty payload, for which isFault()
// is false, while the test is already marked as failed.
void read(const PhpPeer::Response& r, SOAPAnswer& out) {
    out.status = r.status;
    ASSERT_NE(r.contentType.find("text/xml"), std::string::npos) << r.contentType;
    ASSERT_TRUE(out.doc.load_buffer(r.body.data(), r.body.size())) << r.body;
    auto envelope = out.doc.document_element();
    ASSERT_EQ(localName(envelope), "Envelope");
    ASSERT_EQ(namespaceOf(envelope), kEnvelopeNs);
    auto body = child(envelope, "Body");
    ASSERT_TRUE(body) << r.body;
    auto payload = elements(body);
    // Exactly one element is expected, so a response that carried extra elements beside it in the
    // Body would fail here.
    ASSERT_EQ(payload.size(), 1u) << r.body;
    out.payload = payload[0];
}

std::string envelope(const std::string& ns, const std::string& op, const std::string& params,
                     const std::string& header = {}, const std::string& multiRefs = {}) {
    // Wraps the operation element as the Body's content. multiRefs follows that element as a
    // sibling, which is where rows referred to by href are put. Names, params and header go in as
    // raw XML, so callers must pass text that is already well formed.
    return SOAPEnvelope{.encodingStyleOnBody = true, .header = header}("<NS1:" + op + " xmlns:NS1=\"" + ns + "\">" +
                                                                       params + "</NS1:" + op + ">" + multiRefs);
}

// The value is inserted without escaping, so it must not hold markup characters. The xsi and xsd
// prefixes have to be declared by the surrounding envelope.
std::string str(const char* name, const std::string& value) {
    return std::string("<") + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
}
// The password with its first character changed: a made-up password may
// start with any character, the one the peer drew included.
std::string wrong(const std::string& password) {
    // "7abc" becomes "0abc" and "0abc" becomes "1abc", so the result differs from the input
    // whatever it starts with. An empty password becomes "0"; the substr offset of 0 keeps that
    // case within range.
    return (password.empty() || password[0] != '0' ? "0" : "1") + password.substr(password.empty() ? 0 : 1);
}

std::string num(const char* name, int value) {
    return std::string("<") + name + " xsi:type=\"xsd:int\">" + std::to_string(value) + "</" + name + ">";
}

// Tells whether something listens on the loopback port by trying to connect; the connection is
// closed again without sending anything.
bool portAcceptsConnections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------------------
// Address service

class AddressPeer : public ::testing::Test {
protected:
    // One PHP process serves the whole suite, so sessions opened by one test remain on the server
    // during the next. Tests therefore log in for themselves and do not count on a fresh server.
    static void SetUpTestSuite() { peer_ = new PhpPeer(PhpService::Address); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    static std::string ns() { return peer_->serviceNamespace(); }
    // The host has no port, unlike endpoint(). It matches the default serviceHost in
    // PhpPeerOptions, with which this suite's peer is made; another serviceHost there would need a
    // change here.
    static std::string action(const std::string& op) { return "http://127.0.0.1/address/soap.php/" + op; }
    // The default argument is evaluated at each call, when peer_ exists. Passing another namespace
    // builds a header that the service has to refuse.
    static std::string authHeader(const std::string& reactid, const std::string& headerNs = ns()) {
        return "<NS2:HeaderAuthenticate xmlns:NS2=\"" + headerNs + "\">" + str("reactid", reactid) +
               "</NS2:HeaderAuthenticate>";
    }

    // Sends the proper action and namespace for op, leaving params and header to the caller. Tests
    // that need a mismatch between these build the post themselves.
    static void call(const std::string& op, const std::string& params, const std::string& header, SOAPAnswer& out) {
        read(peer_->post(action(op), envelope(ns(), op, params, header)), out);
    }

    static std::string login() {
        SOAPAnswer a;
        read(peer_->post(action("login"),
                         envelope(ns(), "login", str("username", peer_->user()) + str("password", peer_->password()))),
             a);
        // After a fault there is no "return" element, so the result is an empty id and the calls
        // that use it are refused as not logged in.
        return child(a.payload, "return").text().get();
    }

    // The result element of a successful call with a fresh session.
    static void search(const std::string& op, const std::string& params, SOAPAnswer& out) {
        // Logs in anew for each search, so a search does not depend on what happened to an earlier
        // session. The two checks below also keep a fault from being read as an empty result.
        call(op, params, authHeader(login()), out);
        ASSERT_FALSE(out.isFault()) << out.faultString();
        ASSERT_EQ(localName(out.payload), op + "Response");
    }

    static PhpPeer* peer_;
};

PhpPeer* AddressPeer::peer_ = nullptr;

TEST_F(AddressPeer, LoginAnswersWithASessionIdInTheReturnPart) {
    SOAPAnswer a;
    read(peer_->post(action("login"),
                     envelope(ns(), "login", str("username", peer_->user()) + str("password", peer_->password()))),
         a);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(localName(a.payload), "loginResponse");
    EXPECT_EQ(namespaceOf(a.payload), ns());
    // Compares the complete list of children, so an additional part in the response would fail as
    // well as a missing one.
    ASSERT_EQ(elementNames(a.payload), std::vector<std::string>{"return"});
    std::string id = child(a.payload, "return").text().get();
    // The id has to be 32 lowercase hex digits; the next check reports the whole id if any other
    // character occurs in it.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(login(), id) << "every login opens a new session";
}

TEST_F(AddressPeer, RefusesWhatAStrictServerWouldRefuse) {
    // A valid session, used in the rows that expect a namespace or action fault. Were it missing,
    // those requests could be refused for want of a login and would prove nothing about the check
    // under test.
    const std::string session = login();
    const std::string search = str("address", "1234AB12");
    // Each row departs from an acceptable request in one respect and names the exact fault text.
    // The action is given separately from the operation, so the two can disagree. For instance,
    // the misspelled addressCityListNeighorhoods is an operation in its own right, and sending it
    // under the properly spelled action is refused.
    struct Row {
        const char* name;
        std::string op, soapAction, operationNs, params, header, fault;
    } rows[] = {
        {"wrong password", "login", action("login"), ns(),
         str("username", peer_->user()) + str("password", wrong(peer_->password())), "",
         "Login failed: unknown user name or wrong password"},
        {"unknown user", "login", action("login"), ns(),
         str("username", "nobody_00000000") + str("password", peer_->password()), "",
         "Login failed: unknown user name or wrong password"},
        {"no session header", "addressReeksPostcodeSearch", action("addressReeksPostcodeSearch"), ns(), search, "",
         "Not logged in: the request carries no HeaderAuthenticate"},
        {"empty reactid", "addressReeksPostcodeSearch", action("addressReeksPostcodeSearch"), ns(), search,
         authHeader(""), "Not logged in: unknown or expired session id"},
        {"made-up reactid", "addressReeksPostcodeSearch", action("addressReeksPostcodeSearch"), ns(), search,
         authHeader("0123456789abcdef0123456789abcdef"), "Not logged in: unknown or expired session id"},
        {"reactid naming a path", "logout", action("logout"), ns(), "", authHeader("../../../../etc/passwd"),
         "Not logged in: unknown or expired session id"},
        {"operation in another namespace", "addressReeksPostcodeSearch", action("addressReeksPostcodeSearch"),
         "http://elsewhere/soap/", search, authHeader(session),
         "Operation 'addressReeksPostcodeSearch' is in namespace 'http://elsewhere/soap/', expected '" + ns() + "'"},
        {"header in another namespace", "addressReeksPostcodeSearch", action("addressReeksPostcodeSearch"), ns(),
         search, authHeader(session, "http://elsewhere/soap/"),
         "Header 'HeaderAuthenticate' is in namespace 'http://elsewhere/soap/', expected '" + ns() + "'"},
        {"action of another operation", "addressReeksPostcodeSearch", action("addressPostcodeSearch"), ns(), search,
         authHeader(session),
         "Wrong SOAPAction '" + action("addressPostcodeSearch") + "' for addressReeksPostcodeSearch: expected '" +
             action("addressReeksPostcodeSearch") + "'"},
        {"action with the host's port", "login", "http://127.0.0.1:443/address/soap.php/login", ns(),
         str("username", peer_->user()) + str("password", peer_->password()), "",
         "Wrong SOAPAction 'http://127.0.0.1:443/address/soap.php/login' for login: expected '" + action("login") +
             "'"},
        {"misspelled operation under the proper action", "addressCityListNeighorhoods",
         action("addressCityListNeighborhoods"), ns(),
         str("name", "Heidebroek") + "<postbus xsi:type=\"xsd:boolean\">false</postbus>" + num("page", 1),
         authHeader(session),
         "Wrong SOAPAction '" + action("addressCityListNeighborhoods") +
             "' for addressCityListNeighorhoods: expected '" + action("addressCityListNeighorhoods") + "'"},
    };
    // Every refusal must arrive as status 500 with a client fault. exchange() returns such a
    // response normally, since only transport errors make it throw.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SOAPAnswer a;
        read(peer_->post(row.soapAction, envelope(row.operationNs, row.op, row.params, row.header)), a);
        EXPECT_EQ(a.status, 500);
        ASSERT_TRUE(a.isFault());
        // Converted to std::string because EXPECT_EQ on two C strings would compare pointers, not
        // text.
        EXPECT_EQ(std::string(child(a.payload, "faultcode").text().get()), "SOAP-ENV:Client");
        EXPECT_EQ(a.faultString(), row.fault);
    }
}

TEST_F(AddressPeer, SessionLastsFromLoginUntilLogout) {
    const std::string session = login();
    const std::string provinces = num("page", 1);
    SOAPAnswer before, out, after;
    // Shows that the session works before the logout. Without this, the refusal at the end could
    // have another cause.
    call("addressProvinceList", provinces, authHeader(session), before);
    EXPECT_FALSE(before.isFault()) << before.faultString();

    call("logout", "", authHeader(session), out);
    ASSERT_FALSE(out.isFault()) << out.faultString();
    EXPECT_EQ(localName(out.payload), "logoutResponse");
    // The logout response carries no result part at all, only the empty wrapper element.
    EXPECT_TRUE(elements(out.payload).empty());

    // Repeats the first request unchanged, so the logout in between is what accounts for the
    // different answer.
    call("addressProvinceList", provinces, authHeader(session), after);
    ASSERT_TRUE(after.isFault());
    EXPECT_EQ(after.faultString(), "Not logged in: unknown or expired session id");
}

TEST_F(AddressPeer, HeaderLoginAuthenticatesOneRequest) {
    // Puts the credentials in the header of the request itself, with no login call before it and
    // no session id. The answer must be an ordinary result.
    const std::string header = "<NS2:HeaderLogin xmlns:NS2=\"" + ns() + "\">" + str("username", peer_->user()) +
                               str("password", peer_->password()) + "</NS2:HeaderLogin>";
    SOAPAnswer a;
    call("addressProvinceList", num("page", 1), header, a);
    EXPECT_FALSE(a.isFault()) << a.faultString();
}

// A number matches only if it lies within the range and has the same parity. The range for 1234AB
// is 2 to 40, so 12, 2 and 40 match, 13 fails on parity and 42 lies past the end. Lower case and a
// space in the postcode are accepted. A postcode without a number, or an empty address, gives nil
// and not a fault.
TEST_F(AddressPeer, PostcodeSearchFindsTheRangeOrAnswersNil) {
    struct Row {
        const char* address;
        const char* street;  // nullptr: nil result
        int van, tm;
    } rows[] = {
        {"1234AB12", "Dorpsstraat", 2, 40},  {"1234AB2", "Dorpsstraat", 2, 40},  {"1234AB40", "Dorpsstraat", 2, 40},
        {"1234ab 12", "Dorpsstraat", 2, 40}, {"1234AC13", "Dorpsstraat", 1, 39}, {"3842CA7", "Reeënlaan", 1, 39},
        {"1234AB13", nullptr, 0, 0},  // odd number, even range
        {"1234AB42", nullptr, 0, 0},  // past the range's end
        {"9999ZZ1", nullptr, 0, 0},          {"1234AB", nullptr, 0, 0},          {"", nullptr, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        SOAPAnswer a;
        search("addressReeksPostcodeSearch", str("address", row.address), a);
        // Checked before the nil case on purpose: the "out" element is there even if nothing was
        // found.
        ASSERT_EQ(elementNames(a.payload), std::vector<std::string>{"out"});
        auto out = child(a.payload, "out");
        if (!row.street) {
            // No match shows as xsi:nil="true" on an element without children. The attribute is
            // looked up with its literal prefix, so this also depends on the server writing "xsi".
            EXPECT_STREQ(out.attribute("xsi:nil").value(), "true");
            EXPECT_TRUE(elements(out).empty());
            continue;
        }
        EXPECT_EQ(std::string(child(out, "straatnaam").text().get()), row.street);
        EXPECT_EQ(child(out, "huisnr_van").text().as_int(), row.van);
        EXPECT_EQ(child(out, "huisnr_tm").text().as_int(), row.tm);
        // All 21 fields of a range in the order the service sends them; the comparison below fails
        // on a missing, additional or moved field.
        const std::vector<std::string> fields = {"reeksid",        "huisnr_van",         "huisnr_tm",
                                                 "wijkcode",       "lettercombinatie",   "reeksindicatie",
                                                 "straatid",       "straatnaam",         "straatnaam_nen",
                                                 "straatnaam_ptt", "straatnaam_extract", "plaatsid",
                                                 "plaatsnaam",     "plaatsnaam_ptt",     "plaatsnaam_extract",
                                                 "gemeenteid",     "gemeentenaam",       "gemeentecode",
                                                 "cebucocode",     "provinciecode",      "provincienaam"};
        EXPECT_EQ(elementNames(out), fields);
    }
}

TEST_F(AddressPeer, StreetSearchPagesTenRangesAtATime) {
    // Collects the ids over all pages, to prove that no range appears on two pages and that
    // together they hold all 13.
    std::set<int> seen;
    // Thirteen ranges at ten per page make two pages: page 1 holds 10, page 2 the other 3. Page 3
    // lies past the end and must give an empty list, with the same totals, and not a fault.
    for (int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        SOAPAnswer a;
        // The town has a trailing space and capitals, the street is in lower case, and still
        // "Molenstraat" is found: the search must ignore both.
        search("addressReeksFullParameterSearch",
               str("province", "") + str("district", "") + str("city", "HEIDEBROEK ") + str("street", "molenstraat") +
                   num("houseNo", 0) + str("houseNoAddition", "") + str("nbcode", "") + str("lettercombination", "") +
                   str("addresstype", "") + num("page", page),
               a);
        auto out = child(a.payload, "out");
        EXPECT_EQ(elementNames(out), (std::vector<std::string>{"extra", "paging", "results"}));
        auto paging = child(out, "paging");
        EXPECT_EQ(child(paging, "curpage").text().as_int(), page);
        EXPECT_EQ(child(paging, "perpage").text().as_int(), 10);
        EXPECT_EQ(child(paging, "numpages").text().as_int(), 2);
        EXPECT_EQ(child(paging, "numresults").text().as_int(), 13);
        auto results = child(out, "results");
        const std::size_t expected = page == 1 ? 10 : page == 2 ? 3 : 0;
        // The array's declared size counts the items on this page, not the total: "ns1:PCReeks[3]"
        // on page 2, though numresults stays 13.
        EXPECT_EQ(std::string(results.attribute("SOAP-ENC:arrayType").value()),
                  "ns1:PCReeks[" + std::to_string(expected) + "]");
        auto items = elements(results);
        ASSERT_EQ(items.size(), expected);
        for (auto item : items) {
            EXPECT_EQ(std::string(child(item, "straatnaam").text().get()), "Molenstraat");
            // insert() reports false in .second for an id that is already in the set, which
            // catches a range repeated on the same page or on another one.
            EXPECT_TRUE(seen.insert(child(item, "reeksid").text().as_int()).second) << "range listed twice";
        }
    }
    EXPECT_EQ(seen.size(), 13u);
}

TEST_F(AddressPeer, StreetSearchFiltersByTownAndHouseNumber) {
    // The rows check each other: DORPSSTRAAT has 2 ranges in WILGENDAM and 1 in LINDEWAARD, and
    // with an empty town all 3 are found. House number 0 does not narrow the result, while 12
    // leaves one of the two ranges. The street with "Ë" shows that case is ignored outside ASCII
    // too.
    struct Row {
        const char* city;
        const char* street;
        int houseNo;
        int results;
    } rows[] = {
        {"WILGENDAM", "DORPSSTRAAT", 0, 2},  {"LINDEWAARD", "DORPSSTRAAT", 0, 1}, {"", "DORPSSTRAAT", 0, 3},
        {"WILGENDAM", "DORPSSTRAAT", 12, 1}, {"HEIDEBROEK", "REEËNLAAN", 0, 2},   {"HEIDEBROEK", "DORPSSTRAAT", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.city) + "/" + row.street + "/" + std::to_string(row.houseNo));
        SOAPAnswer a;
        search("addressReeksFullParameterSearch",
               str("province", "") + str("district", "") + str("city", row.city) + str("street", row.street) +
                   num("houseNo", row.houseNo) + str("houseNoAddition", "") + str("nbcode", "") +
                   str("lettercombination", "") + str("addresstype", "") + num("page", 1),
               a);
        auto out = child(a.payload, "out");
        EXPECT_EQ(child(child(out, "paging"), "numresults").text().as_int(), row.results);
        // The list can be compared with the total because no row expects more than 3 results, well
        // below the page size of 10.
        EXPECT_EQ(elements(child(out, "results")).size(), static_cast<std::size_t>(row.results));
    }
}

TEST_F(AddressPeer, TextResultsAndMisspelledOperations) {
    SOAPAnswer name;
    search("addressNeighborhoodName", str("nbcode", "NB170302"), name);
    // This operation answers with plain text in "return", where the searches give a structure in
    // "out".
    ASSERT_EQ(elementNames(name.payload), std::vector<std::string>{"return"});
    EXPECT_EQ(std::string(child(name.payload, "return").text().get()), "Reeënveld");

    const std::string params =
        str("name", "Heidebroek") + "<postbus xsi:type=\"xsd:boolean\">true</postbus>" + num("page", 1);
    // The same parameters go to both spellings, each under its own action, since search() derives
    // the action from the operation name. Both must list the same codes in the same order.
    SOAPAnswer proper, misspelled;
    search("addressCityListNeighborhoods", params, proper);
    search("addressCityListNeighorhoods", params, misspelled);
    std::vector<std::string> codes;
    for (auto item : elements(child(child(proper.payload, "out"), "results")))
        codes.push_back(child(item, "nbcode").text().get());
    EXPECT_EQ(codes, (std::vector<std::string>{"NB170301", "NB170302", "NB170309"}));
    std::vector<std::string> again;
    for (auto item : elements(child(child(misspelled.payload, "out"), "results")))
        again.push_back(child(item, "nbcode").text().get());
    EXPECT_EQ(again, codes);
}

TEST_F(AddressPeer, ServiceDescriptionNamesThisEndpointAndTheActions) {
    auto r = peer_->get("/address/soap?wsdl");
    ASSERT_EQ(r.status, 200);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(r.body.data(), r.body.size()));
    auto defs = doc.document_element();
    EXPECT_EQ(std::string(defs.attribute("targetNamespace").value()), ns());
    auto port = child(child(defs, "service"), "port");
    EXPECT_STREQ(child(defs, "service").attribute("name").value(), "Quorvia");
    EXPECT_STREQ(port.attribute("name").value(), "QuorviaPort");
    // The port is chosen at run time, so the description has to be generated for this instance; a
    // fixed address in it would fail here.
    EXPECT_EQ(std::string(child(port, "address").attribute("location").value()), peer_->endpoint());
    // Pins the number of operations on offer, counting both spellings of the neighbourhood list.
    // Adding or dropping an operation in the service means changing this number.
    EXPECT_EQ(elements(child(defs, "portType")).size(), 34u);
    // Stays empty if the binding lacks the misspelled operation, and then the comparison after the
    // loop fails.
    std::string actionOfMisspelled;
    for (auto op : elements(child(defs, "binding"))) {
        if (std::string_view(op.attribute("name").value()) == "addressCityListNeighorhoods")
            actionOfMisspelled = child(op, "operation").attribute("soapAction").value();
    }
    EXPECT_EQ(actionOfMisspelled, action("addressCityListNeighorhoods"));

    std::ifstream file(peer_->wsdlPath());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string onDisk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Byte for byte the same, so a test may read the description from wsdlPath() or fetch it by
    // GET and get the same text.
    EXPECT_EQ(onDisk, r.body);
}

// ---------------------------------------------------------------------------
// Application service

class ApplicationPeer : public ::testing::Test {
protected:
    // One server for the whole suite here as well. There is no login to share: the service id and
    // password go along in each request.
    static void SetUpTestSuite() { peer_ = new PhpPeer(PhpService::Application); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    // One request row as the test window sends it: three values, the rest
    // empty, referred to by href as our client writes arrays.
    static std::string rowsByReference(const std::string& op, const std::string& password,
                                       const std::string& extraFields = {}) {
        // Builds the row that the array refers to: id="1" here is the target of href="#1" below.
        // The row's type name starts with the operation's name, such as
        // gettariefgroep_ttWsAanvraagRow, so op occurs in both the element and its type.
        std::string row = "<NS3:" + op + "_ttWsAanvraagRow id=\"1\" xsi:type=\"NS3:" + op +
                          "_ttWsAanvraagRow\" xmlns:NS3=\"" + kApplicationNs + "\">" + str("w100_prdcd", "01") +
                          str("w100_dlrnr", "00250") + str("w100_ingdt", "01022008") + extraFields + "</NS3:" + op +
                          "_ttWsAanvraagRow>";
        // The array declares one entry and holds only the reference. The row goes in as multiRefs,
        // outside the operation element. NS2 and NS3 are different prefixes for the same
        // namespace, so the server has to resolve prefixes and not compare them as text.
        return envelope(kApplicationNs, op,
                        str("pcServiceId", peer_->user()) + str("pcWachtwoord", password) +
                            "<ttWsAanvraag xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS2:" + op +
                            "_ttWsAanvraagRow[1]\" xmlns:NS2=\"" + kApplicationNs +
                            "\"><item href=\"#1\"/></ttWsAanvraag>",
                        {}, row);
    }

    static std::vector<std::string> errorMessages(const pugi::xml_node& response) {
        std::vector<std::string> out;
        // Keeps the order of the rows, which the tests compare as well. A response without ttError
        // gives an empty list.
        for (auto row : elements(child(response, "ttError"))) out.push_back(child(row, "ErrorMsg").text().get());
        return out;
    }

    static PhpPeer* peer_;
};

PhpPeer* ApplicationPeer::peer_ = nullptr;

TEST_F(ApplicationPeer, FixedTariffGroupRequestGetsRowsAndTwoErrors) {
    SOAPAnswer a;
    // This service is called with an empty SOAPAction, which goes out as a pair of quotes; the
    // address service would refuse that.
    read(peer_->post("", rowsByReference("gettariefgroep", peer_->password())), a);
    ASSERT_FALSE(a.isFault()) << a.faultString();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(localName(a.payload), "gettariefgroepResponse");
    EXPECT_EQ(namespaceOf(a.payload), kApplicationNs);
    EXPECT_EQ(elementNames(a.payload),
              (std::vector<std::string>{"ttTarWs", "ttDefinitions", "ttLand", "plError", "ttError"}));
    EXPECT_EQ(elements(child(a.payload, "ttTarWs")).size(), 3u);
    EXPECT_FALSE(elements(child(a.payload, "ttDefinitions")).empty());
    EXPECT_FALSE(elements(child(a.payload, "ttLand")).empty());
    // Errors in the request's content are no SOAP faults: the answer has status 200 and its rows,
    // with plError set and the messages in ttError.
    EXPECT_STREQ(child(a.payload, "plError").text().get(), "true");
    // The row's date 01022008 is read as day, month, year, so it appears as 01-02-2008 and lies in
    // the past. The second message is there because the row gives no tariff code.
    EXPECT_EQ(errorMessages(a.payload),
              (std::vector<std::string>{"Ingangsdatum 01-02-2008 ligt in het verleden",
                                        "Geen tariefgroep opgegeven, alle tariefgroepen getoond"}));
}

TEST_F(ApplicationPeer, WrongCredentialsAreAFaultWithFaultDetail) {
    // A wrong password, an empty one and a wrong service id must all give the same message, so the
    // answer does not tell which of the two values was wrong. The last row uses an operation with
    // a plain number and no array, to show that the check does not depend on the parameters.
    struct Row {
        const char* name;
        std::string body;
    } rows[] = {
        {"wrong password", rowsByReference("gettariefgroep", wrong(peer_->password()))},
        {"empty password", rowsByReference("getdekking", "")},
        {"wrong service id",
         envelope(kApplicationNs, "getdealers",
                  str("pcServiceId", "SomeoneElse") + str("pcWachtwoord", peer_->password()) + num("piDlrNr", 250))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SOAPAnswer a;
        read(peer_->post("", row.body), a);
        EXPECT_EQ(a.status, 500);
        ASSERT_TRUE(a.isFault());
        const std::string message = "Toegang geweigerd: onbekende service-id of verkeerd wachtwoord";
        EXPECT_EQ(a.faultString(), message);
        auto detail = elements(child(a.payload, "detail"));
        ASSERT_EQ(detail.size(), 1u);
        // The value is a prefixed name such as "x:FaultDetail", and the server picks the prefix.
        // It is therefore split at the colon, and the prefix is resolved from the node that
        // carries it. A missing colon stops the test before the split.
        std::string_view type = detail[0].attribute("xsi:type").value();
        auto colon = type.find(':');
        ASSERT_NE(colon, std::string_view::npos);
        EXPECT_EQ(type.substr(colon + 1), "FaultDetail");
        EXPECT_EQ(namespaceOf(detail[0], type.substr(0, colon)), "urn:soap-fault:details");
        EXPECT_EQ(elementNames(detail[0]), (std::vector<std::string>{"errorMessage", "requestID"}));
        EXPECT_EQ(std::string(child(detail[0], "errorMessage").text().get()), message);
        // Only checked for being present, as its value is not known beforehand.
        EXPECT_FALSE(std::string(child(detail[0], "requestID").text().get()).empty());
    }
}

TEST_F(ApplicationPeer, CommitNumbersCompleteApplicationsOnly) {
    // Inline rows this time, the other way SOAP encoding allows.
    auto commit = [](const std::string& fields) {
        return envelope(kApplicationNs, "getcommitaanvraag",
                        str("pcServiceId", peer_->user()) + str("pcWachtwoord", peer_->password()) +
                            "<ttWsAanvraag xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS2:getcommitaanvraag_"
                            "ttWsAanvraagRow[1]\" xmlns:NS2=\"" +
                            kApplicationNs + "\"><item>" + str("w100_prdcd", "01") + str("w100_dlrnr", "00250") +
                            str("w100_ingdt", "01012099") + fields + "</item></ttWsAanvraag>");
    };
    // The name plus the five fields that the incomplete request below is told it lacks. Leaving
    // one out here would make the service report an error and give no number.
    const std::string complete = str("w100_tarcd", "10") + str("w100_naam", "Jansen") + str("w100_adres", "Kerkweg") +
                                 str("w100_hsnr", "3") + str("w100_pc", "3841BA") + str("w100_wnpl", "Heidebroek");
    int previous = 0;
    // Two identical requests must get two rising numbers, so a repeated application counts as a
    // new one. With previous starting at 0, the first number has to be positive.
    for (int i = 0; i < 2; ++i) {
        SOAPAnswer a;
        read(peer_->post("", commit(complete)), a);
        ASSERT_FALSE(a.isFault()) << a.faultString();
        EXPECT_EQ(elementNames(a.payload), (std::vector<std::string>{"piAvNr", "plError", "ttError"}));
        EXPECT_STREQ(child(a.payload, "plError").text().get(), "false");
        int number = child(a.payload, "piAvNr").text().as_int();
        EXPECT_GT(number, previous);
        previous = number;
    }
    SOAPAnswer incomplete;
    // With only the name filled in, the number is 0, the error flag is set, and all five missing
    // fields are listed at once, not just the first.
    read(peer_->post("", commit(str("w100_naam", "Jansen"))), incomplete);
    EXPECT_EQ(child(incomplete.payload, "piAvNr").text().as_int(), 0);
    EXPECT_STREQ(child(incomplete.payload, "plError").text().get(), "true");
    EXPECT_EQ(errorMessages(incomplete.payload),
              (std::vector<std::string>{"Adres is verplicht", "Huisnummer is verplicht", "Postcode is verplicht",
                                        "Woonplaats is verplicht", "Tariefcode is verplicht"}));
}

TEST_F(ApplicationPeer, CoverRowsLeaveMissingDecimalsNil) {
    SOAPAnswer a;
    read(peer_->post("", rowsByReference("getdekking", peer_->password())), a);
    ASSERT_FALSE(a.isFault()) << a.faultString();
    auto covers = elements(child(a.payload, "ttDekking"));
    // Stops the test on any other count, as the lines below index both rows.
    ASSERT_EQ(covers.size(), 2u);
    // Compared as text, so the two decimals count: "45.5" would fail where a numeric comparison
    // would pass.
    EXPECT_STREQ(child(covers[0], "Staffel").text().get(), "1000.00");
    EXPECT_STREQ(child(covers[0], "Premie").text().get(), "45.50");
    // A missing amount is marked nil. Were it sent as 0.00, a client could not tell it from a real
    // zero.
    EXPECT_STREQ(child(covers[1], "Staffel").attribute("xsi:nil").value(), "true");
    EXPECT_STREQ(child(covers[1], "Kosten").attribute("xsi:nil").value(), "true");
    EXPECT_STREQ(child(covers[1], "Premie").text().get(), "79.25");
}

// ---------------------------------------------------------------------------
// The fixture itself

TEST(PhpPeerFixture, PeersAreIndependentAndLeaveNothingBehind) {
    // Declared outside the block, because the ports and directories are checked after both peers
    // are destroyed.
    int ports[2];
    std::string dirs[2];
    {
        // Both run at the same time, so they need separate ports, and each has its own credentials
        // and directory.
        PhpPeer a(PhpService::Address), b(PhpService::Address);
        EXPECT_NE(a.port(), b.port());
        EXPECT_NE(a.password(), b.password());
        EXPECT_NE(a.user(), b.user());
        // "peer_" has 5 characters and is followed by 8 hex digits.
        EXPECT_EQ(a.user().size(), 13u);
        EXPECT_EQ(a.password().size(), 32u);
        ports[0] = a.port();
        ports[1] = b.port();
        // The description lies directly in the peer's temp directory, so its parent is the
        // directory that has to disappear.
        dirs[0] = std::filesystem::path(a.wsdlPath()).parent_path();
        dirs[1] = std::filesystem::path(b.wsdlPath()).parent_path();
        // Proves that the probe can succeed; otherwise its failure after the block would mean
        // nothing.
        EXPECT_TRUE(portAcceptsConnections(ports[0]));
        EXPECT_TRUE(std::filesystem::exists(a.wsdlPath()));
    }
    // No waiting is needed here: the destructor returns only after the process has ended and the
    // removal of its directory has been attempted.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(portAcceptsConnections(ports[i])) << "the server still runs";
        EXPECT_FALSE(std::filesystem::exists(dirs[i])) << "its files are still there";
    }
}

}  // namespace
