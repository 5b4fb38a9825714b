/*
 * Describes the address service's records to the SOAP layer as data and registers them under their
 * wire names. Each fields() here hands out a view of one constant table, the same for every
 * instance, so code holding a record can walk its fields without knowing its type.
 * registerAddressContract builds the namespace with addressNamespace, uses it for the port and the
 * header classes, and passes it last to registerAddressTypes. A record therefore depends on two
 * things agreeing with the service: its field table and its registered name.
 */
#include "soap/AddressRecords.h"

namespace vindral {

// The single field carries the session id that login returns.
std::span<const FieldInfo> HeaderAuthenticate::fields() const {
    // The table must be static: a span does not own its elements, so one over an automatic array
    // would dangle on return. It is built at the first call, and the language makes that
    // initialisation thread-safe.
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(HeaderAuthenticate, reactid),
    };
    // The array converts to a span that takes its length from the type, here 1, so a field added
    // to the table needs no count changed.
    return table;
}

std::span<const FieldInfo> HeaderLogin::fields() const {
    // Wire order applies here too: username comes before password.
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(HeaderLogin, username),
        REMOTABLE_FIELD(HeaderLogin, password),
    };
    return table;
}

// Perceel repeats this whole run of fields, from reeksid to provincienaam, in the same order.
std::span<const FieldInfo> PCReeks::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(PCReeks, reeksid),
        REMOTABLE_FIELD(PCReeks, huisnr_van),
        REMOTABLE_FIELD(PCReeks, huisnr_tm),
        REMOTABLE_FIELD(PCReeks, wijkcode),
        REMOTABLE_FIELD(PCReeks, lettercombinatie),
        REMOTABLE_FIELD(PCReeks, reeksindicatie),
        REMOTABLE_FIELD(PCReeks, straatid),
        REMOTABLE_FIELD(PCReeks, straatnaam),
        REMOTABLE_FIELD(PCReeks, straatnaam_nen),
        REMOTABLE_FIELD(PCReeks, straatnaam_ptt),
        REMOTABLE_FIELD(PCReeks, straatnaam_extract),
        REMOTABLE_FIELD(PCReeks, plaatsid),
        REMOTABLE_FIELD(PCReeks, plaatsnaam),
        REMOTABLE_FIELD(PCReeks, plaatsnaam_ptt),
        REMOTABLE_FIELD(PCReeks, plaatsnaam_extract),
        REMOTABLE_FIELD(PCReeks, gemeenteid),
        REMOTABLE_FIELD(PCReeks, gemeentenaam),
        REMOTABLE_FIELD(PCReeks, gemeentecode),
        REMOTABLE_FIELD(PCReeks, cebucocode),
        REMOTABLE_FIELD(PCReeks, provinciecode),
        REMOTABLE_FIELD(PCReeks, provincienaam),
    };
    // clang-format on
    return table;
}

// Only some names match those of PCReeks: wijkcode, lettercombinatie and reeksindicatie do, but
// straat, plaats, gemeente and provincie stand where PCReeks has straatnaam, plaatsnaam and so on.
// Code that pairs the two records by field name would miss these.
std::span<const FieldInfo> SearchParts::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(SearchParts, huisnr),
        REMOTABLE_FIELD(SearchParts, toevoeging),
        REMOTABLE_FIELD(SearchParts, wijkcode),
        REMOTABLE_FIELD(SearchParts, lettercombinatie),
        REMOTABLE_FIELD(SearchParts, straat),
        REMOTABLE_FIELD(SearchParts, plaats),
        REMOTABLE_FIELD(SearchParts, gemeente),
        REMOTABLE_FIELD(SearchParts, provincie),
        REMOTABLE_FIELD(SearchParts, reeksindicatie),
    };
    // clang-format on
    return table;
}

std::span<const FieldInfo> ResultInfo::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(ResultInfo, curpage),
        REMOTABLE_FIELD(ResultInfo, perpage),
        REMOTABLE_FIELD(ResultInfo, numpages),
        REMOTABLE_FIELD(ResultInfo, numresults),
        REMOTABLE_FIELD(ResultInfo, maxresults),
    };
    // clang-format on
    return table;
}

// Four fields of its own come first, then the 21 of PCReeks, which makes 25.
std::span<const FieldInfo> Perceel::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(Perceel, perceelid),
        REMOTABLE_FIELD(Perceel, huisnr),
        REMOTABLE_FIELD(Perceel, huisnr_toevoeging),
        REMOTABLE_FIELD(Perceel, perceelnummer),
        REMOTABLE_FIELD(Perceel, reeksid),
        REMOTABLE_FIELD(Perceel, huisnr_van),
        REMOTABLE_FIELD(Perceel, huisnr_tm),
        REMOTABLE_FIELD(Perceel, wijkcode),
        REMOTABLE_FIELD(Perceel, lettercombinatie),
        REMOTABLE_FIELD(Perceel, reeksindicatie),
        REMOTABLE_FIELD(Perceel, straatid),
        REMOTABLE_FIELD(Perceel, straatnaam),
        REMOTABLE_FIELD(Perceel, straatnaam_nen),
        REMOTABLE_FIELD(Perceel, straatnaam_ptt),
        REMOTABLE_FIELD(Perceel, straatnaam_extract),
        REMOTABLE_FIELD(Perceel, plaatsid),
        REMOTABLE_FIELD(Perceel, plaatsnaam),
        REMOTABLE_FIELD(Perceel, plaatsnaam_ptt),
        REMOTABLE_FIELD(Perceel, plaatsnaam_extract),
        REMOTABLE_FIELD(Perceel, gemeenteid),
        REMOTABLE_FIELD(Perceel, gemeentenaam),
        REMOTABLE_FIELD(Perceel, gemeentecode),
        REMOTABLE_FIELD(Perceel, cebucocode),
        REMOTABLE_FIELD(Perceel, provinciecode),
        REMOTABLE_FIELD(Perceel, provincienaam),
    };
    // clang-format on
    return table;
}

// Carries provinciecode without provincienaam; the name is found in the Province with the same
// code.
std::span<const FieldInfo> District::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(District, gemeenteid),
        REMOTABLE_FIELD(District, gemeentenaam),
        REMOTABLE_FIELD(District, gemeentecode),
        REMOTABLE_FIELD(District, provinciecode),
    };
    // clang-format on
    return table;
}

// Refers to its District by gemeenteid alone, so the gemeentenaam has to be looked up there.
std::span<const FieldInfo> City::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(City, plaatsid),
        REMOTABLE_FIELD(City, plaatsnaam),
        REMOTABLE_FIELD(City, plaatsnaam_ptt),
        REMOTABLE_FIELD(City, plaatsnaam_extract),
        REMOTABLE_FIELD(City, gemeenteid),
    };
    // clang-format on
    return table;
}

std::span<const FieldInfo> Province::fields() const {
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(Province, provinciecode),
        REMOTABLE_FIELD(Province, provincienaam),
    };
    return table;
}

// Holds the code only. A caller of the neighborhood list operations gets the name through
// addressNeighborhoodName, or from the NeighborhoodName records of
// addressNeighborhoodPhraseSearch.
std::span<const FieldInfo> Neighborhood::fields() const {
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(Neighborhood, nbcode),
    };
    return table;
}

std::span<const FieldInfo> NeighborhoodName::fields() const {
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(NeighborhoodName, nbcode),
        REMOTABLE_FIELD(NeighborhoodName, nbname),
    };
    return table;
}

std::string addressNamespace(const std::string& namespaceHost) { return "http://" + namespaceHost + "/soap/"; }

// The names are string literals, so renaming a C++ type leaves its wire name unchanged.
void registerAddressTypes(TRemotableTypeRegistry& types, const std::string& ns) {
    // Both header records are also registered as header classes of the port in
    // registerAddressContract, with the same name and namespace; change the two places together.
    types.registerRecord<HeaderAuthenticate>(ns, "HeaderAuthenticate");
    types.registerRecord<HeaderLogin>(ns, "HeaderLogin");
    types.registerRecord<PCReeks>(ns, "PCReeks");
    types.registerRecord<SearchParts>(ns, "SearchParts");
    // Arrays go through registerArray, as they are lists of a record and have no field table in
    // this file. Each follows its element type and precedes the paged result named after it.
    types.registerArray<PCReeksArray>(ns, "PCReeksArray");
    types.registerRecord<ResultInfo>(ns, "ResultInfo");
    types.registerRecord<PCReeksSearchPartsPagedResult>(ns, "PCReeksSearchPartsPagedResult");
    types.registerRecord<Perceel>(ns, "Perceel");
    types.registerArray<PerceelArray>(ns, "PerceelArray");
    types.registerRecord<PerceelSearchPartsPagedResult>(ns, "PerceelSearchPartsPagedResult");
    types.registerRecord<District>(ns, "District");
    types.registerArray<DistrictArray>(ns, "DistrictArray");
    types.registerRecord<DistrictPagedResult>(ns, "DistrictPagedResult");
    types.registerRecord<City>(ns, "City");
    types.registerArray<CityArray>(ns, "CityArray");
    types.registerRecord<CityPagedResult>(ns, "CityPagedResult");
    types.registerRecord<Province>(ns, "Province");
    types.registerArray<ProvinceArray>(ns, "ProvinceArray");
    types.registerRecord<ProvincePagedResult>(ns, "ProvincePagedResult");
    types.registerRecord<Neighborhood>(ns, "Neighborhood");
    types.registerArray<NeighborhoodArray>(ns, "NeighborhoodArray");
    types.registerRecord<NeighborhoodPagedResult>(ns, "NeighborhoodPagedResult");
    types.registerRecord<NeighborhoodName>(ns, "NeighborhoodName");
    types.registerArray<NeighborhoodNameArray>(ns, "NeighborhoodNameArray");
    types.registerRecord<NeighborhoodNamePagedResult>(ns, "NeighborhoodNamePagedResult");
}

}  // namespace vindral
