// Our clients against a second independent SOAP stack: Perl's SOAP::Lite
// serving the demo's address and application services from the demo's data.
// The address lookups must come back exactly as they do from PHP's server;
// the shapes only this stack writes (a record shared by two references, a
// sparse array of error rows, a connection closed after a fault) must read
// as the service meant them.

#include "ApplicationPeerTest.h"
#include "PhpPeer.h"
#include "RecordText.h"
#include "SoapLitePeer.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"
#include "verzaanvraag/verzaanvraag.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace vindral;

namespace {

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One address service, through a port of ours: a session for each call.
class AddressClient {
public:
    AddressClient(const std::string& host, const std::string& endpoint) : endpoint_(endpoint) {
        settings_.serviceHost = host;
        settings_.namespaceHost = host;
        settings_.source = "(test)";
        registerAddressContract(inv_, types_, settings_);
    }

    std::shared_ptr<QuorviaPortType> port() { return GetAddressPort(settings_, inv_, types_, false, endpoint_); }

    // Logs in on p and hands the session over for its next call.
    void login(const std::shared_ptr<QuorviaPortType>& p, const std::string& user, const std::string& password) {
        session_.reactid = p->login(user, password);
        send(p);
    }
    void send(const std::shared_ptr<QuorviaPortType>& p) { std::dynamic_pointer_cast<SOAPHeaders>(p)->send(&session_); }
    const std::string& session() const { return session_.reactid; }

private:
    std::string endpoint_;
    AddressServiceSettings settings_;
    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
    HeaderAuthenticate session_;
};

class SoapLiteAddress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new SoapLitePeer(SoapLiteService::Address);
        php_ = new PhpPeer(PhpService::Address, {.serviceHost = peer_->host(), .namespaceHost = peer_->host()});
    }
    static void TearDownTestSuite() {
        delete php_;
        delete peer_;
        php_ = nullptr;
        peer_ = nullptr;
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- SOAP::Lite service log ---\n" << peer_->log() << '\n';
    }

    static SoapLitePeer* peer_;
    static PhpPeer* php_;
};
SoapLitePeer* SoapLiteAddress::peer_ = nullptr;
PhpPeer* SoapLiteAddress::php_ = nullptr;

// Vindral's two lookups (postcode, and street in a town, page by page) and a
// street with a non-ASCII name, which travels as character references: the
// records read from SOAP::Lite are those read from PHP, field for field.
TEST_F(SoapLiteAddress, LookupsReadAsFromPHP) {
    using Lookup = std::function<std::string(QuorviaPortType&)>;
    const auto paged = [](auto result) { return describe(result.get()); };
    const struct {
        const char* name;
        Lookup call;
        std::string mustHold;  // a piece of the answer, so that two empty answers do not pass
    } lookups[] = {
        {"postcode", [](QuorviaPortType& p) { return describe(p.addressReeksPostcodeSearch("3841AA5").get()); },
         "20001|1|19|3841|AA|1|5001|Molenstraat|Molenstraat|MOLENSTR|MOLENSTRAAT|1004|Heidebroek|HEIDEBROEK|"
         "HEIDEBROEK|103|Heidebroek|1703|384|VL|Veldland"},
        {"postcode not found",
         [](QuorviaPortType& p) { return describe(p.addressReeksPostcodeSearch("9999ZZ1").get()); }, "-"},
        {"street, first page",
         [&](QuorviaPortType& p) {
             return paged(p.addressReeksFullParameterSearch("", "", "Heidebroek", "Molenstraat", 0, "", "", "", "", 1));
         },
         "{1|10|2|13|500}"},
        {"street, second page",
         [&](QuorviaPortType& p) {
             return paged(p.addressReeksFullParameterSearch("", "", "Heidebroek", "Molenstraat", 0, "", "", "", "", 2));
         },
         "20013|121|139|3841|AN|1"},
        {"street with a house number",
         [&](QuorviaPortType& p) {
             return paged(p.addressReeksFullParameterSearch("", "", "Wilgendam", "Dorpsstraat", 12, "", "", "", "", 1));
         },
         "20018|2|40|1234|AB|0|5004|Dorpsstraat"},
        {"non-ASCII street",
         [&](QuorviaPortType& p) {
             return paged(
                 p.addressReeksFullParameterSearch("", "", "Heidebroek", "Ree\xC3\xABnlaan", 0, "", "", "", "", 1));
         },
         "|5003|Ree\xC3\xABnlaan|Ree\xC3\xABnlaan|REEENLN|REEENLAAN|1004|"},
    };
    AddressClient perl(peer_->host(), peer_->endpoint());
    AddressClient php(php_->serviceHost(), php_->endpoint());
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        auto fromPerl = perl.port();
        perl.login(fromPerl, peer_->user(), peer_->password());
        const std::string answer = lookup.call(*fromPerl);
        EXPECT_NE(answer.find(lookup.mustHold), std::string::npos) << answer;
        auto fromPHP = php.port();
        php.login(fromPHP, php_->user(), php_->password());
        EXPECT_EQ(answer, lookup.call(*fromPHP));
    }
}

// SOAP::Lite writes a record that one answer holds twice once, with an id,
// and refers to it twice: each row still gets a record of its own.
TEST_F(SoapLiteAddress, ARecordSharedByTwoReferences) {
    AddressClient client(peer_->host(), peer_->endpoint());
    auto p = client.port();
    client.login(p, peer_->user(), peer_->password());
    auto r = p->addressReeksPhraseSearch("Havenkade Strandhoeve", 1);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->results.size(), 2u);
    ASSERT_TRUE(r->results[0] && r->results[1]);
    EXPECT_NE(r->results[0].get(), r->results[1].get());
    EXPECT_EQ(describe(r->results[0].get()),
              "20023|1|15|2015|HK|1|5007|Havenkade|Havenkade|HAVENKD|HAVENKADE|1002|Strandhoeve|STRANDHOEVE|"
              "STRANDHOEVE|101|Duinwijk|1701|201|KM|Kustmark");
    EXPECT_EQ(describe(r->results[1].get()), describe(r->results[0].get()));

    // What made it a shared record: the same answer, as it came.
    const std::string ns = peer_->serviceNamespace();
    const SoapLitePeer::Response raw = peer_->post(
        "http://" + peer_->host() + "/address/soap.php/addressReeksPhraseSearch",
        "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header>"
        "<a:HeaderAuthenticate xmlns:a=\"" +
            ns + "\"><reactid>" + client.session() +
            "</reactid></a:HeaderAuthenticate></e:Header><e:Body><a:addressReeksPhraseSearch xmlns:a=\"" + ns +
            "\"><address>Havenkade Strandhoeve</address><page>1</page></a:addressReeksPhraseSearch></e:Body>"
            "</e:Envelope>");
    ASSERT_EQ(raw.status, 200) << raw.body;
    EXPECT_EQ(count(raw.body, "<item href=\"#"), 2u) << raw.body;
    EXPECT_EQ(count(raw.body, "<reeksid xsi:type=\"xsd:int\">20023</reeksid>"), 1u) << raw.body;
}

// After a fault the server closes the kept connection without a word; the
// next call of the same port goes out on a new one, and nothing shows.
TEST_F(SoapLiteAddress, AKeptConnectionClosedAfterAFault) {
    AddressClient client(peer_->host(), peer_->endpoint());
    auto p = client.port();
    client.login(p, peer_->user(), peer_->password());
    const int kept = peer_->connections();
    EXPECT_EQ(describe(p->addressReeksPostcodeSearch("2015HK3").get()).substr(0, 6), "20023|");
    try {
        p->login(peer_->user(), peer_->password() + "x");
        ADD_FAILURE() << "no fault";
    } catch (const ERemotableException& e) {
        EXPECT_STREQ(e.what(), "Login failed: unknown user name or wrong password");
        EXPECT_EQ(e.faultCode(), "soap:Client");
    }
    EXPECT_EQ(peer_->connections(), kept) << "the calls did not share a connection";
    client.login(p, peer_->user(), peer_->password());
    client.send(p);
    p->logout();
    EXPECT_EQ(peer_->connections(), kept + 1);
}

// ---- the application service --------------------------------------------------

using SoapLiteApplication = ApplicationPeerTest<SoapLitePeer, SoapLiteService::Application>;

// The service's error table has an entry per request row, nil where the row
// is right; SOAP::Lite's answer leaves the nil rows out and gives the others
// their positions. Every row must come back in its place.
TEST_F(SoapLiteApplication, ErrorRowsWithNilRowsKeepTheirPlaces) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> rows;  // product, dealer
        std::string errors;                                     // ErrorId per entry, "-" for nil
        std::size_t tariffs;
    } cases[] = {
        {"nil in the middle", {{"9", "250"}, {"1", "250"}, {"3", "250"}}, "1001 - 1004", 3},
        {"nil at the end", {{"1", "77"}, {"2", "250"}, {"3", "312"}}, "1002 - -", 4},
        {"no nil at all", {{"3", "250"}}, "1004", 0},
        {"no error", {{"1", "250"}}, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArrayOfgettariefgroep_ttWsAanvraagRow request;
        for (const auto& [product, dealer] : c.rows) {
            request.push_back(std::make_unique<gettariefgroep_ttWsAanvraagRow>());
            request.back()->w100_prdcd = product;
            request.back()->w100_dlrnr = dealer;
        }
        TariffGroups answer;
        answer.call(*port_, peer_->user(), peer_->password(), request);
        const auto& [tariffs, definitions, countries, plError, errors] = answer;
        std::string ids;
        for (const auto& e : errors) ids += (ids.empty() ? "" : " ") + (e ? e->ErrorId : std::string("-"));
        EXPECT_EQ(ids, c.errors);
        EXPECT_EQ(plError, !c.errors.empty());
        EXPECT_EQ(tariffs.size(), c.tariffs);
        ASSERT_EQ(countries.size(), 3u);
        EXPECT_EQ(countries[1]->LndOms, "Belgi\xC3\xAB");
        if (!errors.empty() && errors[0]) {
            EXPECT_EQ(errors[0]->Key3, "1") << "the first row's error names another row";
        }
    }
}

// The declared fault, its detail typed FaultDetail; the server then closes
// the connection, and the next call works on a new one.
TEST_F(SoapLiteApplication, ADeclaredFaultWithItsDetail) {
    const ArrayOfgettariefgroep_ttWsAanvraagRow request;
    TariffGroups answer;
    try {
        answer.call(*port_, peer_->user(), peer_->password() + "x", request);
        ADD_FAILURE() << "no fault";
    } catch (const FaultDetail& e) {
        expectAccessRefused(e);
    }
    const int closed = peer_->connections();
    answer.call(*port_, peer_->user(), peer_->password(), request);
    EXPECT_FALSE(answer.plError);
    EXPECT_EQ(answer.countries.size(), 3u);
    EXPECT_EQ(peer_->connections(), closed + 1);
}

}  // namespace
