// Our address client against an independent SOAP server: PHP's SOAP extension
// serving the demo address service from our WSDL. Every operation is called
// once through the port, and what comes back is compared field by field with
// the demo's dataset (transcribed below).

#include "PhpPeer.h"
#include "RecordText.h"
#include "soap/soap.h"
#include "soapclient/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vindral;

namespace {

// ---- the demo's dataset, as far as these calls reach ----------------------------

struct DistrictRow {
    const char* name;
    int code;
    // Key into kProvinces. expectedRange() and expectedProvince() look the full name up there, so
    // a code missing from that map makes at() throw instead of yielding an empty name.
    const char* province;
};
// A town points to its district by id, as a street does to its town and a range to its street.
// expectedRange() follows this chain, so a new row needs its parent row in the table above it.
struct TownRow {
    const char* name;
    const char* ptt;
    const char* extract;
    int district;
    // Kept per town, yet in a range's wire order it comes after the district's code and before the
    // province.
    int cebuco;
};
struct StreetRow {
    const char* name;
    const char* nen;
    const char* ptt;
    const char* extract;
    int town;
};
// One postcode's stretch of house numbers on one side of a street: van and tm are the first and
// last number, both included, and indication is "1" for odd numbers and "0" for even ones.
struct RangeRow {
    int street;
    const char* wijk;
    const char* letters;
    const char* indication;
    int van, tm;
};

const std::map<std::string, std::string> kProvinces = {{"VL", "Veldland"}, {"KM", "Kustmark"}, {"ZM", "Zandmeren"}};
const std::map<int, DistrictRow> kDistricts = {{101, {"Duinwijk", 1701, "KM"}},
                                               {102, {"Wilgendam", 1702, "VL"}},
                                               {103, {"Heidebroek", 1703, "VL"}},
                                               {104, {"Eikenrade", 1704, "ZM"}}};
const std::map<int, TownRow> kTowns = {{1001, {"Duinwijk", "DUINWIJK", "DUINWYK", 101, 201}},
                                       {1002, {"Strandhoeve", "STRANDHOEVE", "STRANDHOEVE", 101, 201}},
                                       {1003, {"Wilgendam", "WILGENDAM", "WILGENDAM", 102, 123}},
                                       {1004, {"Heidebroek", "HEIDEBROEK", "HEIDEBROEK", 103, 384}},
                                       {1005, {"Lindewaard", "LINDEWAARD", "LINDEWAARD", 103, 384}},
                                       {1006, {"Eikenrade", "EIKENRADE", "EIKENRADE", 104, 746}}};
// Dorpsstraat is there twice, in Wilgendam and in Lindewaard, so a search for that street has to
// use the town as well to find the right ranges.
const std::map<int, StreetRow> kStreets = {{5001, {"Molenstraat", "Molenstraat", "MOLENSTR", "MOLENSTRAAT", 1004}},
                                           {5004, {"Dorpsstraat", "Dorpsstraat", "DORPSSTR", "DORPSSTRAAT", 1003}},
                                           {5005, {"Dorpsstraat", "Dorpsstraat", "DORPSSTR", "DORPSSTRAAT", 1005}},
                                           {5006, {"Zeeweg", "Zeeweg", "ZEEWEG", "ZEEWEG", 1001}},
                                           {5007, {"Havenkade", "Havenkade", "HAVENKD", "HAVENKADE", 1002}},
                                           {5008, {"Eikenlaan", "Eikenlaan", "EIKENLN", "EIKENLAAN", 1006}},
                                           {5009, {"Stationsweg", "Stationsweg", "STATIONSWG", "STATIONSWEG", 1004}}};

// Molenstraat's thirteen ranges (20001..20013), then the fixed ones.
std::map<int, RangeRow> makeRanges() {
    std::map<int, RangeRow> r;
    // There is no AI: the letters go from AH to AJ. The list must keep thirteen entries, one for
    // each turn of the loop below.
    const char* letters[] = {"AA", "AB", "AC", "AD", "AE", "AF", "AG", "AH", "AJ", "AK", "AL", "AM", "AN"};
    for (int i = 0; i < 13; ++i) {
        // Ranges come in pairs, odd side first, so an even index means odd house numbers.
        const bool odd = i % 2 == 0;
        // The integer division gives both ranges of a pair the same block of twenty. For i = 0 the
        // range is 1 to 19, for i = 1 it is 2 to 20, for i = 2 it is 21 to 39, and the last, i =
        // 12, is 121 to 139 with id 20013.
        const int van = i / 2 * 20 + (odd ? 1 : 2);
        r[20001 + i] = {5001, "3841", letters[i], odd ? "1" : "0", van, van + 18};
    }
    r[20018] = {5004, "1234", "AB", "0", 2, 40};
    r[20020] = {5005, "3845", "DA", "1", 1, 21};
    r[20022] = {5006, "2011", "ZB", "0", 2, 100};
    r[20023] = {5007, "2015", "HK", "1", 1, 15};
    r[20024] = {5008, "7461", "EA", "1", 1, 49};
    r[20025] = {5008, "7461", "EB", "0", 2, 50};
    r[20026] = {5009, "3840", "PA", "0", 100, 198};
    return r;
}
// Built once, before any test runs. makeRanges() uses literals only, so it does not depend on the
// other tables being ready.
const std::map<int, RangeRow> kRanges = makeRanges();

// Empty parts keep their separators, so {"7", "", "A"} becomes "7||A" and a field that is wrongly
// empty or missing shifts or changes the text. describe() puts the same separator between a
// record's fields, which is what makes the two sides comparable.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
    return out;
}
std::string str(int v) { return std::to_string(v); }

// A PCReeks as the dataset makes it, fields in wire order.
std::string expectedRange(int id) {
    // Every lookup uses at(), so a mistyped id ends the test with an exception rather than
    // comparing against a blank row. For 20018 the chain is street 5004, town 1003, district 102,
    // province VL, and the text starts "20018|2|40|1234|AB|0|5004|Dorpsstraat".
    const RangeRow& r = kRanges.at(id);
    const StreetRow& s = kStreets.at(r.street);
    const TownRow& t = kTowns.at(s.town);
    const DistrictRow& d = kDistricts.at(t.district);
    return join(
        {str(id),   str(r.van),      str(r.tm), r.wijk,      r.letters,     r.indication, str(r.street),
         s.name,    s.nen,           s.ptt,     s.extract,   str(s.town),   t.name,       t.ptt,
         t.extract, str(t.district), d.name,    str(d.code), str(t.cebuco), d.province,   kProvinces.at(d.province)});
}

// A parcel: its own four fields, then its range's.
std::string expectedParcel(int perceelid, int huisnr, const char* addition, int perceelnummer, int range) {
    // The range is joined in flat, without braces. This matches only as long as the parcel record
    // lists the range's fields among its own; a nested record would come out of describeSlot() in
    // braces. The ids used below follow a pattern: parcel 20018121 is range 20018, house number 12
    // and 1 for the second parcel at that number, and its perceelnummer 101812 is 18 and 12 put
    // after the 10.
    return join({str(perceelid), str(huisnr), addition, str(perceelnummer), expectedRange(range)});
}

std::string expectedTown(int id) {
    const TownRow& t = kTowns.at(id);
    return join({str(id), t.name, t.ptt, t.extract, str(t.district)});
}

std::string expectedDistrict(int id) {
    const DistrictRow& d = kDistricts.at(id);
    return join({str(id), d.name, str(d.code), d.province});
}

std::string expectedProvince(const char* code) { return join({code, kProvinces.at(code)}); }

// ---- our side, field by field -------------------------------------------------------

template <class Paged>
std::vector<std::string> rows(const Paged& paged) {
    std::vector<std::string> out;
    for (const auto& r : paged.results) out.push_back(describe(r.get()));
    return out;
}

// curpage|perpage|numpages|numresults|maxresults
std::string paging(int cur, int pages, int results) { return join({str(cur), "10", str(pages), str(results), "500"}); }

// huisnr|toevoeging|wijkcode|lettercombinatie|straat|plaats|gemeente|provincie|reeksindicatie
std::string parts(int huisnr, const char* toevoeging, const char* wijk, const char* letters, const char* straat,
                  const char* plaats, const char* gemeente, const char* provincie, const char* indication) {
    // This is what the service reports in extra about how it understood a search. In the answers
    // below a house number that was not given is 0, parameter searches return the names in
    // capitals, and phrase searches return them as the dataset writes them.
    return join({str(huisnr), toevoeging, wijk, letters, straat, plaats, gemeente, provincie, indication});
}

using Rows = std::vector<std::string>;

// ---- the fixture ----------------------------------------------------------------------

class AddressInterop : public ::testing::Test {
protected:
    // One PHP server serves all tests of the suite. The tests share it but each logs in for
    // itself, so none relies on a session left by another.
    static void SetUpTestSuite() { peer_ = new PhpPeer(PhpService::Address); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    void SetUp() override {
        // The hosts come from the running peer and must be set before registerAddressContract(),
        // which takes these settings. GoogleTest makes a new fixture for each test, so the
        // registries start out empty here.
        settings_.serviceHost = peer_->serviceHost();
        settings_.namespaceHost = peer_->namespaceHost();
        settings_.source = "(test)";
        registerAddressContract(inv_, types_, settings_);
    }

    std::shared_ptr<QuorviaPortType> port(bool viaWsdl = false, const std::string& location = {}) {
        return GetAddressPort(settings_, inv_, types_, viaWsdl, location.empty() ? peer_->endpoint() : location);
    }

    // Hands the session over for the next call.
    void with(const std::shared_ptr<QuorviaPortType>& p, HeaderAuthenticate& session) {
        // The proxy object offers SOAPHeaders beside the port's own interface, and the cast
        // crosses from one to the other. The tests call this before each operation that needs the
        // session, since a header handed over earlier is not counted on.
        std::dynamic_pointer_cast<SOAPHeaders>(p)->send(&session);
    }

    // Turns a call's outcome into text, so that a call which wrongly succeeds shows up as "(no
    // fault)" in the comparison. Only ERemotableException is caught; another exception, such as
    // one from the transport, passes through and fails the test as itself.
    static std::string faultOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ERemotableException& e) {
            return e.what();
        }
        return "(no fault)";
    }

    static PhpPeer* peer_;
    AddressServiceSettings settings_;
    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
};
PhpPeer* AddressInterop::peer_ = nullptr;

TEST_F(AddressInterop, EveryOperationOnce) {
    auto p = port();
    // The namespace our contract was registered with has to be the one the peer serves. Checked
    // first, so that a mismatch is reported as such and not as a row of failing calls.
    ASSERT_EQ(std::string(peer_->serviceNamespace()), inv_.find(typeid(QuorviaPortType))->ns);

    HeaderAuthenticate session;
    // Login is the one call made without a header. Its result is the session id that the header
    // carries in all the calls that follow.
    session.reactid = p->login(peer_->user(), peer_->password());
    ASSERT_FALSE(session.reactid.empty());

    {
        SCOPED_TRACE("addressReeksPhraseSearch");
        with(p, session);
        auto r = p->addressReeksPhraseSearch("Molenstraat Heidebroek", 2);
        // The lines below dereference the result, so an absent one must stop the test here. ASSERT
        // leaves the whole test function, not just this block, and the remaining operations are
        // then not called.
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->extra.get()),
                  parts(0, "", "", "", "Molenstraat", "Heidebroek", "Heidebroek", "Veldland", ""));
        EXPECT_EQ(describe(r->paging.get()), paging(2, 2, 13));
        // Page 2 at ten a page starts at the eleventh of Molenstraat's thirteen ranges and holds
        // the last three.
        EXPECT_EQ(rows(*r), (Rows{expectedRange(20011), expectedRange(20012), expectedRange(20013)}));
    }
    {
        SCOPED_TRACE("addressReeksPostcodeSearch");
        with(p, session);
        // Postcode and house number in one text: 3841AA with number 5, which lies in the odd range
        // 1 to 19. The result is a single record, not a page, and describe() copes with null, so
        // no check comes before it.
        auto r = p->addressReeksPostcodeSearch("3841AA5");
        EXPECT_EQ(describe(r.get()), expectedRange(20001));
    }
    {
        SCOPED_TRACE("addressReeksFullParameterSearch");
        with(p, session);
        auto r = p->addressReeksFullParameterSearch("", "", "HEIDEBROEK", "MOLENSTRAAT", 0, "", "", "", "", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->extra.get()), parts(0, "", "", "", "MOLENSTRAAT", "HEIDEBROEK", "", "", ""));
        EXPECT_EQ(describe(r->paging.get()), paging(1, 2, 13));
        Rows expected;
        // The first page of the thirteen ranges, in id order; the phrase search above covers the
        // rest.
        for (int id = 20001; id <= 20010; ++id) expected.push_back(expectedRange(id));
        EXPECT_EQ(rows(*r), expected);
    }
    {
        SCOPED_TRACE("addressReeksParameterSearch");
        with(p, session);
        // Number 12 is even and lies within 2 to 40, and the town tells this Dorpsstraat from the
        // one in Lindewaard, so exactly one range is left.
        auto r = p->addressReeksParameterSearch("", "", "Wilgendam", "Dorpsstraat", 12, "", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->extra.get()), parts(12, "", "", "", "DORPSSTRAAT", "WILGENDAM", "", "", ""));
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 1));
        EXPECT_EQ(rows(*r), (Rows{expectedRange(20018)}));
    }
    {
        SCOPED_TRACE("addressPerceelPhraseSearch");
        with(p, session);
        auto r = p->addressPerceelPhraseSearch("1234AB 12", 1);
        ASSERT_TRUE(r);
        // Only a postcode and a number were asked for; the street, town, district, province and
        // side are filled in by the service from the range it found.
        EXPECT_EQ(describe(r->extra.get()),
                  parts(12, "", "1234", "AB", "Dorpsstraat", "Wilgendam", "Wilgendam", "Veldland", "0"));
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 3));
        // Three parcels share number 12 and differ in their addition. The last digit of the
        // perceelid counts them, while the perceelnummer stays the same.
        EXPECT_EQ(rows(*r), (Rows{expectedParcel(20018120, 12, "", 101812, 20018),
                                  expectedParcel(20018121, 12, "A", 101812, 20018),
                                  expectedParcel(20018122, 12, "B", 101812, 20018)}));
    }
    {
        SCOPED_TRACE("addressPerceelFullParameterSearch");
        with(p, session);
        auto r = p->addressPerceelFullParameterSearch("", "", "Lindewaard", "Dorpsstraat", 7, "", "", "", "", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->extra.get()), parts(7, "", "", "", "DORPSSTRAAT", "LINDEWAARD", "", "", ""));
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 1));
        EXPECT_EQ(rows(*r), (Rows{expectedParcel(20020070, 7, "", 102007, 20020)}));
    }
    {
        SCOPED_TRACE("addressPerceelParameterSearch");
        with(p, session);
        auto r = p->addressPerceelParameterSearch("", "", "Duinwijk", "Zeeweg", 98, "", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedParcel(20022980, 98, "", 102298, 20022)}));
    }
    {
        SCOPED_TRACE("addressProvinceListNeighborhoods");
        with(p, session);
        auto r = p->addressProvinceListNeighborhoods("Veldland", true, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 5));
        // Veldland has the districts with codes 1702 and 1703, which return as the first four
        // digits of these neighbourhood codes. NB170309 is listed because the flag is true; the
        // Heidebroek call further down passes false and does not get it.
        EXPECT_EQ(rows(*r), (Rows{"NB170201", "NB170301", "NB170302", "NB170303", "NB170309"}));
    }
    {
        SCOPED_TRACE("addressProvinceListDistricts");
        with(p, session);
        // The province is given by its code here and by its full name in the call above; the
        // service takes both.
        auto r = p->addressProvinceListDistricts("VL", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedDistrict(102), expectedDistrict(103)}));
    }
    {
        SCOPED_TRACE("addressProvinceList");
        with(p, session);
        auto r = p->addressProvinceList(1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 3));
        // Written out by hand because the service's order is not that of kProvinces, a sorted map
        // that would put KM first.
        EXPECT_EQ(rows(*r), (Rows{expectedProvince("VL"), expectedProvince("KM"), expectedProvince("ZM")}));
    }
    {
        SCOPED_TRACE("addressProvinceSearch");
        with(p, session);
        auto r = p->addressProvinceSearch("land", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedProvince("VL")}));
    }
    {
        SCOPED_TRACE("addressDistrictSearch");
        with(p, session);
        auto r = p->addressDistrictSearch("dam", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedDistrict(102)}));
    }
    {
        SCOPED_TRACE("addressDistrictListCities");
        with(p, session);
        auto r = p->addressDistrictListCities("Duinwijk", 1);
        ASSERT_TRUE(r);
        // Duinwijk is the name of a district and of a town. The district is meant, so Strandhoeve,
        // its other town, has to be listed as well.
        EXPECT_EQ(rows(*r), (Rows{expectedTown(1001), expectedTown(1002)}));
    }
    {
        SCOPED_TRACE("addressDistrictListNeighborhoods");
        with(p, session);
        auto r = p->addressDistrictListNeighborhoods("Heidebroek", false, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{"NB170301", "NB170302", "NB170303"}));
    }
    {
        SCOPED_TRACE("addressCitySearch");
        with(p, session);
        auto r = p->addressCitySearch("broek", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedTown(1004)}));
    }
    {
        SCOPED_TRACE("addressCityListNeighborhoods");
        with(p, session);
        auto r = p->addressCityListNeighborhoods("Strandhoeve", false, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{"NB170102"}));
    }
    {
        SCOPED_TRACE("addressNeighborhoodName");
        with(p, session);
        // The ë also checks the character encoding on the way back: the text must arrive as the
        // same bytes this source file holds.
        EXPECT_EQ(p->addressNeighborhoodName("NB170302"), "Reeënveld");
    }
    {
        SCOPED_TRACE("addressNeighborhoodPhraseSearch");
        with(p, session);
        auto r = p->addressNeighborhoodPhraseSearch("hof", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 2));
        // The phrase search returns the name along with the code, so these rows have two fields
        // where the list operations give one.
        EXPECT_EQ(rows(*r), (Rows{"NB170303|Waardhof", "NB170401|Eikenhof"}));
    }
    {
        SCOPED_TRACE("addressPhraseSearch");
        with(p, session);
        auto r = p->addressPhraseSearch("Havenkade", 1);
        ASSERT_TRUE(r);
        // The street name alone was sent. Havenkade exists once in the dataset and has one range,
        // so the service can fill in the town, the district, the province and even the side.
        EXPECT_EQ(describe(r->extra.get()),
                  parts(0, "", "", "", "Havenkade", "Strandhoeve", "Duinwijk", "Kustmark", "1"));
        EXPECT_EQ(rows(*r), (Rows{expectedRange(20023)}));
    }
    {
        SCOPED_TRACE("addressParameterSearch");
        with(p, session);
        auto r = p->addressParameterSearch("Zandmeren", "", "", "", 0, "", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->extra.get()), parts(0, "", "", "", "", "", "", "ZANDMEREN", ""));
        // The province narrows the search to Eikenrade, the only town in Zandmeren, and so to the
        // two sides of Eikenlaan.
        EXPECT_EQ(rows(*r), (Rows{expectedRange(20024), expectedRange(20025)}));
    }
    {
        SCOPED_TRACE("perceelPhraseSearch");
        with(p, session);
        auto r = p->perceelPhraseSearch("Havenkade 3", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->extra.get()),
                  parts(3, "", "", "", "Havenkade", "Strandhoeve", "Duinwijk", "Kustmark", "1"));
        EXPECT_EQ(rows(*r), (Rows{expectedParcel(20023030, 3, "", 102303, 20023)}));
    }
    {
        SCOPED_TRACE("perceelParameterSearch");
        with(p, session);
        auto r = p->perceelParameterSearch("", "", "Heidebroek", "Stationsweg", 100, "", 1);
        ASSERT_TRUE(r);
        // House number 100 carries into the range's digits: 20026000 plus 100 times 10 is
        // 20027000, although the range is 20026. The perceelnummer does the same, 102600 plus 100
        // being 102700.
        EXPECT_EQ(rows(*r), (Rows{expectedParcel(20027000, 100, "", 102700, 20026)}));
    }
    {
        SCOPED_TRACE("addressPostcodeSearch");
        with(p, session);
        auto r = p->addressPostcodeSearch("1234AB12");
        EXPECT_EQ(describe(r.get()), expectedRange(20018));
    }
    {
        SCOPED_TRACE("provinceListDistricts");
        with(p, session);
        auto r = p->provinceListDistricts("Kustmark", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedDistrict(101)}));
    }
    {
        SCOPED_TRACE("provinceList, a page past the end");
        with(p, session);
        auto r = p->provinceList(2);
        ASSERT_TRUE(r);
        // A page past the end is no fault. The answer repeats the page asked for, still gives the
        // true totals of one page and three results, and has an empty list.
        EXPECT_EQ(describe(r->paging.get()), paging(2, 1, 3));
        EXPECT_TRUE(r->results.empty());
    }
    {
        SCOPED_TRACE("provinceSearch");
        with(p, session);
        auto r = p->provinceSearch("zand", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedProvince("ZM")}));
    }
    {
        SCOPED_TRACE("districtSearch");
        with(p, session);
        auto r = p->districtSearch("e", 1);
        ASSERT_TRUE(r);
        // Three of the four district names contain an "e"; Duinwijk does not and must be left out.
        EXPECT_EQ(rows(*r), (Rows{expectedDistrict(102), expectedDistrict(103), expectedDistrict(104)}));
    }
    {
        SCOPED_TRACE("districtListCities");
        with(p, session);
        auto r = p->districtListCities("Heidebroek", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{expectedTown(1004), expectedTown(1005)}));
    }
    {
        SCOPED_TRACE("citySearch");
        with(p, session);
        auto r = p->citySearch("", 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(describe(r->paging.get()), paging(1, 1, 6));
        Rows expected;
        for (int id = 1001; id <= 1006; ++id) expected.push_back(expectedTown(id));
        EXPECT_EQ(rows(*r), expected);
    }
    {
        SCOPED_TRACE("addressProvinceListNeighorhoods");
        // A separate operation of the port, not the addressProvinceListNeighborhoods called
        // earlier: the two names differ by one letter, and both are part of the contract, so
        // neither may be renamed to match the other.
        with(p, session);
        auto r = p->addressProvinceListNeighorhoods("KM", false, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{"NB170101", "NB170102"}));
    }
    {
        SCOPED_TRACE("addressDistrictListNeighorhoods");
        with(p, session);
        auto r = p->addressDistrictListNeighorhoods("Heidebroek", true, 1);
        ASSERT_TRUE(r);
        // The same district as in the addressDistrictListNeighborhoods call, now with the flag
        // true, which adds NB170309 to the three codes found there.
        EXPECT_EQ(rows(*r), (Rows{"NB170301", "NB170302", "NB170303", "NB170309"}));
    }
    {
        SCOPED_TRACE("addressCityListNeighorhoods");
        with(p, session);
        auto r = p->addressCityListNeighorhoods("Eikenrade", false, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(rows(*r), (Rows{"NB170401"}));
    }

    with(p, session);
    p->logout();
    // The session is over: the same header no longer opens anything.
    with(p, session);
    // The header is sent, so the service must refuse the id itself. The fault text differs from
    // the one for a request without a header, which the next test checks.
    EXPECT_EQ(faultOf([&] { p->provinceList(1); }), "Not logged in: unknown or expired session id");
}

TEST_F(AddressInterop, FaultsAndAbsentResults) {
    auto p = port();
    EXPECT_EQ(faultOf([&] { p->login(peer_->user(), "wrong"); }), "Login failed: unknown user name or wrong password");
    // Without the header handed over again, a call carries no session.
    HeaderAuthenticate session;
    session.reactid = p->login(peer_->user(), peer_->password());
    // Logging in does not attach the session to the proxy. The id is in our record here, but
    // nothing has handed it over.
    EXPECT_EQ(faultOf([&] { p->provinceList(1); }), "Not logged in: the request carries no HeaderAuthenticate");

    with(p, session);
    // A postcode that is not in the dataset is an ordinary answer with an absent result, whereas
    // the unknown neighbourhood code below raises a fault. Callers have to deal with both.
    EXPECT_EQ(p->addressReeksPostcodeSearch("9999ZZ1"), nullptr);
    with(p, session);
    EXPECT_EQ(faultOf([&] { p->addressNeighborhoodName("NB000000"); }), "Unknown neighbourhood code 'NB000000'");
    with(p, session);
    p->logout();
}

// The service description the demo hands out, read by the proxy itself: by
// HTTP from the service, and from the file it was generated into.
TEST_F(AddressInterop, ServiceDescriptionModeFindsTheService) {
    for (const std::string& location : {peer_->wsdlURL(), peer_->wsdlPath()}) {
        SCOPED_TRACE(location);
        auto p = port(true, location);
        HeaderAuthenticate session;
        session.reactid = p->login(peer_->user(), peer_->password());
        with(p, session);
        auto r = p->addressReeksPostcodeSearch("3841AA5");
        // The same lookup as in the direct mode must give the same range, which shows that the
        // address found through the description leads to a working service.
        EXPECT_EQ(describe(r.get()), expectedRange(20001));
        with(p, session);
        p->logout();
    }
}

}  // namespace
