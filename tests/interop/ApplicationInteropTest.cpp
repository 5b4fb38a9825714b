// Our application client against an independent SOAP implementation: PHP's
// SOAP server answering the six operations from the demo's WSDL and data.
// Inputs go out through our writer, outputs come back through our reader.

#include "ApplicationPeerTest.h"
#include "PhpPeer.h"
#include "verzaanvraag/verzaanvraag.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

using namespace vindral;

namespace {

// A start date the service accepts: a month from now, as ddmmyyyy.
std::string futureDate() {
    // Thirty days of 24 hours are added to the present moment, so a run on 15 January 2030 yields
    // "14022030". A change to or from summer time moves the result by an hour at most and leaves
    // it in the future.
    const std::time_t later = std::time(nullptr) + 30 * 24 * 3600;
    std::tm parts{};
    localtime_r(&later, &parts);
    // Eight digits and the closing zero byte take 9 of these 16 bytes.
    char text[16];
    std::strftime(text, sizeof text, "%d%m%Y", &parts);
    return text;
}

// Builds the request that the operations below take: a list of one row. The three fields are set
// by name, so this works for any row type that has them, and the row's other fields keep their
// defaults. The rows are held by unique_ptr, so the list can be moved but not copied.
template <class Row>
std::vector<std::unique_ptr<Row>> requestRows(const std::string& prdcd, const std::string& dlrnr,
                                              const std::string& ingdt) {
    std::vector<std::unique_ptr<Row>> rows;
    auto row = std::make_unique<Row>();
    row->w100_prdcd = prdcd;
    row->w100_dlrnr = dlrnr;
    row->w100_ingdt = ingdt;
    rows.push_back(std::move(row));
    return rows;
}

// Puts a bar after every message, the last one included: no rows give "", one row with an empty
// text gives "|", and "A" and "B" give "A|B|". One comparison thus checks number, order and texts.
// A null row shows up as "(nil)" instead of being dereferenced.
template <class Rows>
std::string errorMessages(const Rows& rows) {
    std::string out;
    for (const auto& r : rows) out += (r ? r->ErrorMsg : std::string("(nil)")) + "|";
    return out;
}

class ApplicationInterop : public ApplicationPeerTest<PhpPeer, PhpService::Application> {
protected:
    const std::string& id() const { return peer_->user(); }
    const std::string& pw() const { return peer_->password(); }
};

// Two stored messages come back. The first is compared field by field, the second shows that an
// empty text arrives as an empty string while the field after it is still read.
TEST_F(ApplicationInterop, GetberichtenReturnsEveryMessageField) {
    ArrayOfgetberichten_ttWsMessageRow messages;
    // Starts as the opposite of what is expected, so a reply whose flag is not read fails the
    // test. The tests below do the same.
    bool plError = true;
    ArrayOfgetberichten_ttErrorRow errors;
    port_->getberichten(id(), pw(), 250, messages, plError, errors);

    EXPECT_FALSE(plError);
    EXPECT_TRUE(errors.empty()) << errorMessages(errors);
    // An ASSERT, because the rows are dereferenced below and a short list would be read past its
    // end.
    ASSERT_EQ(messages.size(), 2u);
    const auto& m = *messages[0];
    EXPECT_EQ(m.t200_KlntId, 9001);
    EXPECT_EQ(m.t200_DlrNr, 250);
    EXPECT_EQ(m.t200_Datum, "14012008");
    EXPECT_EQ(m.t200_Status, 1);
    EXPECT_EQ(m.t200_Naam, "J. de Vries");
    EXPECT_EQ(m.t200_PrdCd, 1);
    EXPECT_EQ(m.t200_Plsnr, "P-250-0001");
    EXPECT_EQ(m.t200_Text, "Polis is opgemaakt en verzonden");
    EXPECT_EQ(m.t200_AvNr, 80001);
    EXPECT_EQ(messages[1]->t200_Plsnr, "");
    EXPECT_EQ(messages[1]->t200_AvNr, 80002);
}

// Dealer 0 lists both dealers, 312 lists that one, and the unknown -1 makes the call return
// normally with an empty list, the flag set and one error row. No exception is involved.
TEST_F(ApplicationInterop, GetdealersListsDealersOrReportsAnUnknownOneInBand) {
    struct Row {
        int32_t dealer;
        std::size_t dealers;
        bool plError;
        const char* errors;
    };
    const Row rows[] = {
        {0, 2, false, ""},
        {312, 1, false, ""},
        {-1, 0, true, "Onbekend dealernummer '-1'|"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dealer);
        ArrayOfgetdealers_ttWsDealerRow dealers;
        bool plError = !row.plError;
        ArrayOfgetdealers_ttErrorRow errors;
        port_->getdealers(id(), pw(), row.dealer, dealers, plError, errors);
        EXPECT_EQ(dealers.size(), row.dealers);
        EXPECT_EQ(plError, row.plError);
        EXPECT_EQ(errorMessages(errors), row.errors);
        // Of the three table rows only -1 is expected to bring errors; for the others errors[0]
        // would not exist.
        if (!errors.empty()) {
            EXPECT_EQ(errors[0]->Key1, "-1");
            EXPECT_EQ(errors[0]->FieldName, "piDlrNr");
            EXPECT_EQ(errors[0]->ErrorId, "1002");
            EXPECT_EQ(errors[0]->ErrorType, "E");
        }
    }

    // A separate call for 312 checks the fields of a dealer, which the loop only counts.
    ArrayOfgetdealers_ttWsDealerRow dealers;
    bool plError = true;
    ArrayOfgetdealers_ttErrorRow errors;
    port_->getdealers(id(), pw(), 312, dealers, plError, errors);
    ASSERT_EQ(dealers.size(), 1u);
    const auto& d = *dealers[0];
    EXPECT_EQ(d.DlrNr, 312);
    EXPECT_EQ(d.DlrNaam, "Rijwielhandel De Spaak");
    EXPECT_EQ(d.DlrAdres, "Zeeweg");
    EXPECT_EQ(d.DlrHsnr, "4a");
    // The postcode 2011 ZB travels in two fields, the first a number and the second a text.
    EXPECT_EQ(d.DlrPc1, 2011);
    EXPECT_EQ(d.DlrPc2, "ZB");
    EXPECT_EQ(d.DlrWnpl, "Duinwijk");
}

// The third of three products is checked, so the order of the list counts too. The answer depends
// on the dealer: 312 has three products here, 250 has two in the last test.
TEST_F(ApplicationInterop, GetproductenReturnsTheDealersProducts) {
    ArrayOfgetproducten_ttProductRow products;
    bool plError = true;
    ArrayOfgetproducten_ttErrorRow errors;
    port_->getproducten(id(), pw(), 312, products, plError, errors);

    EXPECT_FALSE(plError);
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[2]->PrdCd, 3);
    EXPECT_EQ(products[2]->PrdNaam, "Scooterverzekering");
    EXPECT_EQ(products[2]->PrdOms, "Aansprakelijkheid en casco voor bromfietsen");
}

TEST_F(ApplicationInterop, GetdekkingReturnsCoversWithTheirDecimalsOrWithout) {
    // The date must lie ahead, as the service reports a past one as an error; the tariff test
    // below shows that.
    const auto request = requestRows<getdekking_ttWsAanvraagRow>("01", "00250", futureDate());
    ArrayOfgetdekking_ttDekkingRow covers;
    bool plError = true;
    ArrayOfgetdekking_ttErrorRow errors;
    port_->getdekking(id(), pw(), request, covers, plError, errors);

    EXPECT_FALSE(plError) << errorMessages(errors);
    ASSERT_EQ(covers.size(), 2u);
    const auto& full = *covers[0];
    EXPECT_EQ(full.DkCd, 101);
    EXPECT_EQ(full.DkLblCd, 1);
    // These three are optional and are dereferenced next, so a missing one has to stop the test
    // here.
    ASSERT_TRUE(full.Staffel && full.Premie && full.Kosten);
    // Decimals are compared as text, which keeps the scale: "1000.00" and "45.50" would lose their
    // zeros as floating-point numbers.
    EXPECT_EQ(full.Staffel->text(), "1000.00");
    EXPECT_EQ(full.DkOrder, 1);
    EXPECT_EQ(full.SelOms, "Basis");
    EXPECT_EQ(full.TarOms, "Tarief 10");
    EXPECT_EQ(full.LTyd, "36");
    EXPECT_EQ(full.DkOms, "Diefstal");
    EXPECT_EQ(full.LblOms, "Brons");
    EXPECT_EQ(full.Premie->text(), "45.50");
    EXPECT_EQ(full.Kosten->text(), "2.95");

    // The second cover lacks two of its decimals. They must come back unset, which differs from a
    // value of zero.
    const auto& partial = *covers[1];
    EXPECT_EQ(partial.DkCd, 102);
    EXPECT_FALSE(partial.Staffel);
    ASSERT_TRUE(partial.Premie);
    EXPECT_EQ(partial.Premie->text(), "79.25");
    EXPECT_FALSE(partial.Kosten);
}

TEST_F(ApplicationInterop, GetcommitaanvraagNumbersAcceptedApplicationsOnly) {
    auto complete = requestRows<getcommitaanvraag_ttWsAanvraagRow>("02", "00312", futureDate());
    // A reference into the list, so the six fields filled here go out with the request. They
    // answer the six complaints that the incomplete request gets below.
    auto& row = *complete[0];
    row.w100_naam = "Jansen";
    row.w100_adres = "Kerkstraat";
    row.w100_hsnr = "1";
    row.w100_pc = "1234AB";
    row.w100_wnpl = "Ergens";
    row.w100_tarcd = "30";

    // Neither -1 nor the 0 of a refusal can pass for an issued number, so an output left untouched
    // is noticed.
    int32_t first = -1, second = -1;
    bool plError = true;
    ArrayOfgetcommitaanvraag_ttErrorRow errors;
    port_->getcommitaanvraag(id(), pw(), complete, first, plError, errors);
    EXPECT_FALSE(plError) << errorMessages(errors);
    EXPECT_GT(first, 80100);
    ArrayOfgetcommitaanvraag_ttErrorRow moreErrors;
    // Sending the same application again yields a new number, one higher. The first number only
    // has a lower bound, since it depends on what the running service issued before.
    port_->getcommitaanvraag(id(), pw(), complete, second, plError, moreErrors);
    EXPECT_EQ(second, first + 1);

    // Carries nothing beyond the three fields set by requestRows, so every mandatory field checked
    // here is missing.
    const auto incomplete = requestRows<getcommitaanvraag_ttWsAanvraagRow>("02", "00312", futureDate());
    int32_t refused = -1;
    ArrayOfgetcommitaanvraag_ttErrorRow refusals;
    port_->getcommitaanvraag(id(), pw(), incomplete, refused, plError, refusals);
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(plError);
    EXPECT_EQ(errorMessages(refusals),
              "Naam is verplicht|Adres is verplicht|Huisnummer is verplicht|Postcode is verplicht|"
              "Woonplaats is verplicht|Tariefcode is verplicht|");
}

TEST_F(ApplicationInterop, GettariefgroepWithTheTestWindowsRequest) {
    const auto request = requestRows<gettariefgroep_ttWsAanvraagRow>("01", "00250", "01022008");
    TariffGroups answer;
    answer.call(*port_, id(), pw(), request);
    const auto& [tariffs, definitions, countries, plError, errors] = answer;

    EXPECT_TRUE(plError);
    EXPECT_EQ(errorMessages(errors),
              "Ingangsdatum 01-02-2008 ligt in het verleden|Geen tariefgroep opgegeven, alle tariefgroepen getoond|");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]->Key1, "01");
    EXPECT_EQ(errors[0]->Key2, "00250");
    EXPECT_EQ(errors[0]->Key3, "1");
    EXPECT_EQ(errors[1]->ErrorType, "W");

    ASSERT_EQ(tariffs.size(), 3u);
    EXPECT_EQ(tariffs[1]->PrdCd, 1);
    EXPECT_EQ(tariffs[1]->TarCd, 10);
    EXPECT_EQ(tariffs[1]->TwsNr, 2);
    EXPECT_EQ(tariffs[1]->TwsOms, "Nieuwwaarde 1000 tot 2500 euro");
    EXPECT_EQ(tariffs[1]->PrdName, "Fietsverzekering");
    EXPECT_EQ(tariffs[1]->PrdOms, "Diefstal en schade van een gewone fiets");
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_EQ(definitions[1]->DefId, 2);
    EXPECT_EQ(definitions[1]->DefValue, 36);
    EXPECT_EQ(definitions[1]->DefDescr, "Maximale looptijd in maanden");
    ASSERT_EQ(countries.size(), 3u);
    EXPECT_EQ(countries[1]->LndCd, 32);
    EXPECT_EQ(countries[1]->LndOms, "België");
}

TEST_F(ApplicationInterop, AWrongPasswordIsAFaultDetail) {
    ArrayOfgetproducten_ttProductRow products;
    bool plError = false;
    ArrayOfgetproducten_ttErrorRow errors;
    try {
        port_->getproducten(id(), pw() + "x", 250, products, plError, errors);
        FAIL() << "no fault";
    } catch (const FaultDetail& e) {
        expectAccessRefused(e);
    }
}

TEST_F(ApplicationInterop, TheServiceDescriptionLeadsToTheSameService) {
    ApplicationServiceSettings settings;
    // The setting takes the directory and not the file, hence the check on the file's name in the
    // next line. No endpoint is passed to this port.
    settings.wsdlPath = std::filesystem::path(peer_->wsdlPath()).parent_path().string();
    ASSERT_EQ(std::filesystem::path(peer_->wsdlPath()).filename(), "verzaanvraag.wsdl");
    auto port = GetApplicationPort(settings, inv_, types_, true);

    ArrayOfgetproducten_ttProductRow products;
    bool plError = true;
    ArrayOfgetproducten_ttErrorRow errors;
    port->getproducten(id(), pw(), 250, products, plError, errors);
    EXPECT_FALSE(plError);
    EXPECT_EQ(products.size(), 2u);
}

}  // namespace
