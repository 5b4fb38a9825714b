#include "verzaanvraag/ApplicationRecords.h"

namespace vindral {

namespace {

// One table per request-row class, built from the shared field list so the
// three rows cannot drift apart.
template <class Row>
std::span<const FieldInfo> aanvraagFields() {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(Row, w100_prdcd),
        REMOTABLE_FIELD(Row, w100_plsnr),
        REMOTABLE_FIELD(Row, w100_tarcd),
        REMOTABLE_FIELD(Row, w100_twsnr),
        REMOTABLE_FIELD(Row, w100_targrp),
        REMOTABLE_FIELD(Row, w100_dlrnr),
        REMOTABLE_FIELD(Row, w100_ingdt),
        REMOTABLE_FIELD(Row, w100_ontdt),
        REMOTABLE_FIELD(Row, w100_vnaam),
        REMOTABLE_FIELD(Row, w100_tnaam),
        REMOTABLE_FIELD(Row, w100_naam),
        REMOTABLE_FIELD(Row, w100_adres),
        REMOTABLE_FIELD(Row, w100_hsnr),
        REMOTABLE_FIELD(Row, w100_pc),
        REMOTABLE_FIELD(Row, w100_wnpl),
        REMOTABLE_FIELD(Row, w100_lndcd),
        REMOTABLE_FIELD(Row, w100_gebdt),
        REMOTABLE_FIELD(Row, w100_sexe),
        REMOTABLE_FIELD(Row, w100_reknr),
        REMOTABLE_FIELD(Row, w100_rekid),
        REMOTABLE_FIELD(Row, w100_tel),
        REMOTABLE_FIELD(Row, w100_email),
        REMOTABLE_FIELD(Row, w100_aandt),
        REMOTABLE_FIELD(Row, w100_merk),
        REMOTABLE_FIELD(Row, w100_type),
        REMOTABLE_FIELD(Row, w100_framenr),
        REMOTABLE_FIELD(Row, w100_uvrcd),
        REMOTABLE_FIELD(Row, w100_slt1typ),
        REMOTABLE_FIELD(Row, w100_slt1sl),
        REMOTABLE_FIELD(Row, w100_tagid),
        REMOTABLE_FIELD(Row, w100_kntkn),
        REMOTABLE_FIELD(Row, w100_mldcd),
        REMOTABLE_FIELD(Row, w100_afgdt),
        REMOTABLE_FIELD(Row, w100_bouwjr),
        REMOTABLE_FIELD(Row, w100_bouwmnd),
        REMOTABLE_FIELD(Row, w100_svjrn),
        REMOTABLE_FIELD(Row, w100_dklblcd),
        REMOTABLE_FIELD(Row, w100_betcd),
        REMOTABLE_FIELD(Row, w100_frmcd),
        REMOTABLE_FIELD(Row, w100_nieuw),
        REMOTABLE_FIELD(Row, w100_vrzbdr),
        REMOTABLE_FIELD(Row, w100_premie),
        REMOTABLE_FIELD(Row, w100_kosten),
        REMOTABLE_FIELD(Row, w100_externid),
        REMOTABLE_FIELD(Row, w100_dococd),
        REMOTABLE_FIELD(Row, w100_applid),
        REMOTABLE_FIELD(Row, w100_info1),
        REMOTABLE_FIELD(Row, w100_info2),
    };
    // clang-format on
    return table;
}

// The error rows of the six operations have these same seven fields, so one template serves them
// all. Each Row still gets a static table of its own, because the entries refer to that class's
// members; a field added here must exist in all six classes or the build fails.
template <class Row>
std::span<const FieldInfo> errorFields() {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(Row, Key1),
        REMOTABLE_FIELD(Row, Key2),
        REMOTABLE_FIELD(Row, Key3),
        REMOTABLE_FIELD(Row, FieldName),
        REMOTABLE_FIELD(Row, ErrorId),
        REMOTABLE_FIELD(Row, ErrorType),
        REMOTABLE_FIELD(Row, ErrorMsg),
    };
    // clang-format on
    return table;
}

// Registers a row class together with its array type, so neither can be forgotten. Nothing here
// checks that Row, Array and rowName belong together: a new call has to name the same row three
// times.
template <class Row, class Array>
void registerRow(TRemotableTypeRegistry& types, const std::string& rowName) {
    types.registerRecord<Row>(kApplicationNamespace, rowName);
    // The array's name is derived from the row's: "getdealers_ttErrorRow" gives
    // "ArrayOfgetdealers_ttErrorRow".
    types.registerArray<Array>(kApplicationNamespace, "ArrayOf" + rowName);
}

}  // namespace

// The text goes to the RaisableFault base; errorMessage and requestID, the detail fields listed
// below, are not filled here.
FaultDetail::FaultDetail(const std::string& message) : RaisableFault(message) {}

// Entries are made with FAULT_FIELD, where the rows use REMOTABLE_FIELD; keep to it when adding a
// detail field.
std::span<const FieldInfo> FaultDetail::fields() {
    // Static because the span only points at the array: an automatic one would be gone before the
    // caller could read it.
    static const FieldInfo table[] = {
        FAULT_FIELD(FaultDetail, errorMessage),
        FAULT_FIELD(FaultDetail, requestID),
    };
    return table;
}

// Every object of the class returns a span over the same array, since the table describes the
// class and not the values in one row. Moving an entry changes the field's place on the wire, even
// if the class itself stays as it was.
std::span<const FieldInfo> getberichten_ttWsMessageRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_KlntId),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_DlrNr),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_Datum),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_Status),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_Naam),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_PrdCd),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_Plsnr),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_Text),
        REMOTABLE_FIELD(getberichten_ttWsMessageRow, t200_AvNr),
    };
    // clang-format on
    return table;
}

// The order of these seven entries is what counts on the wire, not the order in which the class
// declares its members.
std::span<const FieldInfo> getdealers_ttWsDealerRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrNr),
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrNaam),
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrAdres),
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrHsnr),
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrPc1),
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrPc2),
        REMOTABLE_FIELD(getdealers_ttWsDealerRow, DlrWnpl),
    };
    // clang-format on
    return table;
}

// Each reset() leaves its member empty, so the automatic destruction that follows this body finds
// nothing more to release in these three. Another owning member that is not reset here would be
// released after them, in reverse order of declaration.
getdekking_ttDekkingRow::~getdekking_ttDekkingRow() {
    // The service's order of release; members alone would go the other way.
    Staffel.reset();
    Premie.reset();
    Kosten.reset();
}

// The three members the destructor resets stand third (Staffel), tenth (Premie) and eleventh
// (Kosten) here. Wire order and release order are separate rules, so moving an entry calls for no
// change in the destructor.
std::span<const FieldInfo> getdekking_ttDekkingRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(getdekking_ttDekkingRow, DkCd),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, DkLblCd),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, Staffel),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, DkOrder),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, SelOms),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, TarOms),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, LTyd),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, DkOms),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, LblOms),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, Premie),
        REMOTABLE_FIELD(getdekking_ttDekkingRow, Kosten),
    };
    // clang-format on
    return table;
}

// The member is PrdNaam here but PrdName in gettariefgroep_ttTarWsRow, so the two rows cannot
// share entries for the fields they seem to have in common.
std::span<const FieldInfo> getproducten_ttProductRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(getproducten_ttProductRow, PrdCd),
        REMOTABLE_FIELD(getproducten_ttProductRow, PrdNaam),
        REMOTABLE_FIELD(getproducten_ttProductRow, PrdOms),
    };
    // clang-format on
    return table;
}

std::span<const FieldInfo> gettariefgroep_ttTarWsRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(gettariefgroep_ttTarWsRow, PrdCd),
        REMOTABLE_FIELD(gettariefgroep_ttTarWsRow, TarCd),
        REMOTABLE_FIELD(gettariefgroep_ttTarWsRow, TwsNr),
        REMOTABLE_FIELD(gettariefgroep_ttTarWsRow, TwsOms),
        REMOTABLE_FIELD(gettariefgroep_ttTarWsRow, PrdName),
        REMOTABLE_FIELD(gettariefgroep_ttTarWsRow, PrdOms),
    };
    // clang-format on
    return table;
}

std::span<const FieldInfo> gettariefgroep_ttDefinitionsRow::fields() const {
    // One field a line, in wire order.
    // clang-format off
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(gettariefgroep_ttDefinitionsRow, DefId),
        REMOTABLE_FIELD(gettariefgroep_ttDefinitionsRow, DefValue),
        REMOTABLE_FIELD(gettariefgroep_ttDefinitionsRow, DefDescr),
    };
    // clang-format on
    return table;
}

// Two entries, which belong to the ttLand output of gettariefgroep.
std::span<const FieldInfo> gettariefgroep_ttLandRow::fields() const {
    static const FieldInfo table[] = {
        REMOTABLE_FIELD(gettariefgroep_ttLandRow, LndCd),
        REMOTABLE_FIELD(gettariefgroep_ttLandRow, LndOms),
    };
    // The span takes its length from the array type, 2 here, so an added entry needs no count kept
    // in step.
    return table;
}

// The template argument decides whose members the entries refer to. Naming another error row here
// would still compile but describe the wrong class, so it must match the class before the "::".
std::span<const FieldInfo> getberichten_ttErrorRow::fields() const { return errorFields<getberichten_ttErrorRow>(); }
std::span<const FieldInfo> getdealers_ttErrorRow::fields() const { return errorFields<getdealers_ttErrorRow>(); }
std::span<const FieldInfo> getdekking_ttErrorRow::fields() const { return errorFields<getdekking_ttErrorRow>(); }
std::span<const FieldInfo> getcommitaanvraag_ttErrorRow::fields() const {
    return errorFields<getcommitaanvraag_ttErrorRow>();
}
std::span<const FieldInfo> getproducten_ttErrorRow::fields() const { return errorFields<getproducten_ttErrorRow>(); }
std::span<const FieldInfo> gettariefgroep_ttErrorRow::fields() const {
    return errorFields<gettariefgroep_ttErrorRow>();
}

// The three request rows go through aanvraagFields, so a field added there changes the requests of
// getdekking, getcommitaanvraag and gettariefgroep at once.
std::span<const FieldInfo> getdekking_ttWsAanvraagRow::fields() const {
    return aanvraagFields<getdekking_ttWsAanvraagRow>();
}
std::span<const FieldInfo> getcommitaanvraag_ttWsAanvraagRow::fields() const {
    return aanvraagFields<getcommitaanvraag_ttWsAanvraagRow>();
}
std::span<const FieldInfo> gettariefgroep_ttWsAanvraagRow::fields() const {
    return aanvraagFields<gettariefgroep_ttWsAanvraagRow>();
}

void registerApplicationTypes(TRemotableTypeRegistry& types) {
    types.registerFault<FaultDetail>(kFaultDetailNamespace, "FaultDetail", "errorMessage");
    registerRow<getberichten_ttWsMessageRow, ArrayOfgetberichten_ttWsMessageRow>(types, "getberichten_ttWsMessageRow");
    registerRow<getberichten_ttErrorRow, ArrayOfgetberichten_ttErrorRow>(types, "getberichten_ttErrorRow");
    registerRow<getdealers_ttWsDealerRow, ArrayOfgetdealers_ttWsDealerRow>(types, "getdealers_ttWsDealerRow");
    registerRow<getdealers_ttErrorRow, ArrayOfgetdealers_ttErrorRow>(types, "getdealers_ttErrorRow");
    registerRow<getdekking_ttWsAanvraagRow, ArrayOfgetdekking_ttWsAanvraagRow>(types, "getdekking_ttWsAanvraagRow");
    registerRow<getdekking_ttDekkingRow, ArrayOfgetdekking_ttDekkingRow>(types, "getdekking_ttDekkingRow");
    registerRow<getdekking_ttErrorRow, ArrayOfgetdekking_ttErrorRow>(types, "getdekking_ttErrorRow");
    registerRow<getcommitaanvraag_ttWsAanvraagRow, ArrayOfgetcommitaanvraag_ttWsAanvraagRow>(
        types, "getcommitaanvraag_ttWsAanvraagRow");
    registerRow<getcommitaanvraag_ttErrorRow, ArrayOfgetcommitaanvraag_ttErrorRow>(types,
                                                                                   "getcommitaanvraag_ttErrorRow");
    registerRow<getproducten_ttProductRow, ArrayOfgetproducten_ttProductRow>(types, "getproducten_ttProductRow");
    registerRow<getproducten_ttErrorRow, ArrayOfgetproducten_ttErrorRow>(types, "getproducten_ttErrorRow");
    registerRow<gettariefgroep_ttWsAanvraagRow, ArrayOfgettariefgroep_ttWsAanvraagRow>(
        types, "gettariefgroep_ttWsAanvraagRow");
    registerRow<gettariefgroep_ttTarWsRow, ArrayOfgettariefgroep_ttTarWsRow>(types, "gettariefgroep_ttTarWsRow");
    registerRow<gettariefgroep_ttDefinitionsRow, ArrayOfgettariefgroep_ttDefinitionsRow>(
        types, "gettariefgroep_ttDefinitionsRow");
    registerRow<gettariefgroep_ttLandRow, ArrayOfgettariefgroep_ttLandRow>(types, "gettariefgroep_ttLandRow");
    registerRow<gettariefgroep_ttErrorRow, ArrayOfgettariefgroep_ttErrorRow>(types, "gettariefgroep_ttErrorRow");
}

}  // namespace vindral
