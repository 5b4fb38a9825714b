/*
 * Checks the record types that registerAddressTypes() puts into a type registry, against a table
 * of expected names, order and fields. The fixture registers them into an empty registry for each
 * test, and describeFields() turns a record's field list into a short text that can be compared
 * with the table. Further tests build records directly and check their empty state, what they own
 * and free, and that the generic field slots lead to the real members.
 */
#include "soap/AddressRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vindral;

namespace {

// Each lookup needs the namespace together with the name. It is the one handed to the
// registration, so entries are expected to carry exactly this text.
const std::string kNs = "http://ns.example.test/soap/";

// The position of a row in the table is part of the expectation, and a null field list marks an
// array type, which has an item type instead of fields.
struct TypeRow {
    const char* name;
    const char* fields;  // "name:kind ..." in wire order; kinds i s r a
};

// The address vocabulary as the service defines it, in registration order.
const TypeRow kTypes[] = {
    {"HeaderAuthenticate", "reactid:s"},
    {"HeaderLogin", "username:s password:s"},
    {"PCReeks",
     "reeksid:i huisnr_van:i huisnr_tm:i wijkcode:s lettercombinatie:s reeksindicatie:s straatid:i "
     "straatnaam:s straatnaam_nen:s straatnaam_ptt:s straatnaam_extract:s plaatsid:i plaatsnaam:s "
     "plaatsnaam_ptt:s plaatsnaam_extract:s gemeenteid:i gemeentenaam:s gemeentecode:i cebucocode:i "
     "provinciecode:s provincienaam:s"},
    {"SearchParts",
     "huisnr:i toevoeging:s wijkcode:s lettercombinatie:s straat:s plaats:s gemeente:s provincie:s "
     "reeksindicatie:s"},
    {"PCReeksArray", nullptr},
    {"ResultInfo", "curpage:i perpage:i numpages:i numresults:i maxresults:i"},
    {"PCReeksSearchPartsPagedResult", "extra:r paging:r results:a"},
    {"Perceel",
     "perceelid:i huisnr:i huisnr_toevoeging:s perceelnummer:i reeksid:i huisnr_van:i huisnr_tm:i "
     "wijkcode:s lettercombinatie:s reeksindicatie:s straatid:i straatnaam:s straatnaam_nen:s "
     "straatnaam_ptt:s straatnaam_extract:s plaatsid:i plaatsnaam:s plaatsnaam_ptt:s plaatsnaam_extract:s "
     "gemeenteid:i gemeentenaam:s gemeentecode:i cebucocode:i provinciecode:s provincienaam:s"},
    {"PerceelArray", nullptr},
    {"PerceelSearchPartsPagedResult", "extra:r paging:r results:a"},
    {"District", "gemeenteid:i gemeentenaam:s gemeentecode:i provinciecode:s"},
    {"DistrictArray", nullptr},
    {"DistrictPagedResult", "paging:r results:a"},
    {"City", "plaatsid:i plaatsnaam:s plaatsnaam_ptt:s plaatsnaam_extract:s gemeenteid:i"},
    {"CityArray", nullptr},
    {"CityPagedResult", "paging:r results:a"},
    {"Province", "provinciecode:s provincienaam:s"},
    {"ProvinceArray", nullptr},
    {"ProvincePagedResult", "paging:r results:a"},
    {"Neighborhood", "nbcode:s"},
    {"NeighborhoodArray", nullptr},
    {"NeighborhoodPagedResult", "paging:r results:a"},
    {"NeighborhoodName", "nbcode:s nbname:s"},
    {"NeighborhoodNameArray", nullptr},
    {"NeighborhoodNamePagedResult", "paging:r results:a"},
};

// Kinds the table does not use become '?', which matches no row and so fails the comparison
// instead of passing unnoticed.
char kindLetter(ValueKind k) {
    switch (k) {
        case ValueKind::Int: return 'i';
        case ValueKind::Text: return 's';
        case ValueKind::Record: return 'r';
        case ValueKind::Array: return 'a';
        default: return '?';
    }
}

// Writes the fields in the order the record reports them, so a swapped pair shows as a difference.
// A HeaderLogin gives "username:s password:s".
std::string describeFields(const TRemotable& r) {
    std::string out;
    for (const auto& f : r.fields()) {
        if (!out.empty()) out += ' ';
        out += f.name;
        out += ':';
        out += kindLetter(f.type->kind);
    }
    return out;
}

// Google Test builds a new fixture for each test, so the types are registered into an empty
// registry every time.
class AddressRecords : public ::testing::Test {
protected:
    void SetUp() override { registerAddressTypes(types_, kNs); }
    TRemotableTypeRegistry types_;
};

TEST_F(AddressRecords, RegisteredInOrderWithFieldsInWireOrder) {
    // Stops the test on a mismatch, since the loop indexes the entries by the table's row numbers.
    ASSERT_EQ(types_.entries().size(), std::size(kTypes));
    for (std::size_t i = 0; i < std::size(kTypes); ++i) {
        const TypeRow& row = kTypes[i];
        SCOPED_TRACE(row.name);
        const RemotableTypeInfo& info = *types_.entries()[i];
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.ns, kNs);
        // The registry answers both ways: XML name -> entry -> C++ type -> entry.
        ASSERT_EQ(types_.find(kNs, row.name), &info);
        ASSERT_EQ(types_.find(info.type), &info);
        // Array entries are checked for their item kind and then skipped, because there is no
        // record to create and list.
        if (!row.fields) {
            ASSERT_EQ(info.kind, RemotableTypeInfo::Kind::Array);
            // Only says that the items are records. Which record each array holds is checked in
            // ArraysNameTheirItemType.
            EXPECT_EQ(info.arrayType->item->kind, ValueKind::Record);
            continue;
        }
        ASSERT_EQ(info.kind, RemotableTypeInfo::Kind::Record);
        std::unique_ptr<TRemotable> made = info.create();
        ASSERT_TRUE(made);
        // Compares the type of the object actually made, not of the base pointer, so a factory
        // wired to the wrong class is caught.
        EXPECT_EQ(std::type_index(typeid(*made)), info.type);
        EXPECT_TRUE(info.isInstance(*made));
        EXPECT_EQ(describeFields(*made), row.fields);
    }
    // A near miss in spelling finds nothing, and neither does a known name under another
    // namespace.
    EXPECT_EQ(types_.find(kNs, "Neighbourhood"), nullptr);
    EXPECT_EQ(types_.find("http://other/soap/", "PCReeks"), nullptr);
}

TEST_F(AddressRecords, ArraysNameTheirItemType) {
    const struct {
        const char* array;
        const char* item;
    } rows[] = {{"PCReeksArray", "PCReeks"},
                {"PerceelArray", "Perceel"},
                {"DistrictArray", "District"},
                {"CityArray", "City"},
                {"ProvinceArray", "Province"},
                {"NeighborhoodArray", "Neighborhood"},
                {"NeighborhoodNameArray", "NeighborhoodName"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.array);
        const RemotableTypeInfo* array = types_.find(kNs, row.array);
        const RemotableTypeInfo* item = types_.find(kNs, row.item);
        ASSERT_TRUE(array && item);
        // Compares C++ types, which ties the array to the registered item entry and not just to a
        // similar name.
        EXPECT_EQ(array->arrayType->item->cppType, item->type);
    }
}

TEST_F(AddressRecords, NewRecordsAreEmpty) {
    PCReeksSearchPartsPagedResult paged;
    EXPECT_FALSE(paged.extra);
    EXPECT_FALSE(paged.paging);
    EXPECT_TRUE(paged.results.empty());
    PCReeks r;
    // The integers have to start at zero by themselves, since nothing assigns them here.
    EXPECT_EQ(r.reeksid, 0);
    EXPECT_EQ(r.huisnr_tm, 0);
    EXPECT_TRUE(r.straatnaam.empty());
    HeaderAuthenticate h;
    EXPECT_FALSE(h.mustUnderstand());
    EXPECT_TRUE(h.actor().empty());
}

// Freeing is checked by ASan: a double free or a leak fails the run.
TEST_F(AddressRecords, PagedResultsFreeWhatTheyOwnSkippingAbsentEntries) {
    auto full = std::make_unique<PCReeksSearchPartsPagedResult>();
    full->extra = std::make_unique<SearchParts>();
    full->paging = std::make_unique<ResultInfo>();
    full->results.push_back(std::make_unique<PCReeks>());
    // A null between two real entries, so freeing has to step over it and still reach the last
    // one.
    full->results.push_back(nullptr);
    full->results.push_back(std::make_unique<PCReeks>());
    full->results.back()->straatnaam = "Kerkstraat";
    full.reset();

    auto bare = std::make_unique<PerceelSearchPartsPagedResult>();  // no extra, no paging, no results
    bare.reset();

    auto onlyAbsent = std::make_unique<CityPagedResult>();
    // Makes three null entries, of which only the middle one is filled, so the list both begins
    // and ends with an absent entry.
    onlyAbsent->results.resize(3);
    onlyAbsent->results[1] = std::make_unique<City>();
    onlyAbsent.reset();
    // There is nothing to compare: reaching this point without the sanitizer stopping the run is
    // the result.
    SUCCEED();
}

// The generic slot descriptors are what the writer and the reader use: they
// must reach the very members of the record.
TEST_F(AddressRecords, FieldSlotsReachTheMembers) {
    PCReeksSearchPartsPagedResult paged;
    const auto fields = paged.fields();
    // The fields are extra, paging, results in wire order, so 1 is paging and 2, used below, is
    // results.
    const FieldInfo& paging = fields[1];
    // Ownership of the new record passes into the slot, and the member read next has to hold that
    // same object.
    paging.type->setRecord(paged.fieldSlot(paging), std::make_unique<ResultInfo>());
    ASSERT_TRUE(paged.paging);
    EXPECT_EQ(paging.type->getRecord(paged.fieldSlot(paging)), paged.paging.get());

    const FieldInfo& results = fields[2];
    void* slot = paged.fieldSlot(results);
    // Returns the place of the new, still empty item. It is filled before the second append,
    // because growing the list can move its items.
    void* item = results.type->append(slot);
    results.type->item->setRecord(item, std::make_unique<PCReeks>());
    results.type->append(slot);  // an absent entry
    // An absent entry counts towards the size and keeps its position.
    ASSERT_EQ(results.type->size(slot), 2u);
    EXPECT_EQ(results.type->item->getRecord(results.type->at(slot, 0)), paged.results[0].get());
    EXPECT_EQ(results.type->item->getRecord(results.type->at(slot, 1)), nullptr);

    // Field 2 of this type is huisnr_tm and field 7 is straatnaam, counted from zero in the wire
    // order. The casts below have to name the exact member types, because a slot is an untyped
    // pointer.
    PCReeks r;
    *static_cast<int32_t*>(r.fieldSlot(r.fields()[2])) = 17;
    *static_cast<std::string*>(r.fieldSlot(r.fields()[7])) = "Dorpsstraat";
    EXPECT_EQ(r.huisnr_tm, 17);
    EXPECT_EQ(r.straatnaam, "Dorpsstraat");
}

}  // namespace
