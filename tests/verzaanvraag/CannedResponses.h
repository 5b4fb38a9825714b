#pragma once
// Responses of the application service as tests need them: a SOAP 1.1
// envelope around one Body child, rows as SOAP-encoded arrays, faults with or
// without a typed detail. Shared by the contract and the window tests.

#include "support/SOAPEnvelope.h"

#include <string>
#include <string_view>
#include <vector>

namespace vindral {

namespace canned {

// An envelope whose Body holds body; "ns1" is the service's namespace.
inline std::string envelope(std::string_view body) {
    return SOAPEnvelope{.lineAfterDeclaration = true,
                        .serviceNs = "urn:zarn:verzaanvraag:verzaanvraag",
                        .encodingStyleOnEnvelope = true}(body);
}

// An array element named name of rows typed ns1:rowType, each row's inner XML
// given; a row given as "nil" is a nil item.
inline std::string array(std::string_view name, std::string_view rowType, const std::vector<std::string>& rows) {
    std::string out = std::string("<") + std::string(name) +
                      " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"ns1:" + std::string(rowType) + "[" +
                      std::to_string(rows.size()) + "]\">";
    for (const std::string& row : rows) {
        if (row == "nil")
            out += "<item xsi:nil=\"true\"/>";
        else
            out += "<item xsi:type=\"ns1:" + std::string(rowType) + "\">" + row + "</item>";
    }
    return out + "</" + std::string(name) + ">";
}

// The inner XML of an error row with every field, ErrorMsg as given.
inline std::string errorRow(std::string_view errorMsg) {
    return "<Key1>01</Key1><Key2>00250</Key2><Key3>1</Key3><FieldName>w100_ingdt</FieldName>"
           "<ErrorId>1017</ErrorId><ErrorType>E</ErrorType><ErrorMsg>" +
           std::string(errorMsg) + "</ErrorMsg>";
}

// A gettariefgroep response with one tariff row, the error flag element
// named flagName holding flag, and the given error rows.
inline std::string tariefgroepResponse(std::string_view flag, const std::vector<std::string>& errorRows,
                                       std::string_view flagName = "plError") {
    return envelope("<ns1:gettariefgroepResponse>" +
                    array("ttTarWs", "gettariefgroep_ttTarWsRow",
                          {"<PrdCd>1</PrdCd><TarCd>10</TarCd><TwsNr>1</TwsNr><TwsOms>Nieuwwaarde</TwsOms>"
                           "<PrdName>Fiets</PrdName><PrdOms>Fiets</PrdOms>"}) +
                    array("ttDefinitions", "gettariefgroep_ttDefinitionsRow", {}) +
                    array("ttLand", "gettariefgroep_ttLandRow", {"<LndCd>31</LndCd><LndOms>Nederland</LndOms>"}) + "<" +
                    std::string(flagName) + " xsi:type=\"xsd:boolean\">" + std::string(flag) + "</" +
                    std::string(flagName) + ">" + array("ttError", "gettariefgroep_ttErrorRow", errorRows) +
                    "</ns1:gettariefgroepResponse>");
}

// A fault with the given string and, unless detailNs is empty, a detail whose
// first child is typed FaultDetail in detailNs.
inline std::string fault(std::string_view faultString, std::string_view detailNs = {},
                         std::string_view errorMessage = {}, std::string_view requestID = {}) {
    std::string body = "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" +
                       std::string(faultString) + "</faultstring>";
    if (!detailNs.empty()) {
        body += "<detail><fd:FaultDetail xmlns:fd=\"" + std::string(detailNs) +
                "\" xsi:type=\"fd:FaultDetail\"><errorMessage>" + std::string(errorMessage) +
                "</errorMessage><requestID>" + std::string(requestID) + "</requestID></fd:FaultDetail></detail>";
    }
    return envelope(body + "</SOAP-ENV:Fault>");
}

}  // namespace canned

}  // namespace vindral
