#pragma once
// The address service's records: header records, postcode ranges, parcels,
// areas and the paged results that carry them. Plain data; a paged result owns
// its extra, paging and results (and every record in results).

#include "soapclient/TRemotable.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vindral {

// The records and their fields as the service's contract spells them.
// NOLINTBEGIN(readability-identifier-naming)
class HeaderAuthenticate : public TSOAPHeader {
public:
    std::string reactid;
    std::span<const FieldInfo> fields() const override;
};

class HeaderLogin : public TSOAPHeader {
public:
    std::string username;
    std::string password;
    std::span<const FieldInfo> fields() const override;
};

class PCReeks : public TRemotable {
public:
    int32_t reeksid = 0;
    int32_t huisnr_van = 0;
    int32_t huisnr_tm = 0;
    std::string wijkcode;
    std::string lettercombinatie;
    std::string reeksindicatie;
    int32_t straatid = 0;
    std::string straatnaam;
    std::string straatnaam_nen;
    std::string straatnaam_ptt;
    std::string straatnaam_extract;
    int32_t plaatsid = 0;
    std::string plaatsnaam;
    std::string plaatsnaam_ptt;
    std::string plaatsnaam_extract;
    int32_t gemeenteid = 0;
    std::string gemeentenaam;
    int32_t gemeentecode = 0;
    int32_t cebucocode = 0;
    std::string provinciecode;
    std::string provincienaam;
    std::span<const FieldInfo> fields() const override;
};

using PCReeksArray = std::vector<std::unique_ptr<PCReeks>>;

class SearchParts : public TRemotable {
public:
    int32_t huisnr = 0;
    std::string toevoeging;
    std::string wijkcode;
    std::string lettercombinatie;
    std::string straat;
    std::string plaats;
    std::string gemeente;
    std::string provincie;
    std::string reeksindicatie;
    std::span<const FieldInfo> fields() const override;
};

class ResultInfo : public TRemotable {
public:
    int32_t curpage = 0;
    int32_t perpage = 0;
    int32_t numpages = 0;
    int32_t numresults = 0;
    int32_t maxresults = 0;
    std::span<const FieldInfo> fields() const override;
};

class Perceel : public TRemotable {
public:
    int32_t perceelid = 0;
    int32_t huisnr = 0;
    std::string huisnr_toevoeging;
    int32_t perceelnummer = 0;
    int32_t reeksid = 0;
    int32_t huisnr_van = 0;
    int32_t huisnr_tm = 0;
    std::string wijkcode;
    std::string lettercombinatie;
    std::string reeksindicatie;
    int32_t straatid = 0;
    std::string straatnaam;
    std::string straatnaam_nen;
    std::string straatnaam_ptt;
    std::string straatnaam_extract;
    int32_t plaatsid = 0;
    std::string plaatsnaam;
    std::string plaatsnaam_ptt;
    std::string plaatsnaam_extract;
    int32_t gemeenteid = 0;
    std::string gemeentenaam;
    int32_t gemeentecode = 0;
    int32_t cebucocode = 0;
    std::string provinciecode;
    std::string provincienaam;
    std::span<const FieldInfo> fields() const override;
};

using PerceelArray = std::vector<std::unique_ptr<Perceel>>;

class District : public TRemotable {
public:
    int32_t gemeenteid = 0;
    std::string gemeentenaam;
    int32_t gemeentecode = 0;
    std::string provinciecode;
    std::span<const FieldInfo> fields() const override;
};

using DistrictArray = std::vector<std::unique_ptr<District>>;

class City : public TRemotable {
public:
    int32_t plaatsid = 0;
    std::string plaatsnaam;
    std::string plaatsnaam_ptt;
    std::string plaatsnaam_extract;
    int32_t gemeenteid = 0;
    std::span<const FieldInfo> fields() const override;
};

using CityArray = std::vector<std::unique_ptr<City>>;

class Province : public TRemotable {
public:
    std::string provinciecode;
    std::string provincienaam;
    std::span<const FieldInfo> fields() const override;
};

using ProvinceArray = std::vector<std::unique_ptr<Province>>;

class Neighborhood : public TRemotable {
public:
    std::string nbcode;
    std::span<const FieldInfo> fields() const override;
};

using NeighborhoodArray = std::vector<std::unique_ptr<Neighborhood>>;

class NeighborhoodName : public TRemotable {
public:
    std::string nbcode;
    std::string nbname;
    std::span<const FieldInfo> fields() const override;
};

using NeighborhoodNameArray = std::vector<std::unique_ptr<NeighborhoodName>>;
// NOLINTEND(readability-identifier-naming)

// One page of results with its paging figures. It owns paging, results and
// every record in results; absent entries are allowed.
template <class Item>
class PagedResult : public TRemotable {
public:
    std::unique_ptr<ResultInfo> paging;
    std::vector<std::unique_ptr<Item>> results;
    std::span<const FieldInfo> fields() const override {
        static const FieldInfo table[] = {REMOTABLE_FIELD(PagedResult, paging), REMOTABLE_FIELD(PagedResult, results)};
        return table;
    }
};

// A page of an address or parcel search: the search parts come first.
template <class Item>
class SearchPartsPagedResult : public TRemotable {
public:
    std::unique_ptr<SearchParts> extra;
    std::unique_ptr<ResultInfo> paging;
    std::vector<std::unique_ptr<Item>> results;
    std::span<const FieldInfo> fields() const override {
        static const FieldInfo table[] = {REMOTABLE_FIELD(SearchPartsPagedResult, extra),
                                          REMOTABLE_FIELD(SearchPartsPagedResult, paging),
                                          REMOTABLE_FIELD(SearchPartsPagedResult, results)};
        return table;
    }
};

// Each paged result is a type of its own: it travels under its own XML name.
class PCReeksSearchPartsPagedResult final : public SearchPartsPagedResult<PCReeks> {};
class PerceelSearchPartsPagedResult final : public SearchPartsPagedResult<Perceel> {};
class DistrictPagedResult final : public PagedResult<District> {};
class CityPagedResult final : public PagedResult<City> {};
class ProvincePagedResult final : public PagedResult<Province> {};
class NeighborhoodPagedResult final : public PagedResult<Neighborhood> {};
class NeighborhoodNamePagedResult final : public PagedResult<NeighborhoodName> {};

// The address namespace: "http://" + namespaceHost + "/soap/".
std::string addressNamespace(const std::string& namespaceHost);

// Registers the 25 address types under ns, in the contract's fixed order.
void registerAddressTypes(TRemotableTypeRegistry& types, const std::string& ns);

}  // namespace vindral
