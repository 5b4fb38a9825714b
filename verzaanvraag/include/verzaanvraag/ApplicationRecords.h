#pragma once
// The application service's records: its fault-detail exception, the row
// records of its six operations and one array type per row. Plain data; a
// cover row owns its three decimals, every other row only its own values.

#include "soapclient/Exceptions.h"
#include "soapclient/TRemotable.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vindral {

// Namespace of the application port and of every row and array type.
inline constexpr char kApplicationNamespace[] = "urn:zarn:verzaanvraag:verzaanvraag";
// Namespace of FaultDetail, which is not the service's own.
inline constexpr char kFaultDetailNamespace[] = "urn:soap-fault:details";

// The service's typed fault. Its message is the fault string, or errorMessage
// when the fault string is empty; the two fields come from the typed detail
// element.
class FaultDetail : public RaisableFault<FaultDetail> {
public:
    explicit FaultDetail(const std::string& message);

    std::string errorMessage;
    std::string requestID;

    // The fields in wire order, for the response reader.
    static std::span<const FieldInfo> fields();
};

// The rows, their fields and arrays as the service's contract spells them.
// NOLINTBEGIN(readability-identifier-naming)

// ---- shared field lists ----------------------------------------------------
// The three request rows carry these 48 texts and the six error rows the 7
// below. Each row is still its own class: the service tells them apart by
// their XML type names, and so does the registry.

class AanvraagRowFields : public TRemotable {
public:
    std::string w100_prdcd;
    std::string w100_plsnr;
    std::string w100_tarcd;
    std::string w100_twsnr;
    std::string w100_targrp;
    std::string w100_dlrnr;
    std::string w100_ingdt;
    std::string w100_ontdt;
    std::string w100_vnaam;
    std::string w100_tnaam;
    std::string w100_naam;
    std::string w100_adres;
    std::string w100_hsnr;
    std::string w100_pc;
    std::string w100_wnpl;
    std::string w100_lndcd;
    std::string w100_gebdt;
    std::string w100_sexe;
    std::string w100_reknr;
    std::string w100_rekid;
    std::string w100_tel;
    std::string w100_email;
    std::string w100_aandt;
    std::string w100_merk;
    std::string w100_type;
    std::string w100_framenr;
    std::string w100_uvrcd;
    std::string w100_slt1typ;
    std::string w100_slt1sl;
    std::string w100_tagid;
    std::string w100_kntkn;
    std::string w100_mldcd;
    std::string w100_afgdt;
    std::string w100_bouwjr;
    std::string w100_bouwmnd;
    std::string w100_svjrn;
    std::string w100_dklblcd;
    std::string w100_betcd;
    std::string w100_frmcd;
    std::string w100_nieuw;
    std::string w100_vrzbdr;
    std::string w100_premie;
    std::string w100_kosten;
    std::string w100_externid;
    std::string w100_dococd;
    std::string w100_applid;
    std::string w100_info1;
    std::string w100_info2;
};

class ErrorRowFields : public TRemotable {
public:
    std::string Key1;
    std::string Key2;
    std::string Key3;
    std::string FieldName;
    std::string ErrorId;
    std::string ErrorType;
    std::string ErrorMsg;
};

// ---- getberichten ------------------------------------------------------------

class getberichten_ttWsMessageRow : public TRemotable {
public:
    int32_t t200_KlntId = 0;
    int32_t t200_DlrNr = 0;
    std::string t200_Datum;
    int32_t t200_Status = 0;
    std::string t200_Naam;
    int32_t t200_PrdCd = 0;
    std::string t200_Plsnr;
    std::string t200_Text;
    int32_t t200_AvNr = 0;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetberichten_ttWsMessageRow = std::vector<std::unique_ptr<getberichten_ttWsMessageRow>>;

class getberichten_ttErrorRow : public ErrorRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetberichten_ttErrorRow = std::vector<std::unique_ptr<getberichten_ttErrorRow>>;

// ---- getdealers --------------------------------------------------------------

class getdealers_ttWsDealerRow : public TRemotable {
public:
    int32_t DlrNr = 0;
    std::string DlrNaam;
    std::string DlrAdres;
    std::string DlrHsnr;
    int32_t DlrPc1 = 0;
    std::string DlrPc2;
    std::string DlrWnpl;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetdealers_ttWsDealerRow = std::vector<std::unique_ptr<getdealers_ttWsDealerRow>>;

class getdealers_ttErrorRow : public ErrorRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetdealers_ttErrorRow = std::vector<std::unique_ptr<getdealers_ttErrorRow>>;

// ---- getdekking --------------------------------------------------------------

class getdekking_ttWsAanvraagRow : public AanvraagRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetdekking_ttWsAanvraagRow = std::vector<std::unique_ptr<getdekking_ttWsAanvraagRow>>;

// A cover row owns its decimals; an absent one is null.
class getdekking_ttDekkingRow : public TRemotable {
public:
    int32_t DkCd = 0;
    int32_t DkLblCd = 0;
    std::unique_ptr<TXSDecimal> Staffel;
    int32_t DkOrder = 0;
    std::string SelOms;
    std::string TarOms;
    std::string LTyd;
    std::string DkOms;
    std::string LblOms;
    std::unique_ptr<TXSDecimal> Premie;
    std::unique_ptr<TXSDecimal> Kosten;

    getdekking_ttDekkingRow() = default;
    ~getdekking_ttDekkingRow() override;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetdekking_ttDekkingRow = std::vector<std::unique_ptr<getdekking_ttDekkingRow>>;

class getdekking_ttErrorRow : public ErrorRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetdekking_ttErrorRow = std::vector<std::unique_ptr<getdekking_ttErrorRow>>;

// ---- getcommitaanvraag -------------------------------------------------------

class getcommitaanvraag_ttWsAanvraagRow : public AanvraagRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetcommitaanvraag_ttWsAanvraagRow = std::vector<std::unique_ptr<getcommitaanvraag_ttWsAanvraagRow>>;

class getcommitaanvraag_ttErrorRow : public ErrorRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetcommitaanvraag_ttErrorRow = std::vector<std::unique_ptr<getcommitaanvraag_ttErrorRow>>;

// ---- getproducten ------------------------------------------------------------

class getproducten_ttProductRow : public TRemotable {
public:
    int32_t PrdCd = 0;
    std::string PrdNaam;
    std::string PrdOms;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetproducten_ttProductRow = std::vector<std::unique_ptr<getproducten_ttProductRow>>;

class getproducten_ttErrorRow : public ErrorRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgetproducten_ttErrorRow = std::vector<std::unique_ptr<getproducten_ttErrorRow>>;

// ---- gettariefgroep ----------------------------------------------------------

class gettariefgroep_ttWsAanvraagRow : public AanvraagRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgettariefgroep_ttWsAanvraagRow = std::vector<std::unique_ptr<gettariefgroep_ttWsAanvraagRow>>;

class gettariefgroep_ttTarWsRow : public TRemotable {
public:
    int32_t PrdCd = 0;
    int32_t TarCd = 0;
    int32_t TwsNr = 0;
    std::string TwsOms;
    std::string PrdName;  // English here, unlike PrdNaam of the product row
    std::string PrdOms;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgettariefgroep_ttTarWsRow = std::vector<std::unique_ptr<gettariefgroep_ttTarWsRow>>;

class gettariefgroep_ttDefinitionsRow : public TRemotable {
public:
    int32_t DefId = 0;
    int32_t DefValue = 0;
    std::string DefDescr;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgettariefgroep_ttDefinitionsRow = std::vector<std::unique_ptr<gettariefgroep_ttDefinitionsRow>>;

class gettariefgroep_ttLandRow : public TRemotable {
public:
    int32_t LndCd = 0;
    std::string LndOms;
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgettariefgroep_ttLandRow = std::vector<std::unique_ptr<gettariefgroep_ttLandRow>>;

class gettariefgroep_ttErrorRow : public ErrorRowFields {
public:
    std::span<const FieldInfo> fields() const override;
};
using ArrayOfgettariefgroep_ttErrorRow = std::vector<std::unique_ptr<gettariefgroep_ttErrorRow>>;
// NOLINTEND(readability-identifier-naming)

// Registers FaultDetail, then every row followed by its array, in the
// contract's fixed order.
void registerApplicationTypes(TRemotableTypeRegistry& types);

}  // namespace vindral
