// The two lookups of the real window, clicked through its buttons, against a
// fake address service over HTTPS: what the pane and the fields show, what
// reaches the error box, and what the service received, in order.

#include "desktop/CredentialsDialog.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "desktop/RunningProgram.h"
#include "postcode/MainUnit.h"
#include "postcode/VindralSettings.h"
#include "soap/soap.h"
#include "support/FakeServer.h"
#include "support/FakeTunnelProxy.h"
#include "support/QtTestEnvironment.h"
#include "support/SOAPEnvelope.h"
#include "support/ScopedEnv.h"
#include "support/StalledLookup.h"
#include "support/TestPKI.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vindral;

namespace {

// The namespace that follows from AddressNamespaceHost=ns.example.test, the line writeSettings()
// writes by default; parse() holds the session header of a request against it. envelope() spells
// the same text out for the replies, so the two have to change together.
const char* const kNs = "http://ns.example.test/soap/";
const char* const kUser = "tester_0a1b2c3d";
const char* const kPassword = "0123456789abcdef0123456789abcdef";
// A whole settings line with its line break, since writeSettings() puts its arguments into the
// file as they are. That lets a test pass an empty text to leave the setting out, or add a further
// line behind this one.
const char* const kHostLine = "AddressServiceHost=127.0.0.1\n";

// Nothing is registered process-wide: a click registers the contract over
// the hosts its settings name in its context, as in the program.

// ---- replies of the fake service ----------------------------------------------

std::string envelope(const std::string& body) {
    return SOAPEnvelope{.serviceNs = "http://ns.example.test/soap/", .encodingStyleOnEnvelope = true}(body);
}

// The session text comes back in the reactid of the requests that follow the login, which is how
// conversation() can tell one click's calls from another's. It goes into the XML unescaped, so it
// must hold no markup characters.
FakeReply loginOk(const std::string& session) {
    return FakeReply::xml(
        envelope("<ns1:loginResponse><return xsi:type=\"xsd:string\">" + session + "</return></ns1:loginResponse>"));
}

// Sent with HTTP status 500, the status SOAP 1.1 gives a fault, so the client has to read the body
// of a failed response to find the message. The message is not escaped either.
FakeReply fault(const std::string& message) {
    return FakeReply::xml(envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>" + message +
                                   "</faultstring></SOAP-ENV:Fault>"),
                          500);
}

FakeReply logoutOk() { return FakeReply::xml(envelope("<ns1:logoutResponse/>")); }

// The tests fill this by position: town, street, digits, letters, municipality, then the first and
// last house number, as in {"AMSTERDAM", "DAMSTRAAT", "1012", "JS", "Amsterdam", 1, 29}. Five
// texts stand side by side, so a changed order of the members would still compile and would
// silently swap them.
struct Range {
    std::string plaats, straat, wijk, letters, gemeente;
    int van = 0, tm = 0;
};

// A PCReeks element's fields; empty texts are left out altogether, as a
// service may do.
std::string rangeFields(const Range& r) {
    // Values are placed in the XML as they are, so a range with an ampersand or an angle bracket
    // in a text would make the reply malformed.
    auto text = [](const char* name, const std::string& v) {
        return v.empty() ? std::string()
                         : "<" + std::string(name) + " xsi:type=\"xsd:string\">" + v + "</" + name + ">";
    };
    // The two house numbers are sent even when they are 0, unlike the texts, which vanish when
    // empty.
    return "<reeksid xsi:type=\"xsd:int\">1</reeksid><huisnr_van xsi:type=\"xsd:int\">" + std::to_string(r.van) +
           "</huisnr_van><huisnr_tm xsi:type=\"xsd:int\">" + std::to_string(r.tm) + "</huisnr_tm>" +
           text("wijkcode", r.wijk) + text("lettercombinatie", r.letters) + text("straatnaam", r.straat) +
           text("plaatsnaam", r.plaats) + text("gemeentenaam", r.gemeente);
}

FakeReply postcodeFound(const Range& r) {
    return FakeReply::xml(envelope("<ns1:addressReeksPostcodeSearchResponse><out xsi:type=\"ns1:PCReeks\">" +
                                   rangeFields(r) + "</out></ns1:addressReeksPostcodeSearchResponse>"));
}

// The search answers but its record is nil. No line and no fields come of it, which makes it the
// handy reply for tests that look at the requests and not at the answer.
FakeReply postcodeNone() {
    return FakeReply::xml(envelope(
        "<ns1:addressReeksPostcodeSearchResponse><out xsi:nil=\"true\"/></ns1:addressReeksPostcodeSearchResponse>"));
}

// The paging figures of a page as the service states them; a figure below 0
// is left out of the reply.
struct Figures {
    // Filled by position too. {1, 20, -1, 25} is page 1 with 20 ranges a page, no page count
    // stated, and 25 results in all, which leaves the client to work out the 2 pages itself.
    int curpage, perpage, numpages, numresults;
};

// One page of a street search; a null range is a nil entry; no figures: no
// paging record at all.
FakeReply pagedReply(const std::vector<std::optional<Range>>& ranges, std::optional<Figures> figures) {
    // Without figures the paging element is still there, marked nil, so the client meets an empty
    // record and not a reply of another shape.
    std::string paging = "<paging xsi:nil=\"true\"/>";
    // The test is for below 0 and not for 0, because 0 is a figure the service can state: a search
    // without matches says numresults 0 and the pane shows that total.
    auto figure = [](const char* name, int value) {
        return value < 0
                   ? std::string()
                   : "<" + std::string(name) + " xsi:type=\"xsd:int\">" + std::to_string(value) + "</" + name + ">";
    };
    if (figures)
        paging = "<paging xsi:type=\"ns1:ResultInfo\">" + figure("curpage", figures->curpage) +
                 figure("perpage", figures->perpage) + figure("numpages", figures->numpages) +
                 figure("numresults", figures->numresults) +
                 "<maxresults xsi:type=\"xsd:int\">500</maxresults></paging>";
    // Nil entries count as items here and in the arrayType size below, so the declared length of
    // the array agrees with its content: a range, a null and a range give PCReeks[3].
    std::string items;
    for (const auto& r : ranges)
        items += r ? "<item xsi:type=\"ns1:PCReeks\">" + rangeFields(*r) + "</item>" : "<item xsi:nil=\"true\"/>";
    return FakeReply::xml(
        envelope("<ns1:addressReeksFullParameterSearchResponse><out xsi:type=\"ns1:PCReeksSearchPartsPagedResult\">"
                 "<extra xsi:nil=\"true\"/>" +
                 paging + "<results xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"ns1:PCReeks[" +
                 std::to_string(ranges.size()) + "]\">" + items +
                 "</results></out></ns1:addressReeksFullParameterSearchResponse>"));
}

// A page of a service with ten ranges a page; no numresults: no paging.
FakeReply streetPage(const std::vector<std::optional<Range>>& ranges, std::optional<int> numresults, int curpage = 1) {
    // The whole paging record goes, not just the total, so the client has neither a count of
    // results nor a count of pages to go by.
    if (!numresults) return pagedReply(ranges, std::nullopt);
    // Adding 9 before dividing by 10 rounds the page count up: 23 results make 3 pages, 20 make 2,
    // and 0 make 0. The count follows from numresults alone, so a test may hand over fewer ranges
    // than a real page would hold.
    return pagedReply(ranges, Figures{curpage, 10, (*numresults + 9) / 10, *numresults});
}

// count ranges numbered from first on, each with its own postcode.
std::vector<std::optional<Range>> numberedRanges(int first, int count) {
    // The running number is in the postcode and in both house numbers: first 10 and i 0 give 3710
    // AA with house numbers 10 to 10. As no two numbers give the same range, a page that is listed
    // twice, skipped or out of order shows up in the pane.
    std::vector<std::optional<Range>> ranges;
    for (int i = 0; i < count; ++i)
        ranges.push_back(Range{"ZEIST", "SLOTLAAN", std::to_string(3700 + first + i), "AA", "", first + i, first + i});
    return ranges;
}

// The pane line expected for the range that numberedRanges() gives number i, with two spaces
// around the postcode: 5 gives "ZEIST - SLOTLAAN  3705 AA  5 - 5". The 3700 and the AA must match
// the ones there.
std::string numberedLine(int i) {
    return "ZEIST - SLOTLAAN  " + std::to_string(3700 + i) + " AA  " + std::to_string(i) + " - " + std::to_string(i);
}

// ---- what the service received --------------------------------------------------

struct Sent {
    // The operation's name without its prefix, or "(not XML)" for a body that does not parse.
    std::string op;
    std::optional<std::string> reactid;  // nullopt: no session header
    // Keyed by the element name as it stands in the request, prefix included, so the lookups by
    // bare names such as "address" hold only while the parameters are sent without a prefix. Of
    // two elements with one name the later text stays.
    std::map<std::string, std::string> params;
};

// Takes a request apart and also checks it: a session header outside kNs fails the running test
// from in here, although the result is returned as usual. Tests that use another namespace
// therefore read their requests through requestNamespaces().
Sent parse(const FakeRequest& request) {
    Sent sent;
    pugi::xml_document doc;
    // The marker ends up in the text conversation() builds, so a broken request shows as a
    // readable difference at its place in the order instead of as a missing call.
    if (!doc.load_string(request.body.c_str())) {
        sent.op = "(not XML)";
        return sent;
    }
    // Turns "SOAP-ENV:Body" into "Body". For a name without a colon find() gives npos, and npos +
    // 1 wraps round to 0, so the whole name is kept.
    auto local = [](const pugi::xml_node& n) {
        const std::string name = n.name();
        return name.substr(name.find(':') + 1);
    };
    for (pugi::xml_node part : doc.document_element().children()) {
        if (local(part) == "Header") {
            for (pugi::xml_node h : part.children())
                if (local(h) == "HeaderAuthenticate") {
                    // The prefix is whatever the client chose. For a name without one the whole
                    // name is taken, no such declaration is found, and the check below fails on an
                    // empty value, so a header without a prefix does not pass.
                    const std::string prefix = std::string(h.name()).substr(0, std::string(h.name()).find(':'));
                    // Looks at the Header element itself and not further up: the declaration has
                    // to stand there to count. namespaceOf() is the one that searches the elements
                    // around it.
                    EXPECT_STREQ(part.attribute(("xmlns:" + prefix).c_str()).value(), kNs);
                    // An empty reactid becomes an empty text, not nullopt. The difference matters
                    // after a failed login, where the header is still sent but has no session to
                    // name.
                    sent.reactid = h.child("reactid").text().get();
                }
        } else if (local(part) == "Body") {
            pugi::xml_node op = part.first_child();
            sent.op = local(op);
            for (pugi::xml_node p : op.children()) sent.params[p.name()] = p.text().get();
        }
    }
    return sent;
}

// "op" or "op[reactid]" per request from the first-th on, in order.
std::string conversation(const FakeServer& server, std::size_t first = 0) {
    // A header with an empty session is written as "op[]" and a missing header as plain "op", so
    // "login, addressReeksPostcodeSearch[], logout[]" says that the login had no header while the
    // other two calls had an empty one.
    std::string out;
    const auto requests = server.requests();
    for (std::size_t i = first; i < requests.size(); ++i) {
        const Sent s = parse(requests[i]);
        if (!out.empty()) out += ", ";
        out += s.op + (s.reactid ? "[" + *s.reactid + "]" : "");
    }
    return out;
}

// The namespace an element of a request is in, from the declarations of its
// prefix on it or around it.
std::string namespaceOf(const pugi::xml_node& element) {
    const std::string name = element.name();
    const std::size_t colon = name.find(':');
    const std::string declaration = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    // The search goes outwards from the element and stops at the first declaration it meets, as
    // XML scoping has it: an inner one hides an outer one for the same prefix. An undeclared
    // prefix gives an empty text, which matches no expected namespace.
    for (pugi::xml_node at = element; at; at = at.parent())
        if (const pugi::xml_attribute a = at.attribute(declaration.c_str())) return a.value();
    return {};
}

// Per request from the first-th on: the namespace of its operation element,
// then that of its session header if it has one ("op-ns" or "op-ns hdr-ns").
std::vector<std::string> requestNamespaces(const FakeServer& server, std::size_t first = 0) {
    std::vector<std::string> out;
    const auto requests = server.requests();
    for (std::size_t i = first; i < requests.size(); ++i) {
        pugi::xml_document doc;
        doc.load_string(requests[i].body.c_str());
        std::string line;
        for (pugi::xml_node part : doc.document_element().children()) {
            const std::string name = part.name();
            // Put in front and not behind, because the Header stands before the Body and has
            // already left its " hdr-ns" in the line. With O for the operation and H for the
            // header, " H" becomes "O H"; without a header the line is just "O".
            if (name.ends_with("Body")) line = namespaceOf(part.first_child()) + line;
            if (name.ends_with("Header"))
                for (pugi::xml_node h : part.children())
                    if (std::string(h.name()).ends_with("HeaderAuthenticate")) line += " " + namespaceOf(h);
        }
        out.push_back(line);
    }
    return out;
}

// ---- the fixture ------------------------------------------------------------------

class Lookups : public ::testing::Test {
protected:
    // The order counts: the server has to run before the settings are written, since they hold its
    // port, and the context has to be filled before the window is made over it.
    void SetUp() override {
        const TestPKI& pki = TestPKI::instance();
        server_ = std::make_unique<FakeServer>(tlsServing(pki.server()));
        // mkdtemp() writes the directory's name over the X characters in place, so it needs a text
        // it may change and cannot be given the path directly.
        std::string pattern = (std::filesystem::temp_directory_path() / "lookups-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        writeSettings(kHostLine);

        context_.program = "Vindral";
        context_.settingsPath = dir_ + "/Vindral.conf";
        // Boxes are recorded as text in the order they come. The caption is checked here, so a
        // test that compares texts covers it as well.
        context_.errorBox = [this](const ErrorBox& box) {
            boxes_.push_back(box.text.toStdString());
            EXPECT_EQ(box.caption, applicationTitle());
        };
        form_ = std::make_unique<TForm1>(context_);
        form_->show();
    }

    // The window goes first, while the context it refers to, the server and the settings file
    // still exist. The directory goes last, with whatever files a test has added to it.
    void TearDown() override {
        form_.reset();
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Writes the complete file anew each time, so a test that changes one line gets the defaults
    // for the others again. The port, the login and the CA file come from the running fixture,
    // which is why the server must exist by now.
    void writeSettings(const std::string& hostLine,
                       const std::string& namespaceLine = "AddressNamespaceHost=ns.example.test\n",
                       mode_t mode = 0600) {
        const std::string path = dir_ + "/Vindral.conf";
        // The stream is a temporary that is closed at the end of this statement, so the content is
        // in the file before its mode is set. The mode is set explicitly because an existing file
        // keeps its old one and a new one depends on the umask.
        std::ofstream(path, std::ios::trunc)
            << hostLine << namespaceLine << "AddressServicePort=" << server_->port() << "\nAddressServiceUser=" << kUser
            << "\nAddressServicePassword=" << kPassword << "\nCACertificates=" << TestPKI::instance().caFile() << "\n";
        ::chmod(path.c_str(), mode);
    }

    std::vector<std::string> pane() const {
        std::vector<std::string> lines;
        for (const QString& line : form_->outputLines()) lines.push_back(line.toStdString());
        return lines;
    }

    // click() returns when the whole lookup is over, so replies have to be queued before this call
    // and results can be checked straight after it. To act during a lookup a test needs a timer
    // set up beforehand, as WhenReady has it.
    void postcodeSearch(const std::string& postcode, const std::string& number) {
        form_->ePostcd->setText(QString::fromStdString(postcode));
        form_->eHuisnr->setText(QString::fromStdString(number));
        form_->Button1->click();
    }

    // The house number is passed as text because its conversion is part of what is tested: the
    // window gets it as a user would type it.
    void streetSearch(const std::string& town, const std::string& street, const std::string& number) {
        form_->zWpl->setText(QString::fromStdString(town));
        form_->zStraat->setText(QString::fromStdString(street));
        form_->zHuisnr->setText(QString::fromStdString(number));
        form_->Button2->click();
    }

    std::unique_ptr<FakeServer> server_;
    std::string dir_;
    // The program's context, which the window refers to: no keyring, error
    // boxes recorded.
    ProgramContext context_;
    // Declared after the context, so it would be destroyed before it even without TearDown().
    std::unique_ptr<TForm1> form_;
    // Collects over all clicks of a test. A test that runs several rows and expects a box in some
    // of them clears it at the start of each row.
    std::vector<std::string> boxes_;
};

using Lines = std::vector<std::string>;

// ---- postcode search ------------------------------------------------------------------

TEST_F(Lookups, PostcodeFoundGivesOneLineAndBothFields) {
    // The queue holds one reply for each request, in the order the click makes them: login,
    // search, logout. A reply too few or in the wrong place would answer the wrong call.
    server_->enqueue(loginOk("sess-1"));
    server_->enqueue(postcodeFound({"AMSTERDAM", "DAMSTRAAT", "1012", "JS", "Amsterdam", 1, 29}));
    server_->enqueue(logoutOk());
    postcodeSearch("1012JS", "5");

    // The line is put together as municipality/town, street, first and last house number. The
    // postcode the service returns is not in it.
    EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", "Amsterdam/AMSTERDAM DAMSTRAAT 1 29"}));
    EXPECT_EQ(form_->rStraat->text().toStdString(), "DAMSTRAAT");
    EXPECT_EQ(form_->rWpl->text().toStdString(), "AMSTERDAM");
    EXPECT_TRUE(boxes_.empty());

    // The brackets prove that the session from the login reply travels with both later calls,
    // while the login itself carries no session header.
    EXPECT_EQ(conversation(*server_), "login, addressReeksPostcodeSearch[sess-1], logout[sess-1]");
    const auto requests = server_->requests();
    const Sent login = parse(requests[0]);
    EXPECT_EQ(login.params.at("username"), kUser);
    EXPECT_EQ(login.params.at("password"), kPassword);
    // The postcode and the number go out as one text with nothing between them.
    EXPECT_EQ(parse(requests[1]).params.at("address"), "1012JS5");
    EXPECT_EQ(requests[0].target, "/address/soap.php");
    // One click, one connection for all three calls.
    EXPECT_EQ(server_->connectionCount(), 1);
}

// Blanks are kept wherever they were typed, and empty fields do not stop the lookup: " 1234AB" and
// "12 " make " 1234AB12 ", and two empty fields make an empty address that is still sent.
TEST_F(Lookups, AddressIsTheTwoFieldsAsTyped) {
    const struct {
        const char* postcode;
        const char* number;
        const char* address;
    } rows[] = {{"", "", ""}, {" 1234AB", "12 ", " 1234AB12 "}, {"1234 AB", " 7", "1234 AB 7"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        server_->enqueue(loginOk("s"));
        server_->enqueue(postcodeNone());
        server_->enqueue(logoutOk());
        // The server counts over all rows, so each row works from its own starting point: the
        // login is at before, the search at before + 1 and the logout at before + 2.
        const std::size_t before = server_->requestCount();
        postcodeSearch(row.postcode, row.number);
        // Must end the test if it fails, as the next line reads a request by its index.
        ASSERT_EQ(server_->requestCount(), before + 3);
        EXPECT_EQ(parse(server_->requests()[before + 1]).params.at("address"), row.address);
    }
}

// A fault is an answer, not a breakdown: its text becomes a line and the next call is made. After
// a failed login the search and the logout go out with an empty session, and the search may even
// succeed, as the first row shows.
TEST_F(Lookups, PostcodeFaultsBecomeLinesAndTheLookupGoesOn) {
    const Range found{"UTRECHT", "OUDEGRACHT", "3511", "AB", "Utrecht", 2, 40};
    const struct {
        const char* name;
        std::vector<FakeReply> replies;
        Lines lines;
        const char* conversation;
        bool fieldsSet;
    } rows[] = {
        {"login fault",
         {fault("Invalid login"), postcodeFound(found), logoutOk()},
         {"Logging in to webservice...", "Invalid login", "Utrecht/UTRECHT OUDEGRACHT 2 40"},
         "login, addressReeksPostcodeSearch[], logout[]",
         true},
        {"login and search faults",
         {fault("Invalid login"), fault("Not logged in"), fault("No session")},
         {"Logging in to webservice...", "Invalid login", "Not logged in", "No session"},
         "login, addressReeksPostcodeSearch[], logout[]",
         false},
        {"search fault",
         {loginOk("s2"), fault("Postcode unknown"), logoutOk()},
         {"Logging in to webservice...", "Postcode unknown"},
         "login, addressReeksPostcodeSearch[s2], logout[s2]",
         false},
        {"no record",
         {loginOk("s3"), postcodeNone(), logoutOk()},
         {"Logging in to webservice..."},
         "login, addressReeksPostcodeSearch[s3], logout[s3]",
         false},
        {"logout fault",
         {loginOk("s4"), postcodeFound(found), fault("Session expired")},
         {"Logging in to webservice...", "Utrecht/UTRECHT OUDEGRACHT 2 40", "Session expired"},
         "login, addressReeksPostcodeSearch[s4], logout[s4]",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer& s = *server_;
        for (const auto& r : row.replies) s.enqueue(r);
        // Both fields start with old text, so that a click which merely leaves them alone cannot
        // pass for one that clears them.
        form_->rStraat->setText("OLD STREET");
        form_->rWpl->setText("OLD TOWN");
        const std::size_t before = s.requestCount();
        postcodeSearch("3511AB", "2");

        EXPECT_EQ(pane(), row.lines);
        // The fields show this search's answer or nothing, never the last one's.
        EXPECT_EQ(form_->rStraat->text().toStdString(), row.fieldsSet ? "OUDEGRACHT" : "");
        EXPECT_EQ(form_->rWpl->text().toStdString(), row.fieldsSet ? "UTRECHT" : "");
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(conversation(s, before), row.conversation);
    }
}

TEST_F(Lookups, TransportFailureEndsTheClickInTheErrorBoxWithoutLogout) {
    server_->enqueue(loginOk("s"));
    // The connection drops in the middle of the body. (Dropped before the
    // first header line, libcurl would rightly send the request again.)
    FakeReply cut = postcodeNone();
    cut.closeAfterBytes = 200;
    server_->enqueue(cut);
    form_->rStraat->setText("OLD STREET");
    postcodeSearch("1234AB", "1");

    ASSERT_EQ(boxes_.size(), 1u);
    // The box has to name the call that failed. The URL carries the port the request went to,
    // while the SOAPAction is built from the host alone, with http and without a port, so the two
    // are not the same address written twice.
    EXPECT_NE(boxes_[0].find(" - URL:https://127.0.0.1:" + std::to_string(server_->port()) +
                             "/address/soap.php - SOAPAction:\"http://127.0.0.1/address/soap.php/"
                             "addressReeksPostcodeSearch\""),
              std::string::npos)
        << boxes_[0];
    EXPECT_EQ(pane(), (Lines{"Logging in to webservice..."}));
    // The old street is gone although no answer came: the fields are cleared before the search and
    // not only when it succeeds.
    EXPECT_EQ(form_->rStraat->text().toStdString(), "");
    EXPECT_EQ(conversation(*server_), "login, addressReeksPostcodeSearch[s]");
}

// Each click is a session of its own, but the second sends its requests on
// the connection the first left open.
TEST_F(Lookups, TwoClicksAreTwoSessionsOnOneConnection) {
    for (const char* id : {"a", "b"}) {
        server_->enqueue(loginOk(id));
        server_->enqueue(postcodeNone());
        server_->enqueue(logoutOk());
    }
    postcodeSearch("1234AB", "1");
    postcodeSearch("1234AB", "1");
    EXPECT_EQ(conversation(*server_),
              "login, addressReeksPostcodeSearch[a], logout[a], login, addressReeksPostcodeSearch[b], logout[b]");
    EXPECT_EQ(server_->connectionCount(), 1);
    // One full TLS handshake over both clicks confirms that the second neither opened a connection
    // nor negotiated anew.
    EXPECT_EQ(server_->fullHandshakeCount(), 1);
}

// A service that answers nothing a while after each logout: the stray
// response waits on the kept connection, and the next click logs in on a
// new one. Every click shows its own answer, none an error.
TEST_F(Lookups, StrayResponseAfterALogoutReachesNoClick) {
    const Range ranges[] = {{"AMSTERDAM", "DAMSTRAAT", "1012", "JS", "Amsterdam", 1, 29},
                            {"ZEIST", "SLOTLAAN", "3701", "AA", "Zeist", 2, 40},
                            {"UTRECHT", "OUDEGRACHT", "3511", "AB", "Utrecht", 3, 51}};
    for (int i = 0; i < 3; ++i) {
        server_->enqueue(loginOk("s" + std::to_string(i)));
        server_->enqueue(postcodeFound(ranges[i]));
        FakeReply logout = logoutOk();
        // A complete response in its own right, its length of 10 being exactly that of the body.
        // Left unread on the connection, it could be taken for the reply to the next login, which
        // is the mix-up this test rules out.
        logout.unasked = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10\r\n\r\n<unasked/>";
        logout.unaskedAfterMs = 100;
        server_->enqueue(logout);
    }
    // Each range differs from the others in all its fields, so an answer that slipped by one click
    // would show the wrong line and the wrong street.
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.straat);
        postcodeSearch(r.wijk + r.letters, "5");
        EXPECT_EQ(pane(),
                  (Lines{"Logging in to webservice...", r.gemeente + "/" + r.plaats + " " + r.straat + " " +
                                                            std::to_string(r.van) + " " + std::to_string(r.tm)}));
        EXPECT_EQ(form_->rStraat->text().toStdString(), r.straat);
        // Longer than the 100 ms after which the stray response is sent, so it has arrived before
        // the next click chooses a connection. With a shorter wait the connection might still look
        // unused.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(conversation(*server_),
              "login, addressReeksPostcodeSearch[s0], logout[s0], login, addressReeksPostcodeSearch[s1], logout[s1], "
              "login, addressReeksPostcodeSearch[s2], logout[s2]");
    EXPECT_EQ(server_->connectionCount(), 3);
    // Three connections but one full handshake: the second and third resume the TLS session of the
    // first.
    EXPECT_EQ(server_->fullHandshakeCount(), 1);
}

// The three replies of a lookup that finds nothing, from a service whose
// namespace is ns.
void enqueueLookup(FakeServer& server, const std::string& ns) {
    // envelope() is tied to one namespace, so the replies are built here with the namespace the
    // client is expected to use at that moment.
    const SOAPEnvelope reply{.serviceNs = ns, .encodingStyleOnEnvelope = true};
    server.enqueue(
        FakeReply::xml(reply("<ns1:loginResponse><return xsi:type=\"xsd:string\">s</return>"
                             "</ns1:loginResponse>")));
    server.enqueue(
        FakeReply::xml(reply("<ns1:addressReeksPostcodeSearchResponse><out xsi:nil=\"true\"/>"
                             "</ns1:addressReeksPostcodeSearchResponse>")));
    server.enqueue(FakeReply::xml(reply("<ns1:logoutResponse/>")));
}

// What a lookup in namespace ns sends: each request in it, and the session
// header too.
std::vector<std::string> lookupIn(const std::string& ns) { return {ns, ns + " " + ns, ns + " " + ns}; }

// The contract is registered at a program's first click and kept while the
// settings name the same hosts; a namespace host changed in the file counts
// at the next click.
TEST_F(Lookups, TheContractIsRegisteredOncePerHostChange) {
    const std::string ns2 = "http://ns2.example.test/soap/";
    // The window alone registers nothing; the contract comes with the first click.
    EXPECT_EQ(context_.addressContract, nullptr);
    enqueueLookup(*server_, kNs);
    postcodeSearch("1234AB", "1");
    // Kept for comparison by identity: the same pointer after a later click means that nothing was
    // registered again, a different one that the contract was replaced.
    const auto registered = context_.addressContract;
    ASSERT_NE(registered, nullptr);

    enqueueLookup(*server_, kNs);
    postcodeSearch("1234AB", "1");
    EXPECT_EQ(context_.addressContract, registered);
    // A lookup makes three requests, so the second click's begin at index 3 and the third click's
    // at index 6.
    EXPECT_EQ(requestNamespaces(*server_, 3), lookupIn(kNs));

    writeSettings(kHostLine, "AddressNamespaceHost=ns2.example.test\n");
    enqueueLookup(*server_, ns2);
    postcodeSearch("1234AB", "1");
    EXPECT_NE(context_.addressContract, registered);
    EXPECT_EQ(requestNamespaces(*server_, 6), lookupIn(ns2));
}

// Two programs' contexts share no contract: each has its own even over one
// settings file, and each window's requests travel in the namespace its own
// settings name however their clicks take turns.
TEST_F(Lookups, TwoContextsShareNoContract) {
    ProgramContext other{.program = "Vindral", .settingsPath = dir_ + "/Vindral.conf"};
    // Both windows report into the same list, so the check for no boxes at the end covers the two
    // of them.
    other.errorBox = context_.errorBox;
    TForm1 otherForm(other);
    // The fields of the second window stay empty. That is enough here, as the queued replies find
    // nothing whatever is asked and only the namespaces are compared.
    auto otherSearch = [&] { otherForm.Button1->click(); };

    enqueueLookup(*server_, kNs);
    postcodeSearch("1234AB", "1");
    enqueueLookup(*server_, kNs);
    otherSearch();
    ASSERT_NE(context_.addressContract, nullptr);
    ASSERT_NE(other.addressContract, nullptr);
    EXPECT_NE(other.addressContract, context_.addressContract);

    // The other program's file now names another namespace host.
    const std::string ns2 = "http://ns2.example.test/soap/";
    const auto mine = context_.addressContract;
    other.settingsPath = dir_ + "/Other.conf";
    std::stringstream file;
    // Copies the first program's file as it is, so the port, login and CA file stay the same and
    // both windows keep talking to one server.
    file << std::ifstream(dir_ + "/Vindral.conf").rdbuf();
    std::string text = file.str();
    const std::string line = "AddressNamespaceHost=ns.example.test";
    // Counts on the line being in the file, which holds for the default of writeSettings(). Only
    // the namespace host changes, so a difference in the requests can come from nothing else.
    text.replace(text.find(line), line.size(), "AddressNamespaceHost=ns2.example.test");
    std::ofstream(other.settingsPath) << text;
    ::chmod(other.settingsPath.c_str(), 0600);
    enqueueLookup(*server_, ns2);
    otherSearch();
    enqueueLookup(*server_, kNs);
    postcodeSearch("1234AB", "1");
    // The first six requests belong to the two earlier clicks. From there the other window's three
    // come first, in its new namespace, and then this window's three in the old one.
    std::vector<std::string> expected = lookupIn(ns2);
    for (const std::string& request : lookupIn(kNs)) expected.push_back(request);
    EXPECT_EQ(requestNamespaces(*server_, 6), expected);
    // The other program's new contract has not replaced this one, even though the two clicks
    // followed each other directly.
    EXPECT_EQ(context_.addressContract, mine);
    EXPECT_TRUE(boxes_.empty());
}

// A service behind Basic authentication: the prompt comes up once for the
// whole click (login, search, logout), a wrong answer is asked again, and
// Cancel ends the click without an error box.
TEST_F(Lookups, ServerAskingForCredentials) {
    const std::string expected = "Basic " + QByteArray("vindral:r1ght-Pa55").toBase64().toStdString();
    // A fallback instead of queued replies, because a refused request is sent again and the number
    // of requests differs from row to row. It chooses its reply by the operation asked for.
    server_->setFallback([&](const FakeRequest& request) {
        // A request without the header differs from the expected text as well, so no credentials
        // and wrong ones get the same challenge.
        if (request.header("Authorization") != expected) {
            FakeReply challenge = FakeReply::xml("<html/>", 401);
            challenge.contentType = "text/html";
            challenge.headers = {{"WWW-Authenticate", "Basic realm=\"Quorvia\""}};
            return challenge;
        }
        const std::string op = parse(request).op;
        if (op == "login") return loginOk("s");
        if (op == "logout") return logoutOk();
        return postcodeFound({"AMSTERDAM", "DAMSTRAAT", "1012", "JS", "Amsterdam", 1, 29});
    });
    struct Row {
        const char* name;
        // The passwords typed at one prompt after another. When they run out the prompt is
        // cancelled, so an empty list means Cancel at the first one.
        std::vector<const char*> answers;
        Lines pane;
        std::size_t asked;
    };
    const Lines found{"Logging in to webservice...", "Amsterdam/AMSTERDAM DAMSTRAAT 1 29"};
    const Row rows[] = {
        {"right", {"r1ght-Pa55"}, found, 1},
        {"wrong, then right", {"wr0ng-Pa55", "r1ght-Pa55"}, found, 2},
        {"cancel", {}, {"Logging in to webservice..."}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The context keeps what was accepted. Without this the rows after the first would log in
        // with its password and no prompt would come up.
        context_.credentials = {};
        std::vector<const char*> answers = row.answers;
        std::vector<CredentialsRequest> asked;
        context_.credentialsPrompt = [&](const CredentialsRequest& r) {
            asked.push_back(r);
            if (answers.empty()) return std::optional<Credentials>();
            const Credentials given{QStringLiteral("vindral"), QString::fromUtf8(answers.front())};
            answers.erase(answers.begin());
            return std::optional(given);
        };
        const std::size_t before = server_->requestCount();
        postcodeSearch("1012JS", "5");
        // The prompt refers to variables of this pass through the loop, while the context lives
        // on, so it is taken out before they go.
        context_.credentialsPrompt = {};

        EXPECT_EQ(pane(), row.pane);
        EXPECT_TRUE(boxes_.empty());
        ASSERT_EQ(asked.size(), row.asked);
        EXPECT_FALSE(asked[0].proxy);
        EXPECT_EQ(asked[0].host.toStdString(), "127.0.0.1:" + std::to_string(server_->port()));
        EXPECT_EQ(asked[0].realm.toStdString(), "Quorvia");
        EXPECT_FALSE(asked[0].unencrypted);
        // Both passwords hold this piece of text, so it finds the right one and the wrong one
        // alike should either reach the pane.
        for (const Lines::value_type& line : pane()) EXPECT_EQ(line.find("Pa55"), std::string::npos) << line;

        std::string accepted;
        const auto requests = server_->requests();
        // Only requests with the right credentials count. Those that were refused first are left
        // out, as how many there are is not what the test is about; each of the three calls has to
        // get through exactly once.
        for (std::size_t i = before; i < requests.size(); ++i)
            if (requests[i].header("Authorization") == expected) accepted += parse(requests[i]).op + " ";
        EXPECT_EQ(accepted, row.answers.empty() ? "" : "login addressReeksPostcodeSearch logout ");
    }
}

// The service reached through a proxy that wants credentials before it opens
// the HTTPS tunnel: a wrong answer is asked again, the right one opens the
// tunnel, and the click runs as usual.
TEST_F(Lookups, ProxyAskingForCredentials) {
    const std::string expected = "Basic " + QByteArray("proxyuser:r1ght-Pa55").toBase64().toStdString();
    FakeTunnelProxy proxy(expected, "Corporate gateway");
    server_->enqueue(loginOk("s"));
    server_->enqueue(postcodeFound({"AMSTERDAM", "DAMSTRAAT", "1012", "JS", "Amsterdam", 1, 29}));
    server_->enqueue(logoutOk());

    ScopedEnv env;
    env.set("https_proxy", proxy.url().c_str());
    env.set("HTTPS_PROXY", nullptr);
    env.set("NO_PROXY", nullptr);
    env.set("no_proxy", nullptr);

    std::vector<const char*> answers{"wr0ng-Pa55", "r1ght-Pa55"};
    std::vector<CredentialsRequest> asked;
    context_.credentialsPrompt = [&](const CredentialsRequest& r) {
        asked.push_back(r);
        if (answers.empty()) return std::optional<Credentials>();
        const Credentials given{QStringLiteral("proxyuser"), QString::fromUtf8(answers.front())};
        answers.erase(answers.begin());
        return std::optional(given);
    };
    postcodeSearch("1012JS", "5");
    context_.credentialsPrompt = {};

    EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", "Amsterdam/AMSTERDAM DAMSTRAAT 1 29"}));
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(asked.size(), 2u);
    for (const CredentialsRequest& r : asked) {
        EXPECT_TRUE(r.proxy);
        // The prompt has to name the proxy's port and not the service's, so the user knows which
        // of the two is asking.
        EXPECT_EQ(r.host.toStdString(), "127.0.0.1:" + std::to_string(proxy.port()));
        EXPECT_EQ(r.realm.toStdString(), "Corporate gateway");
    }
    // The flag tells a first question from a repeated one: it is set once an answer was turned
    // down, here after the wrong password.
    EXPECT_FALSE(asked[0].refused);
    EXPECT_TRUE(asked[1].refused);
    EXPECT_EQ(conversation(*server_), "login, addressReeksPostcodeSearch[s], logout[s]");
    // The proxy learns the credentials; the service behind it does not.
    for (const FakeRequest& r : server_->requests()) EXPECT_EQ(r.header("Proxy-Authorization"), std::nullopt);
    const std::vector<std::string> connects = proxy.requests();
    ASSERT_FALSE(connects.empty());
    // The first attempt to open the tunnel goes out without credentials, since nobody has asked
    // for them yet; the last one carries the right ones.
    EXPECT_EQ(connects.front().find("Proxy-Authorization"), std::string::npos);
    EXPECT_NE(connects.back().find("Proxy-Authorization: " + expected), std::string::npos) << connects.back();
}

TEST_F(Lookups, MissingHostIsReportedBeforeAnyRequest) {
    writeSettings("");
    // Text put in by hand shows that the pane is not cleared, nor the login line written, before
    // the settings have been found good.
    form_->OutputMemo->setPlainText("typed by the user");
    postcodeSearch("1234AB", "1");
    streetSearch("UTRECHT", "OUDEGRACHT", "0");
    ASSERT_EQ(boxes_.size(), 2u);
    for (const auto& box : boxes_) {
        EXPECT_NE(box.find("AddressServiceHost"), std::string::npos) << box;
        EXPECT_NE(box.find(dir_ + "/Vindral.conf"), std::string::npos) << box;
    }
    EXPECT_EQ(server_->requestCount(), 0u);
    EXPECT_EQ(pane(), (Lines{"typed by the user"}));
}

// ---- street search ---------------------------------------------------------------------

TEST_F(Lookups, StreetSearchSendsItsParametersAndListsTheRanges) {
    server_->enqueue(loginOk("z1"));
    server_->enqueue(streetPage({Range{"UTRECHT", "OUDEGRACHT", "3511", "AB", "", 1, 99},
                                 Range{"UTRECHT", "OUDEGRACHT", "3512", "CD", "", 100, 250}},
                                2));
    server_->enqueue(logoutOk());
    // The street search leaves the result fields of the postcode search alone, so this text must
    // survive it.
    form_->rStraat->setText("UNTOUCHED");
    streetSearch("UTRECHT", "OUDEGRACHT", "0");

    // The total comes from the paging record. Each range then takes one line: town - street, two
    // spaces, the postcode in its two parts, two spaces, first - last house number.
    EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", "Totaal aantal Postcodes: 2",
                             "UTRECHT - OUDEGRACHT  3511 AB  1 - 99", "UTRECHT - OUDEGRACHT  3512 CD  100 - 250"}));
    EXPECT_EQ(form_->rStraat->text().toStdString(), "UNTOUCHED");
    EXPECT_EQ(conversation(*server_), "login, addressReeksFullParameterSearch[z1], logout[z1]");

    const Sent search = parse(server_->requests()[1]);
    // The whole map is compared, so a parameter too many fails just as a missing one does. Those
    // the window has no field for are sent empty and not left out, and pages count from 1.
    const std::map<std::string, std::string> expected = {{"province", ""},    {"district", ""},
                                                         {"city", "UTRECHT"}, {"street", "OUDEGRACHT"},
                                                         {"houseNo", "0"},    {"houseNoAddition", ""},
                                                         {"nbcode", ""},      {"lettercombination", ""},
                                                         {"addresstype", ""}, {"page", "1"}};
    EXPECT_EQ(search.params, expected);
}

TEST_F(Lookups, HouseNumberTexts) {
    // A leading blank is accepted but a trailing one is not. Both $ and 0x introduce a hexadecimal
    // number, so $1F is 31 and 0x10 is 16, and a minus sign is kept. 99999999999 consists of
    // digits but does not fit a 32-bit integer, so it is refused like a text.
    const struct {
        const char* text;
        const char* houseNo;  // nullptr: conversion fails
    } rows[] = {{"", nullptr}, {" ", nullptr}, {"12 ", nullptr}, {"1a", nullptr}, {"99999999999", nullptr},
                {" 7", "7"},   {"$1F", "31"},  {"0x10", "16"},   {"-3", "-3"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        boxes_.clear();
        const std::size_t before = server_->requestCount();
        server_->enqueue(loginOk("h"));
        // The number is converted after the login, so each row needs a login reply. A text that
        // fails ends the click there, and further queued replies would be left over for the next
        // row.
        if (row.houseNo) {
            server_->enqueue(streetPage({}, 0));
            server_->enqueue(logoutOk());
        }
        streetSearch("UTRECHT", "OUDEGRACHT", row.text);

        const auto requests = server_->requests();
        if (!row.houseNo) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0], std::string("'") + row.text + "' is not a valid integer value.");
            EXPECT_EQ(pane(), (Lines{"Logging in to webservice..."}));
            // Neither a search nor a logout follows the failed conversion: the error ends the
            // click as a transport failure does.
            ASSERT_EQ(requests.size(), before + 1);  // the login only
            EXPECT_EQ(parse(requests[before]).op, "login");
        } else {
            EXPECT_TRUE(boxes_.empty());
            EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", "Totaal aantal Postcodes: 0"}));
            ASSERT_EQ(requests.size(), before + 3);
            EXPECT_EQ(parse(requests[before + 1]).params.at("houseNo"), row.houseNo);
        }
    }
}

TEST_F(Lookups, EveryPageIsListedOnceInOrder) {
    server_->enqueue(loginOk("p"));
    // 23 results at 10 a page are 3 pages, so the client has to ask twice more after the first and
    // stop after the one with 3 ranges.
    server_->enqueue(streetPage(numberedRanges(0, 10), 23, 1));
    server_->enqueue(streetPage(numberedRanges(10, 10), 23, 2));
    server_->enqueue(streetPage(numberedRanges(20, 3), 23, 3));
    server_->enqueue(logoutOk());
    streetSearch("ZEIST", "SLOTLAAN", "0");

    Lines expected = {"Logging in to webservice...", "Totaal aantal Postcodes: 23"};
    for (int i = 0; i < 23; ++i) expected.push_back(numberedLine(i));
    EXPECT_EQ(pane(), expected);
    EXPECT_EQ(conversation(*server_),
              "login, addressReeksFullParameterSearch[p], addressReeksFullParameterSearch[p], "
              "addressReeksFullParameterSearch[p], logout[p]");
    const auto requests = server_->requests();
    // The login is request 0, so the search for page p is request p. The town and street are
    // checked on each page, since a later request that dropped them would page through another
    // search.
    for (int p = 1; p <= 3; ++p) {
        const Sent s = parse(requests[std::size_t(p)]);
        EXPECT_EQ(s.params.at("page"), std::to_string(p));
        EXPECT_EQ(s.params.at("city"), "ZEIST");
        EXPECT_EQ(s.params.at("street"), "SLOTLAAN");
    }

    // The pane shows the click's first lines, not the end of the listing.
    ASSERT_GT(form_->OutputMemo->verticalScrollBar()->maximum(), 0) << "the listing fits: nothing to scroll";
    EXPECT_EQ(form_->OutputMemo->cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
    EXPECT_EQ(form_->OutputMemo->textCursor().blockNumber(), 0);
}

TEST_F(Lookups, PagesAreWhatTheServiceSays) {
    // Each row: the pages the service answers, in the order asked for; a
    // page is (first range, ranges on it, figures).
    struct Page {
        // The first range's number and how many follow: {20, 5, {2, 20, 3, 25}} holds the ranges
        // 20 to 24, sent as page 2 of 3 with 20 a page and 25 results. Where a reply states page 2
        // although page 3 was asked for, it repeats ranges already shown.
        int first, count;
        Figures figures;
    };
    const struct {
        const char* name;
        int total;
        std::vector<Page> pages;
    } rows[] = {
        {"5 a page", 13, {{0, 5, {1, 5, 3, 13}}, {5, 5, {2, 5, 3, 13}}, {10, 3, {3, 5, 3, 13}}}},
        {"10 a page", 13, {{0, 10, {1, 10, 2, 13}}, {10, 3, {2, 10, 2, 13}}}},
        {"20 a page", 25, {{0, 20, {1, 20, 2, 25}}, {20, 5, {2, 20, 2, 25}}}},
        {"a page count only from the page size", 25, {{0, 20, {1, 20, -1, 25}}, {20, 5, {2, 20, -1, 25}}}},
        {"exactly full pages", 20, {{0, 10, {1, 10, 2, 20}}, {10, 10, {2, 10, 2, 20}}}},
        // Says three pages, answers its last one for page 3 and says so.
        {"repeats its last page", 25, {{0, 20, {1, 20, 3, 25}}, {20, 5, {2, 20, 3, 25}}, {20, 5, {2, 20, 3, 25}}}},
        // The same without page numbers: the repeat is seen by its ranges.
        {"repeats its last page, no page numbers",
         25,
         {{0, 20, {-1, 20, 3, 25}}, {20, 5, {-1, 20, 3, 25}}, {20, 5, {-1, 20, 3, 25}}}},
        {"one page", 4, {{0, 4, {1, 10, 1, 4}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server_->enqueue(loginOk("p"));
        for (const Page& page : row.pages)
            server_->enqueue(pagedReply(numberedRanges(page.first, page.count), page.figures));
        server_->enqueue(logoutOk());
        const std::size_t before = server_->requestCount();
        streetSearch("ZEIST", "SLOTLAAN", "0");

        Lines expected = {"Logging in to webservice...", "Totaal aantal Postcodes: " + std::to_string(row.total)};
        // Each number is expected once, up to the total. A repeated last page is thus fetched, as
        // the stated page count demands, but must add no lines.
        for (int i = 0; i < row.total; ++i) expected.push_back(numberedLine(i));
        EXPECT_EQ(pane(), expected);
        EXPECT_TRUE(boxes_.empty());
        std::string searches;
        // One search for each page of the row, no more and no fewer: a missing one means that the
        // client stopped early, an extra one that it asked beyond the last page.
        for (std::size_t p = 1; p <= row.pages.size(); ++p) searches += "addressReeksFullParameterSearch[p], ";
        EXPECT_EQ(conversation(*server_, before), "login, " + searches + "logout[p]");
        const auto requests = server_->requests();
        for (std::size_t p = 1; p <= row.pages.size(); ++p)
            EXPECT_EQ(parse(requests[before + p]).params.at("page"), std::to_string(p));
    }
}

TEST_F(Lookups, HostsThatAreMissingOrNoHostsStopTheClickBeforeAnyRequest) {
    const std::string file = dir_ + "/Vindral.conf";
    const struct {
        const char* name;
        std::string hostLine, namespaceLine;
        // The full text of the box. It names the setting, the file and what is wrong with the
        // value, so rewording a message in the program means changing it here.
        std::string box;
    } rows[] = {
        {"no namespace host", kHostLine, "",
         "No address service configured: the setting AddressNamespaceHost is missing in " + file + "."},
        {"empty namespace host", kHostLine, "AddressNamespaceHost=\n",
         "No address service configured: the setting AddressNamespaceHost is missing in " + file + "."},
        {"path and query in the host", "AddressServiceHost=127.0.0.1/x?y\n", "AddressNamespaceHost=ns.example.test\n",
         "Setting AddressServiceHost in " + file +
             " is not a host name or address: it holds a slash: give the host alone, without a scheme or a path."},
        {"user in the host", "AddressServiceHost=user@127.0.0.1\n", "AddressNamespaceHost=ns.example.test\n",
         "Setting AddressServiceHost in " + file +
             " is not a host name or address: it holds a user name (user@host): the login belongs in its own "
             "settings, not in the host."},
        {"port in the namespace host", kHostLine, "AddressNamespaceHost=ns.example.test:80\n",
         "Setting AddressNamespaceHost in " + file +
             " is not a host name or address: it holds a port: give the port in its own setting."},
    };
    form_->OutputMemo->setPlainText("typed by the user");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        boxes_.clear();
        writeSettings(row.hostLine, row.namespaceLine);
        postcodeSearch("1234AB", "1");
        streetSearch("UTRECHT", "OUDEGRACHT", "0");
        // The postcode button and the street button check the settings alike, so the same box
        // comes twice.
        EXPECT_EQ(boxes_, (std::vector<std::string>{row.box, row.box}));
    }
    EXPECT_EQ(server_->requestCount(), 0u);
    EXPECT_EQ(pane(), (Lines{"typed by the user"}));
}

TEST_F(Lookups, AFixedSettingsFileCountsAtTheNextClick) {
    // The user reads the box's advice, makes the file private and presses
    // again, without restarting.
    writeSettings(kHostLine, "AddressNamespaceHost=ns.example.test\n", 0644);
    // Queued before the first click, which must not use it. If that click did reach the service
    // the count below would not be 0; as it does not, the reply waits for the second click's
    // login.
    server_->enqueue(loginOk("s"));
    postcodeSearch("1234AB", "1");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("chmod 600"), std::string::npos) << boxes_[0];
    EXPECT_EQ(server_->requestCount(), 0u);

    ::chmod((dir_ + "/Vindral.conf").c_str(), 0600);
    server_->enqueue(postcodeNone());
    server_->enqueue(logoutOk());
    postcodeSearch("1234AB", "1");
    // Still the one box of the first click: the second added none.
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(conversation(*server_), "login, addressReeksPostcodeSearch[s], logout[s]");
}

TEST_F(Lookups, FaultTextIsBoundedInThePane) {
    server_->enqueue(loginOk("s"));
    server_->enqueue(fault(std::string(100000, 'x')));
    server_->enqueue(logoutOk());
    postcodeSearch("1234AB", "1");
    const Lines lines = pane();
    ASSERT_EQ(lines.size(), 2u);
    // The expected text comes from the program's own shortening function, so the size check below
    // is there to hold the limit independently of it.
    EXPECT_EQ(lines[1], boundedMessage(std::string(100000, 'x')));
    EXPECT_LT(lines[1].size(), 4100u);
}

TEST_F(Lookups, StreetSearchOddResults) {
    const Range a{"ZEIST", "SLOTLAAN", "3701", "AA", "", 1, 9};
    // With both parts of the postcode missing, the two spaces before it, the one between its parts
    // and the two after it remain, which makes the five spaces in the expected line.
    const Range noCode{"ZEIST", "SLOTLAAN", "", "", "", 10, 20};
    const struct {
        const char* name;
        std::vector<FakeReply> replies;
        Lines lines;
        const char* conversation;
    } rows[] = {
        {"missing postcode parts keep their separators",
         {loginOk("o"), streetPage({noCode}, 1), logoutOk()},
         {"Totaal aantal Postcodes: 1", "ZEIST - SLOTLAAN     10 - 20"},
         "login, addressReeksFullParameterSearch[o], logout[o]"},
        {"nil entry skipped, total from paging",
         {loginOk("o"), streetPage({a, std::nullopt, noCode}, 3), logoutOk()},
         {"Totaal aantal Postcodes: 3", "ZEIST - SLOTLAAN  3701 AA  1 - 9", "ZEIST - SLOTLAAN     10 - 20"},
         "login, addressReeksFullParameterSearch[o], logout[o]"},
        // Without paging only the ranges at hand are known, and counted.
        {"no paging",
         {loginOk("o"), streetPage({a, std::nullopt, a}, std::nullopt), logoutOk()},
         {"Totaal aantal Postcodes: 2", "ZEIST - SLOTLAAN  3701 AA  1 - 9", "ZEIST - SLOTLAAN  3701 AA  1 - 9"},
         "login, addressReeksFullParameterSearch[o], logout[o]"},
        {"no matches",
         {loginOk("o"), streetPage({}, 0), logoutOk()},
         {"Totaal aantal Postcodes: 0"},
         "login, addressReeksFullParameterSearch[o], logout[o]"},
        {"later page empty stops the listing",
         {loginOk("o"), streetPage({a}, 25), streetPage({}, 25, 2), logoutOk()},
         {"Totaal aantal Postcodes: 25", "ZEIST - SLOTLAAN  3701 AA  1 - 9"},
         "login, addressReeksFullParameterSearch[o], addressReeksFullParameterSearch[o], logout[o]"},
        {"fault on a later page",
         {loginOk("o"), streetPage({a}, 15), fault("Page gone"), logoutOk()},
         {"Totaal aantal Postcodes: 15", "ZEIST - SLOTLAAN  3701 AA  1 - 9", "Page gone"},
         "login, addressReeksFullParameterSearch[o], addressReeksFullParameterSearch[o], logout[o]"},
        {"search fault ends the listing, not the session",
         {loginOk("o"), fault("Street unknown"), logoutOk()},
         {"Street unknown"},
         "login, addressReeksFullParameterSearch[o], logout[o]"},
        {"login fault",
         {fault("Invalid login"), streetPage({a}, 1), logoutOk()},
         {"Invalid login", "Totaal aantal Postcodes: 1", "ZEIST - SLOTLAAN  3701 AA  1 - 9"},
         "login, addressReeksFullParameterSearch[], logout[]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& r : row.replies) server_->enqueue(r);
        // Rows differ in how many requests they make: an empty or failed later page ends the
        // listing at once, so of the 3 pages that 25 results promise only 2 are asked for.
        const std::size_t before = server_->requestCount();
        streetSearch("ZEIST", "SLOTLAAN", "0");

        // The login line is common to all rows, so they list just what follows it.
        Lines expected = {"Logging in to webservice..."};
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
        EXPECT_EQ(pane(), expected);
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(conversation(*server_, before), row.conversation);
    }
}

// ---- a slow service: the window during a call ---------------------------------------

// Runs action once, from the window's event loop, a moment after ready()
// first holds: past what made it hold (a reply read, a resolver waited on),
// so that the action lands while the click waits.
class WhenReady {
public:
    // Asks every 10 ms and runs the action 150 ms after the first yes. Timers need a running event
    // loop, so this works because the click keeps handling events while it waits. Whatever it
    // waits for must last longer than the 150 ms, or the action comes too late.
    WhenReady(std::function<bool()> ready, std::function<void()> action) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, ready = std::move(ready), action = std::move(action)] {
            if (!ready()) return;
            // Stopped before the action is scheduled, so a condition that goes on holding cannot
            // schedule it a second time.
            timer_.stop();
            QTimer::singleShot(150, action);
            fired_ = true;
        });
        timer_.start();
    }
    // True from the moment the action is scheduled, slightly before it runs. The tests check it
    // because an action that never came would leave them passing, or failing, for the wrong
    // reason.
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

// Once the service has received count requests: while a call of the click
// waits.
class WhenRequested : public WhenReady {
public:
    // The count is the server's total since it started, so a test with earlier requests has to add
    // them. The server is held by reference and must outlive this object.
    WhenRequested(const FakeServer& server, std::size_t count, std::function<void()> action)
        : WhenReady([&server, count] { return server.requestCount() >= count; }, std::move(action)) {}
};

// Far longer than the 5 or 10 seconds the tests allow, so a click that sits out the reply instead
// of being interrupted fails on time.
FakeReply slow(FakeReply reply) {
    reply.delayMs = 30000;
    return reply;
}

// Delivers both events directly to the widget before returning, so it does not matter which window
// has the keyboard focus.
void pressEscape(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// The pane as the screen shows it (what was last painted) and as the widget
// would paint it now.
QImage paneOnScreen(TForm1& form) {
    // The window is taken from the screen and the pane cut out of it. This image and the one from
    // paneAsItIs() are brought to the same pixel format, so that they can be compared as a whole.
    const QRect pane = form.OutputMemo->geometry();
    return form.screen()->grabWindow(form.winId()).toImage().copy(pane).convertToFormat(QImage::Format_RGB32);
}

// grab() has the widget paint itself afresh into an image, so it shows the current content even
// where the screen has not caught up. A difference from paneOnScreen() means that the window did
// not repaint.
QImage paneAsItIs(TForm1& form) { return form.OutputMemo->grab().toImage().convertToFormat(QImage::Format_RGB32); }

using Clock = std::chrono::steady_clock;

// While login waits, the line that says so is on the screen, not only in
// the widget.
TEST_F(Lookups, ThePanePaintsWhileACallWaits) {
    server_->enqueue(slow(loginOk("s")));
    QImage painted, current;
    QStringList shown;
    // Both pictures have to be taken in here, while the login is still waiting; once the click has
    // returned the window would repaint anyway. The Escape at the end spares the test the full
    // delay of the reply.
    WhenRequested during(*server_, 1, [&] {
        painted = paneOnScreen(*form_);
        current = paneAsItIs(*form_);
        shown = form_->outputLines();
        pressEscape(form_.get());
    });
    postcodeSearch("1234AB", "1");
    ASSERT_TRUE(during.fired());
    EXPECT_EQ(shown, QStringList{"Logging in to webservice..."});
    EXPECT_FALSE(painted.isNull());
    EXPECT_EQ(painted.size(), current.size());
    EXPECT_TRUE(painted == current) << "the screen shows the pane as it was before the click";
}

// Escape abandons the call under way at once: no box, no further request,
// the lines so far kept with one more that says the lookup was abandoned,
// and the next click works straight away.
const char* const kCancelledLine = "Zoekopdracht afgebroken";

TEST_F(Lookups, EscapeEndsTheClick) {
    const std::vector<std::optional<Range>> page = numberedRanges(1, 10);
    struct Row {
        const char* name;
        bool street;
        // Each but the last is answered at once, so the number of replies is also the number of
        // requests made by the time the click hangs.
        std::vector<FakeReply> replies;  // the last one never comes
        Lines lines;
    };
    Lines firstPage = {"Logging in to webservice...", "Totaal aantal Postcodes: 25"};
    for (int i = 1; i <= 10; ++i) firstPage.push_back(numberedLine(i));
    // The lines of the first page stay and the notice is added below them; cancelling does not
    // empty the pane.
    Lines cancelledPage = firstPage;
    cancelledPage.push_back(kCancelledLine);
    const Row rows[] = {
        {"during login", false, {slow(loginOk("s"))}, {"Logging in to webservice...", kCancelledLine}},
        {"during the search",
         false,
         {loginOk("s"), slow(postcodeNone())},
         {"Logging in to webservice...", kCancelledLine}},
        {"during a later page",
         true,
         {loginOk("s"), streetPage(page, 25), slow(streetPage(page, 25, 2))},
         cancelledPage},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const FakeReply& r : row.replies) server_->enqueue(r);
        const std::size_t before = server_->requestCount();
        // Fires when the request for the slow reply has arrived, counted from this row's start.
        // The key goes to an input field and not to the window, so Escape has to work wherever the
        // user's cursor is.
        WhenRequested during(*server_, before + row.replies.size(), [&] { pressEscape(form_->ePostcd); });
        const auto started = Clock::now();
        if (row.street)
            streetSearch("ZEIST", "SLOTLAAN", "0");
        else
            postcodeSearch("1234AB", "1");
        EXPECT_TRUE(during.fired());
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << "the click waited for the slow reply";
        EXPECT_EQ(pane(), row.lines);
        EXPECT_TRUE(boxes_.empty());
        // No logout is sent for the abandoned session, although a login may have succeeded.
        EXPECT_EQ(server_->requestCount(), before + row.replies.size());

        // The Escape does not linger into the next click.
        server_->enqueue(loginOk("next"));
        server_->enqueue(postcodeFound({"ZEIST", "SLOTLAAN", "3701", "AA", "Zeist", 1, 9}));
        server_->enqueue(logoutOk());
        postcodeSearch("3701AA", "1");
        EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", "Zeist/ZEIST SLOTLAAN 1 9"}));
        EXPECT_EQ(conversation(*server_, before + row.replies.size()),
                  "login, addressReeksPostcodeSearch[next], logout[next]");
        EXPECT_TRUE(boxes_.empty());
    }
}

// Clicks and keys made while a click runs are dropped, not run afterwards.
TEST_F(Lookups, InputDuringAClickIsDropped) {
    FakeReply login = loginOk("s");
    // Long enough for the action, which comes about 150 ms after the login request, to fall within
    // the wait, and short enough for the click to finish normally.
    login.delayMs = 500;
    server_->enqueue(login);
    server_->enqueue(postcodeNone());
    server_->enqueue(logoutOk());
    WhenRequested during(*server_, 1, [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(form_->ePostcd, &key);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
    });
    postcodeSearch("1234AB", "1");
    // Gives the event loop time to deliver anything held back during the click. Without it a
    // postponed second lookup would start only after the checks and go unnoticed.
    QTest::qWait(300);
    EXPECT_TRUE(during.fired());
    EXPECT_EQ(form_->ePostcd->text().toStdString(), "1234AB");
    EXPECT_EQ(conversation(*server_), "login, addressReeksPostcodeSearch[s], logout[s]");
}

// Closing the window during a call ends the call and the program, well
// before the service would have answered.
TEST_F(Lookups, ClosingTheWindowDuringACallEndsTheProgram) {
    server_->enqueue(slow(loginOk("s")));
    Clock::time_point closed;
    WhenRequested during(*server_, 1, [&] {
        closed = Clock::now();
        form_->close();
    });
    // The click starts from within the event loop, as it does in the program. exec() returns when
    // the last window has closed, and it can do so only after the click inside it has come to an
    // end.
    QTimer::singleShot(0, [&] { postcodeSearch("1234AB", "1"); });
    QApplication::exec();
    const auto ended = Clock::now();
    ASSERT_TRUE(during.fired());
    // Measured from the closing, not from the click, against a reply that takes 30 seconds.
    EXPECT_LT(ended - closed, std::chrono::seconds(5));
    EXPECT_EQ(server_->requestCount(), 1u);
    EXPECT_TRUE(boxes_.empty());
}

// ---- a slow proxy lookup: the window while the desktop's resolver thinks -----------

// The desktop's resolver as a test has it: lookups that answer after a few
// waits or never (as a script on a server that never answers).
class SlowDesktopProxies final : public DesktopProxies {
public:
    explicit SlowDesktopProxies(int waitsBeforeAnswer) : stalled(waitsBeforeAnswer) {}
    void prepare() override {}
    // Each query comes from the one StalledLookup, so its counters cover all the lookups of this
    // object.
    std::unique_ptr<ProxyQuery> lookup(const std::string& url) override { return stalled.lookup()(url); }
    // Open to the tests, which read from it how often a lookup was started, waited on and
    // abandoned.
    StalledLookup stalled;
};

// Once the desktop's resolver was first waited on: while the click waits
// for it.
class WhileLookingUp : public WhenReady {
public:
    // Holds the lookup by reference: the SlowDesktopProxies it belongs to must stay in place until
    // the action has been scheduled.
    WhileLookingUp(const StalledLookup& stalled, std::function<void()> action)
        : WhenReady([&stalled] { return stalled.waits() > 0; }, std::move(action)) {}
};

class SlowProxyLookup : public Lookups {
protected:
    // Clears the proxy variables of the environment so that the desktop's resolver is the one to
    // be asked. Each call makes a new object, so its counters start from zero and the next click
    // uses it.
    void useProxies(int waitsBeforeAnswer) {
        env_.clearProxyVariables();
        proxies_ = std::make_shared<SlowDesktopProxies>(waitsBeforeAnswer);
        context_.proxies = proxies_;
    }
    ScopedEnv env_;
    // Shared with the context, so a test can still read the counters after the click.
    std::shared_ptr<SlowDesktopProxies> proxies_;
};

// While the lookup waits the window paints, and Escape ends the click at
// once: no box, no request; the next click looks up again and works.
TEST_F(SlowProxyLookup, EscapeEndsTheClick) {
    useProxies(StalledLookup::kNever);
    QImage painted, current;
    WhileLookingUp during(proxies_->stalled, [&] {
        painted = paneOnScreen(*form_);
        current = paneAsItIs(*form_);
        pressEscape(form_->ePostcd);
    });
    const auto started = Clock::now();
    postcodeSearch("1234AB", "1");
    EXPECT_TRUE(during.fired());
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    // The login line is already there, so the proxy is looked up as part of the login call and not
    // before the click shows anything.
    EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", kCancelledLine}));
    EXPECT_FALSE(painted.isNull());
    EXPECT_TRUE(painted == current) << "the screen shows the pane as it was before the click";
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(server_->requestCount(), 0u);
    // The query was given up and not left running behind the window.
    EXPECT_EQ(proxies_->stalled.abandoned(), 1);

    // Replaces the resolver that never answers with one that does after three waits. The timer of
    // the first part has stopped by now, so its reference to the old lookup is not used again.
    useProxies(3);
    server_->enqueue(loginOk("next"));
    server_->enqueue(postcodeFound({"ZEIST", "SLOTLAAN", "3701", "AA", "Zeist", 1, 9}));
    server_->enqueue(logoutOk());
    postcodeSearch("3701AA", "1");
    EXPECT_EQ(pane(), (Lines{"Logging in to webservice...", "Zeist/ZEIST SLOTLAAN 1 9"}));
    EXPECT_TRUE(boxes_.empty());
    // The new object has counted from zero, so this is the second click alone: its search and
    // logout use the answer found for the login.
    EXPECT_EQ(proxies_->stalled.started(), 1) << "one lookup for the click's three calls";
}

// Closing the window while the lookup waits ends the program.
TEST_F(SlowProxyLookup, ClosingTheWindowEndsTheProgram) {
    useProxies(StalledLookup::kNever);
    Clock::time_point closed;
    WhileLookingUp during(proxies_->stalled, [&] {
        closed = Clock::now();
        form_->close();
    });
    QTimer::singleShot(0, [&] { postcodeSearch("1234AB", "1"); });
    QApplication::exec();
    ASSERT_TRUE(during.fired());
    // Tighter than with a slow service, as here no connection has been opened yet.
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(1));
    EXPECT_EQ(server_->requestCount(), 0u);
    EXPECT_TRUE(boxes_.empty());
}

// A lookup that never answers ends at the connect time-out, in the error
// box, naming the proxy configuration rather than going direct.
TEST_F(SlowProxyLookup, TheConnectTimeOutBoundsIt) {
    useProxies(StalledLookup::kNever);
    // The extra setting travels in the argument for the host line, which goes into the file
    // unchanged and already ends in a line break.
    writeSettings(std::string(kHostLine) + "ConnectTimeoutSeconds=1\n");
    postcodeSearch("1234AB", "1");
    ASSERT_EQ(boxes_.size(), 1u);
    // rfind() with position 0 can match at the very start or not at all, so this asks whether the
    // message begins with the text. The rest of the URL is left open.
    EXPECT_EQ(boxes_[0].rfind("The desktop's proxy configuration gave no answer within 1 second - URL:https://", 0), 0u)
        << boxes_[0];
    // No request reached the service, so the time-out did not fall back to a direct connection.
    EXPECT_EQ(server_->requestCount(), 0u);
}

}  // namespace
