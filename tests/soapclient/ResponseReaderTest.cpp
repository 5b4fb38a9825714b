// The response reader, one row per rule: a response body and what reading it
// as the response of a test operation gives (the values read, or the
// exception with its exact message).

#include "ResponseReaderFixture.h"
#include "SourceDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vindral;

namespace {

using namespace readertest;

// Feeds SOAP response bodies to the reader and compares what comes out, values or exception alike,
// as one line of text. Most checks are table entries: rows() builds the byte-oriented bodies and
// wideRows() the UTF-16 ones, and a single parameterised test passes the operation and body of an
// entry to ReaderEnv::outcome and compares the string it returns. The tests after the tables call
// for more than one entry can hold: response files read from disk, an inbound header list that
// already has an element, and two reads of one body whose records must be distinct objects.
struct Row {
    // Serves as the last part of the GoogleTest test name and as the printed form of the
    // parameter. It must therefore be unique within its table and consist of letters, digits and
    // underscores, or GoogleTest refuses to register the tests.
    const char* name;
    // Selects the declared result and parameters that the body is read against, so the same body
    // can give different outcomes. Two unmatched children "a" and "b" are an error for "text",
    // which needs a result element, but give R=null for "paged", whose record may be absent.
    const char* op;
    // Holds raw bytes and not decoded text: depending on the entry it is UTF-8, Latin-1,
    // windows-1252 or UTF-16. It has to be a std::string because the UTF-16 bodies contain zero
    // bytes, at which a plain character pointer would end.
    std::string body;
    // On success this is "R=" with the result, then the output parameters and headers that were
    // read, separated by blanks; a void operation has no "R=" part. Parameters come in a fixed
    // order, not that of the message: piCount sent before pcMessage is still printed after it.
    // Values equal to their default are left out, so plError read as false does not show. On
    // failure it is the exception class, its message and, for remote errors, the details in square
    // brackets.
    std::string expect;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks it up by this name
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A PCReeks written in place the way servers type every element.
std::string reeks(const std::string& tag, int id, const std::string& straat, const std::string& attrs = {}) {
    // The tag is used for both the start and the end, so it may carry a prefix, as in
    // "ns1:PCReeks", provided the surrounding envelope binds it. The attrs text is appended
    // directly after the closing quote of xsi:type and must begin with a blank, as " id=\"id1\""
    // does. Neither straat nor attrs is escaped, so markup characters in them would become part of
    // the XML.
    return "<" + tag + " xsi:type=\"ns1:PCReeks\"" + attrs + "><reeksid xsi:type=\"xsd:int\">" + std::to_string(id) +
           "</reeksid><straatnaam xsi:type=\"xsd:string\">" + straat + "</straatnaam></" + tag + ">";
}

// Repeats whole strings, so a multi-byte character passed in is never split. The excerpt entry
// relies on this: 38 two-byte characters follow the three characters of a start tag, and the
// expected excerpt keeps 37 of them. That makes 3 + 37 = 40 characters but 3 + 74 = 77 bytes,
// which tells a limit in characters from one in bytes.
std::string repeat(const std::string& s, int n) {
    // Stays empty when n is zero or negative, because the loop condition is tested before the
    // first append.
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// Used on both sides of the table: in hand-written envelopes and in the expected "DocumentElement
// ... expected" messages. The reader compares the namespace and not the prefix, which is why
// entries with the prefix "e", or with this as the default namespace, are still accepted as
// envelopes.
const std::string kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Appears in the fault bodies and again in the expected text, because the exception reports the
// detail element exactly as it was written. Any change here alters both sides together, but the
// errorMessage and requestID values are also spelled out separately in the expectations. The
// prefix f is declared on the same element whose xsi:type uses it, so the type resolves without
// help from the envelope.
const std::string kTestFaultDetail =
    "<detail><f:TestFault xmlns:f=\"urn:test-fault\" xsi:type=\"f:TestFault\">"
    "<errorMessage>Onbekende postcode</errorMessage><requestID>r-17</requestID></f:TestFault></detail>";

// Builds bodies in two ways. Hand-written envelopes are used where the envelope itself is under
// test; elsewhere envelope() takes the Body content and optional header entries, and response()
// takes the children of the response element and optional elements that stand beside it in the
// Body. Entries that need another XML declaration cut off the one response() writes, which is 38
// characters long, either as a number or by measuring the same literal. If that declaration
// changes, those cuts must change with it.
std::vector<Row> rows() {
    // A header the reader knows by namespace and local name together; the prefix ns1 is bound by
    // envelope(). The header entries vary one part at a time: the same local name in another
    // namespace counts as unknown, and an unknown header is an error only when its mustUnderstand
    // is "1" or "true" in any case. Such an error is reported even when the Body holds a fault.
    const std::string auth =
        "<ns1:HeaderAuthenticate xsi:type=\"ns1:HeaderAuthenticate\">"
        "<reactid xsi:type=\"xsd:string\">sess-1</reactid></ns1:HeaderAuthenticate>";
    const std::string textReturn = "<return xsi:type=\"xsd:string\">abc</return>";
    // Positions in sparse arrays are counted from zero, and an item without one follows the item
    // before it. With length 6 and offset 1, x and y take 1 and 2, z is placed at 4 and w follows
    // at 5, so 0 and 3 are filled with empty texts. The declared length matters only when a
    // position or offset is present: length 3 with two plain items gives two items. A length with
    // too many digits is reported as SIZE_MAX, and std::to_string keeps that expectation right for
    // any width of size_t.
    return {
        // ---- parsing and the envelope ---------------------------------------
        {"NotWellFormed", "text", "<a><b></a>", "EDOMParseError: Start-end tags mismatch\nLine: 1\n<a><b></a>"},
        {"NotWellFormedLaterLineExcerptIs40Chars", "text",
         "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"urn:x\">\r\n  "
         "<b>0123456789012345678901234567890123456789</c>\n</x>",
         "EDOMParseError: Start-end tags mismatch\nLine: 3\n  <b>01234567890123456789012345678901234"},
        {"HTMLErrorPage", "text",
         "<html><head><meta charset=\"utf-8\"></head><body><h1>Internal error</h1></body></html>",
         "EDOMParseError: Start-end tags mismatch\nLine: 1\n<html><head><meta charset=\"utf-8\"></head"},
        {"TruncatedEnvelope", "text", response(textReturn).substr(0, 200),
         "EDOMParseError: Error parsing start element tag\nLine: 2\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http:"},
        {"ExcerptCountsCharactersNotBytes", "text", "<a>\n<b>" + repeat("\xC3\xA9", 38) + "</c></a>",
         "EDOMParseError: Start-end tags mismatch\nLine: 2\n<b>" + repeat("\xC3\xA9", 37)},
        {"TwoDocumentElements", "text", "<a/>\n<b/>", "EDOMParseError: More than one document element\nLine: 2\n<b/>"},
        {"EmptyBody", "text", "", "ESOAPDomConvertError: Invalid SOAP Response"},
        {"DeclarationOnly", "text", "<?xml version=\"1.0\"?>\n", "ESOAPDomConvertError: Invalid SOAP Response"},
        {"EnvelopeWithoutNamespace", "text", "<Envelope><Body/></Envelope>",
         "ESOAPDomConvertError: DocumentElement " + kEnvNs + ":Envelope expected, :Envelope found"},
        {"SOAP12Envelope", "text",
         "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body/></env:Envelope>",
         "ESOAPDomConvertError: DocumentElement " + kEnvNs +
             ":Envelope expected, http://www.w3.org/2003/05/soap-envelope:Envelope found"},
        {"WellFormedHTML", "text", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>Gateway</body></html>",
         "ESOAPDomConvertError: DocumentElement " + kEnvNs +
             ":Envelope expected, http://www.w3.org/1999/xhtml:html found"},
        {"EnvelopeInDefaultNamespace", "text",
         "<Envelope xmlns=\"" + kEnvNs + "\"><Body><r><return>x</return></r></Body></Envelope>", "R=\"x\""},
        {"EnvelopeWithoutChildren", "text", "<e:Envelope xmlns:e=\"" + kEnvNs + "\"/>",
         "ESOAPDomConvertError: Invalid SOAP request"},
        {"EnvelopeWithTextOnly", "text", "<e:Envelope xmlns:e=\"" + kEnvNs + "\">\n  </e:Envelope>",
         "ESOAPDomConvertError: Invalid SOAP request"},
        {"TwoBodies", "text",
         "<e:Envelope xmlns:e=\"" + kEnvNs + "\"><e:Body><r><return>a</return></r></e:Body><e:Body/></e:Envelope>",
         "ESOAPDomConvertError: Invalid SOAP response"},
        {"TwoHeaders", "text",
         "<e:Envelope xmlns:e=\"" + kEnvNs +
             "\"><e:Header/><e:Body><r><return>a</return></r></e:Body><e:Header/>"
             "</e:Envelope>",
         "ESOAPDomConvertError: Invalid SOAP response"},
        {"HeaderAndBodyByLocalNameOnly", "text",
         "<e:Envelope xmlns:e=\"" + kEnvNs +
             "\" xmlns:o=\"urn:other\"><o:Extra/><o:Body><r><return>a</return></r>"
             "</o:Body></e:Envelope>",
         "R=\"a\""},
        {"BodyWithoutElementsLeavesEverythingAlone", "void", envelope("\n  "), ""},
        {"EmptyBodyLeavesResultAlone", "text", envelope(""), "R=\"unset\""},
        // A Header without a Body is no answer, not an empty one.
        {"HeaderWithoutBodyIsAnError", "text", "<e:Envelope xmlns:e=\"" + kEnvNs + "\"><e:Header/></e:Envelope>",
         "ESOAPDomConvertError: Invalid SOAP response"},
        {"NeitherHeaderNorBodyLeavesResultAlone", "text",
         "<e:Envelope xmlns:e=\"" + kEnvNs + "\"><e:Other/></e:Envelope>", "R=\"unset\""},

        // ---- headers --------------------------------------------------------
        {"RegisteredHeaderBeforeBody", "text", envelope("<r>" + textReturn + "</r>", auth),
         "R=\"abc\" H=[HeaderAuthenticate{reactid=\"sess-1\"}]"},
        {"RegisteredHeaderAfterBody", "text",
         "<e:Envelope xmlns:e=\"" + kEnvNs + "\" xmlns:a=\"" + kAddressNs +
             "\"><e:Body><r><return>x</return></r>"
             "</e:Body><e:Header><a:HeaderAuthenticate "
             "e:mustUnderstand=\"1\"><reactid>s2</reactid></a:HeaderAuthenticate>"
             "</e:Header></e:Envelope>",
         "R=\"x\" H=[HeaderAuthenticate{reactid=\"s2\"}(mustUnderstand)]"},
        {"HeaderWithRegisteredNameInOtherNamespaceMustBeUnderstood", "text",
         envelope("<r>" + textReturn + "</r>",
                  "<o:HeaderAuthenticate xmlns:o=\"urn:other\" SOAP-ENV:mustUnderstand=\"1\"><reactid>s</reactid>"
                  "</o:HeaderAuthenticate>"),
         "ERemotableException: Soap header HeaderAuthenticate with attribute 'mustUnderstand' set to true was not "
         "handled [code=MustUnderstand]"},
        {"UnknownHeaderMustUnderstandTrueAnyCaseAnyPrefix", "text",
         envelope("<r>" + textReturn + "</r>", "<x:Session xmlns:x=\"urn:x\" x:mustUnderstand=\"TRUE\">1</x:Session>"),
         "ERemotableException: Soap header Session with attribute 'mustUnderstand' set to true was not handled "
         "[code=MustUnderstand]"},
        {"UnknownHeaderMustUnderstandZeroIgnored", "text",
         envelope(
             "<r>" + textReturn + "</r>",
             "<x:Session xmlns:x=\"urn:x\" SOAP-ENV:mustUnderstand=\"0\">1</x:Session><x:Trace xmlns:x=\"urn:x\"/>"),
         "R=\"abc\""},
        {"UnhandledHeaderWinsOverFault", "text",
         envelope("<SOAP-ENV:Fault><faultstring>boom</faultstring></SOAP-ENV:Fault>",
                  "<x:Session xmlns:x=\"urn:x\" mustUnderstand=\"1\"/>"),
         "ERemotableException: Soap header Session with attribute 'mustUnderstand' set to true was not handled "
         "[code=MustUnderstand]"},

        // ---- the result element -----------------------------------------------
        {"OnlyChildIsTheResultWhateverItsName", "text", response("<out xsi:type=\"xsd:string\">sess-9</out>"),
         "R=\"sess-9\""},
        {"SeveralChildrenFirstReturn", "text", response("<a>1</a><return>first</return><Return>second</Return>"),
         "R=\"first\""},
        {"SeveralChildrenResultAnyCase", "text", response("<a>1</a><RESULT>upper</RESULT>"), "R=\"upper\""},
        {"SeveralChildrenNoResultForText", "text", response("<a>1</a><b>2</b>"),
         "ESOAPDomConvertError: SOAP Response Packet: result element expected, received "
         "\"<ns1:opResponse><a>1</a><b>2</b></ns1:opResponse>\""},
        {"NoChildrenNoResultForText", "int", response(""),
         "ESOAPDomConvertError: SOAP Response Packet: result element expected, received \"<ns1:opResponse/>\""},
        {"SeveralChildrenNoResultForRecordStaysAbsent", "paged", response("<a>1</a><b>2</b>"), "R=null"},
        {"EmptyResultRecordIsAbsent", "paged", response("<return/>"), "R=null"},
        {"EmptyResultTextIsEmpty", "text", response("<return xsi:type=\"xsd:string\"/>"), "R=\"\""},
        {"EmptyResultInteger", "int", response("<return xsi:type=\"xsd:int\"/>"),
         "EConvertError: '' is not a valid integer value"},
        {"ResponseElementNameIgnored", "text", envelope("<zz:whatever xmlns:zz=\"urn:zz\"><x>v</x></zz:whatever>"),
         "R=\"v\""},

        // ---- output parameters ------------------------------------------------
        {"OutParamsByDeclaredName", "void",
         response("<plError xsi:type=\"xsd:boolean\">true</plError><pcMessage>ok</pcMessage>"
                  "<piCount> 3 </piCount><pdAmount>12.50</pdAmount>"),
         "plError=true pcMessage=\"ok\" piCount=3 pdAmount=dec(\"12.50\")"},
        {"OutParamNameCaseMustMatch", "void", response("<PLERROR>true</PLERROR><PcMessage>x</PcMessage>"), ""},
        {"OutParamFirstOfDuplicates", "void", response("<piCount>1</piCount><piCount>2</piCount>"), "piCount=1"},
        {"InputParamNeverFilled", "void", response("<pcInput>x</pcInput><piCount>4</piCount>"), "piCount=4"},
        {"VoidOperationReturnIsJustAnotherChild", "void", response("<return>r</return><pcMessage>m</pcMessage>"),
         "pcMessage=\"m\""},
        {"ResultAndOutParams", "outs",
         response(reeks("return", 7, "Kade") + "<piCount>2</piCount><unknown>u</unknown>"),
         "R=PCReeks{reeksid=7,straatnaam=\"Kade\"} piCount=2"},
        {"RecordResultAbsentAllChildrenAreOutParams", "outs", response("<piCount>2</piCount><pcMessage>m</pcMessage>"),
         "R=null pcMessage=\"m\" piCount=2"},
        {"NilArrayOutParamIsEmpty", "void", response("<ttRows xsi:nil=\"true\"/>"), "ttRows=[]"},
        {"ArrayOutParam", "void",
         response("<ttRows SOAP-ENC:arrayType=\"t:Row[2]\" xsi:type=\"SOAP-ENC:Array\">"
                  "<item xsi:type=\"t:Row\"><code>A</code><number>1</number></item><item xsi:nil=\"true\"/></ttRows>"),
         "ttRows=[Row{code=\"A\",number=1},null]"},
        {"NilDecimalOutParamIsAbsent", "void", response("<pdAmount xsi:nil=\"1\"/>"), "pdAmount=null"},

        // ---- references -------------------------------------------------------
        {"HrefToMultiRefInBody", "reeks",
         response("<return href=\"#id1\"/>", reeks("ns1:PCReeks", 5, "Laan", " id=\"id1\"")),
         "R=PCReeks{reeksid=5,straatnaam=\"Laan\"}"},
        {"SharedRecordGivesTwoRecords", "paged",
         response(
             "<return href=\"#id1\"/>",
             "<ns1:P id=\"id1\" xsi:type=\"ns1:PCReeksSearchPartsPagedResult\"><results xsi:type=\"SOAP-ENC:Array\">"
             "<item href=\"#id2\"/><item href=\"#id2\"/></results></ns1:P>" +
                 reeks("ns1:PCReeks", 3, "Plein", " id=\"id2\"")),
         "R=PCReeksSearchPartsPagedResult{results=[PCReeks{reeksid=3,straatnaam=\"Plein\"},"
         "PCReeks{reeksid=3,straatnaam=\"Plein\"}]}"},
        {"HrefToIdNestedElsewhere", "paged",
         response("<return><extra><huisnr id=\"n1\">12</huisnr></extra><paging href=\"#n2\"/></return>",
                  "<w><deep><ns1:R id=\"n2\"><curpage>4</curpage></ns1:R></deep></w>"),
         "R=PCReeksSearchPartsPagedResult{extra=SearchParts{huisnr=12},paging=ResultInfo{curpage=4}}"},
        {"HrefPrefersResponseChildOverBodyChild", "outs",
         response("<return href=\"#x\"/><extraData id=\"x\"><reeksid>1</reeksid></extraData>",
                  "<ns1:PCReeks id=\"x\"><reeksid>2</reeksid></ns1:PCReeks>"),
         "R=PCReeks{reeksid=1}"},
        {"HrefChainIsFollowed", "text",
         response("<return href=\"#a\"/>", "<v id=\"a\" href=\"#b\"/><v id=\"b\">end</v>"), "R=\"end\""},
        {"MultiRefBeforeTheResponseElement", "reeks",
         envelope(reeks("ns1:PCReeks", 6, "Dijk", " id=\"r\"") + "<ns1:opResponse><return href=\"#r\"/>"
                                                                 "</ns1:opResponse>"),
         "R=PCReeks{reeksid=6,straatnaam=\"Dijk\"}"},
        {"OnlyElementsWithIdsTheFirstIsTheResponse", "text",
         envelope("<ns1:opResponse id=\"a\"><return>first</return></ns1:opResponse><v id=\"b\">x</v>"), "R=\"first\""},
        {"HrefWithoutHashStillFound", "text", response("<return href=\"a\"/>", "<v id=\"a\">plain</v>"), "R=\"plain\""},
        {"HrefToNothingIsNil", "reeks", response("<return href=\"#missing\"/>"), "R=null"},
        {"HrefToNothingIntegerFails", "int", response("<return href=\"#missing\"/>"),
         "EConvertError: '' is not a valid integer value"},

        // ---- nil --------------------------------------------------------------
        {"NilTrue", "reeks", response("<return xsi:nil=\"true\"><reeksid>1</reeksid></return>"), "R=null"},
        {"NilOne", "decimal", response("<return xsi:nil=\"1\">5</return>"), "R=null"},
        {"NullOne", "reeks", response("<return xsi:NULL=\"1\"><reeksid>1</reeksid></return>"), "R=null"},
        {"NilFalseReadsContent", "reeks", response("<return xsi:nil=\"false\"><reeksid>1</reeksid></return>"),
         "R=PCReeks{reeksid=1}"},
        {"NilInOtherNamespaceIgnored", "text",
         response("<return xmlns:x=\"http://www.w3.org/1999/XMLSchema-instance\" x:nil=\"true\">kept</return>"),
         "R=\"kept\""},
        {"NilTextIsEmpty", "text", response("<return xsi:nil=\"true\">ignored</return>"), "R=\"\""},
        {"NilIntegerFieldFails", "reeks", response("<return><reeksid xsi:nil=\"true\"/></return>"),
         "EConvertError: '' is not a valid integer value"},
        {"NilFieldsKeepDefaults", "paged",
         response("<return><extra xsi:nil=\"true\"/><paging/><results xsi:nil=\"true\"/></return>"),
         "R=PCReeksSearchPartsPagedResult{}"},

        // ---- scalars ----------------------------------------------------------
        {"IntegerResultTrimmed", "int", response("<return>\n 7\t</return>"), "R=7"},
        {"IntegerResultHex", "int", response("<return>$1F</return>"), "R=31"},
        {"IntegerResultTooLarge", "int", response("<return>2147483648</return>"),
         "EConvertError: '2147483648' is not a valid integer value"},
        {"IntegerFieldNotTrimmed", "reeks", response("<return><reeksid> 7 </reeksid></return>"),
         "EConvertError: ' 7 ' is not a valid integer value"},
        {"IntegerFieldLeadingBlanksAsStrToInt", "reeks", response("<return><reeksid>  7</reeksid></return>"),
         "R=PCReeks{reeksid=7}"},
        {"IntegerFieldNotANumber", "reeks", response("<return><reeksid>zeven</reeksid></return>"),
         "EConvertError: 'zeven' is not a valid integer value"},
        {"BooleanTrueAnyCaseTrimmed", "bool", response("<return> TRUE </return>"), "R=true"},
        {"BooleanOne", "bool", response("<return>1</return>"), "R=true"},
        {"BooleanOtherTextIsFalse", "void", response("<plError>yes</plError><pcMessage>x</pcMessage>"),
         "pcMessage=\"x\""},
        {"BooleansInRecord", "rows",
         response("<return><item><flag>True</flag></item><item><flag>0</flag></item><item><flag>false</flag>"
                  "</item></return>"),
         "R=[Row{flag=true},Row{},Row{}]"},
        {"DecimalHeldUnchanged", "decimal", response("<return xsi:type=\"xsd:decimal\"> 1234.5600 </return>"),
         "R=dec(\" 1234.5600 \")"},
        {"DecimalEmptyElementIsAbsent", "decimal", response("<return/>"), "R=null"},
        {"TextUnchangedWithEntitiesAndNonASCII", "text",
         response("<return>  &lt;Caf\xC3\xA9 &amp; \xE2\x82\xAC&#x20AC;&gt;  </return>"),
         "R=\"  <Caf\xC3\xA9 & \xE2\x82\xAC\xE2\x82\xAC>  \""},
        {"TextOfBlanksKept", "text", response("<return>   </return>"), "R=\"   \""},
        {"TextCDATA", "text", response("<return><![CDATA[<b>raw</b>]]></return>"), "R=\"<b>raw</b>\""},
        {"TextMixedTextAndCDATA", "text", response("<return>a<![CDATA[<b>]]>c</return>"), "R=\"a<b>c\""},
        {"TextWithElementsIsTheirXML", "text", response("<return><b>bold</b> and <i a=\"1\">it</i></return>"),
         "R=\"<b>bold</b> and <i a=\"1\">it</i>\""},
        // without text beside elements anywhere: the text is still theirs, not a grandchild's
        {"TextOfOnlyElementsIsTheirXML", "text", response("<return><b>bold</b><i>it</i></return>"),
         "R=\"<b>bold</b><i>it</i>\""},
        {"EmptyTextElementIsEmpty", "text", response("<return></return>"), "R=\"\""},

        // ---- records ------------------------------------------------------------
        {"PagedResultInPlace", "paged",
         response("<out xsi:type=\"ns1:PCReeksSearchPartsPagedResult\">"
                  "<extra xsi:type=\"ns1:SearchParts\"><huisnr xsi:type=\"xsd:int\">12</huisnr>"
                  "<plaats xsi:type=\"xsd:string\">Utrecht</plaats></extra>"
                  "<paging xsi:type=\"ns1:ResultInfo\"><curpage>1</curpage><numresults>2</numresults></paging>"
                  "<results SOAP-ENC:arrayType=\"ns1:PCReeks[2]\" xsi:type=\"SOAP-ENC:Array\">" +
                  reeks("item", 1, "A") + reeks("item", 2, "B") + "</results></out>"),
         "R=PCReeksSearchPartsPagedResult{extra=SearchParts{huisnr=12,plaats=\"Utrecht\"},"
         "paging=ResultInfo{curpage=1,numresults=2},results=[PCReeks{reeksid=1,straatnaam=\"A\"},"
         "PCReeks{reeksid=2,straatnaam=\"B\"}]}"},
        {"FieldsOutOfOrderAndUnknownIgnored", "reeks",
         response("<return><straatnaam>S</straatnaam><zzz>?</zzz><ns1:plaatsnaam>P</ns1:plaatsnaam>"
                  "<reeksid>9</reeksid></return>"),
         "R=PCReeks{reeksid=9,straatnaam=\"S\",plaatsnaam=\"P\"}"},
        // in order at first, then not: the rest matched among what is left
        {"FieldsInOrderThenOutOfOrder", "reeks",
         response("<return><ns1:reeksid>1</ns1:reeksid><plaatsnaam>P</plaatsnaam><straatnaam>S</straatnaam>"
                  "<reeksid>2</reeksid></return>"),
         "R=PCReeks{reeksid=1,straatnaam=\"S\",plaatsnaam=\"P\"}"},
        {"FieldNameCaseMustMatch", "reeks", response("<return><Reeksid>9</Reeksid><reeksid>8</reeksid></return>"),
         "R=PCReeks{reeksid=8}"},
        {"DuplicateFieldFirstWins", "reeks", response("<return><reeksid>1</reeksid><reeksid>2</reeksid></return>"),
         "R=PCReeks{reeksid=1}"},
        {"RecordWithTextOnlyKeepsDefaults", "reeks", response("<return>text</return>"), "R=PCReeks{}"},
        {"DerivedTypeBy2001XSI", "reeks",
         response("<return xsi:type=\"t:PCReeksPlus\"><reeksid>1</reeksid><bijzonderheid>hoek</bijzonderheid>"
                  "</return>"),
         "R=PCReeksPlus{reeksid=1,bijzonderheid=\"hoek\"}"},
        {"DerivedTypeBy1999XSI", "reeks",
         response("<return xmlns:x=\"http://www.w3.org/1999/XMLSchema-instance\" x:type=\"t:PCReeksPlus\">"
                  "<bijzonderheid>b</bijzonderheid></return>"),
         "R=PCReeksPlus{bijzonderheid=\"b\"}"},
        {"DerivedTypeBy2000XSI", "reeks",
         response("<return xmlns:x=\"http://www.w3.org/2000/10/XMLSchema-instance\" x:type=\"t:PCReeksPlus\">"
                  "<bijzonderheid>b</bijzonderheid></return>"),
         "R=PCReeksPlus{bijzonderheid=\"b\"}"},
        {"DerivedTypeByAnyTypeAttribute", "reeks",
         response("<return xmlns:q=\"urn:q\" q:type=\"t:PCReeksPlus\"><bijzonderheid>b</bijzonderheid></return>"),
         "R=PCReeksPlus{bijzonderheid=\"b\"}"},
        {"TypeAttribute2001BeatsAnyOther", "reeks",
         response("<return xmlns:x=\"http://www.w3.org/1999/XMLSchema-instance\" x:type=\"t:PCReeksPlus\" "
                  "xsi:type=\"ns1:PCReeks\"><bijzonderheid>b</bijzonderheid></return>"),
         "R=PCReeks{}"},
        {"TypeResolvedInScopeNotByPrefixText", "reeks",
         response("<return xmlns:ns1=\"urn:test\" xsi:type=\"ns1:PCReeksPlus\"><bijzonderheid>b</bijzonderheid>"
                  "</return>"),
         "R=PCReeksPlus{bijzonderheid=\"b\"}"},
        {"TypeNotDerivedUsesDeclared", "reeks",
         response("<return xsi:type=\"ns1:City\"><reeksid>1</reeksid><plaatsnaam>P</plaatsnaam></return>"),
         "R=PCReeks{reeksid=1,plaatsnaam=\"P\"}"},
        {"TypeUnknownOrUnboundUsesDeclared", "rows",
         response("<return><item xsi:type=\"t:Nope\"><code>a</code></item><item xsi:type=\"zz:Row\"><code>b</code>"
                  "</item></return>"),
         "R=[Row{code=\"a\"},Row{code=\"b\"}]"},

        // ---- arrays -------------------------------------------------------------
        {"ArrayItemsAnyNamesNilItemsAbsent", "rows",
         response("<return xsi:type=\"SOAP-ENC:Array\"><item><code>a</code></item><row><code>b</code></row>"
                  "<x xsi:nil=\"true\"/><y/><z><code>e</code><amount>0.10</amount><notes><i>n1</i><j/></notes>"
                  "<counts><c>1</c><c> 2</c></counts></z></return>"),
         "R=[Row{code=\"a\"},Row{code=\"b\"},null,null,Row{code=\"e\",amount=dec(\"0.10\"),notes=[\"n1\",\"\"],"
         "counts=[1,2]}]"},
        {"ArrayOfTexts", "texts", response("<return><a>x</a><b xsi:nil=\"true\"/><c> y </c></return>"),
         "R=[\"x\",\"\",\" y \"]"},
        {"ArrayOfIntegersItemNotTrimmed", "rows", response("<return><r><counts><c>1 </c></counts></r></return>"),
         "EConvertError: '1 ' is not a valid integer value"},
        {"EmptyArray", "rows", response("<return xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"t:Row[0]\"/>"),
         "R=[]"},
        {"ArrayByReference", "texts",
         response("<return href=\"#a\"/>",
                  "<SOAP-ENC:Array id=\"a\"><item>1</item><item href=\"#s\"/></SOAP-ENC:Array>"
                  "<xsd:string id=\"s\">two</xsd:string>"),
         "R=[\"1\",\"two\"]"},

        // A nil row may be left out, the others then carrying their positions;
        // or the items start at an offset. The declared length counts then.
        {"SparseArrayNilMiddleRow", "rows",
         response("<return xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"t:Row[3]\"><item SOAP-ENC:position=\"[0]\">"
                  "<code>a</code></item><item SOAP-ENC:position=\"[2]\"><code>c</code></item></return>"),
         "R=[Row{code=\"a\"},null,Row{code=\"c\"}]"},
        {"SparseArrayTrailingNilRowsByReference", "rows",
         response("<return SOAP-ENC:arrayType=\"t:Row[4]\"><item href=\"#r1\" SOAP-ENC:position=\"[1]\"/>"
                  "<item href=\"#r0\" SOAP-ENC:position=\"[0]\"/></return>",
                  "<t:Row id=\"r0\"><code>a</code></t:Row><t:Row id=\"r1\"><code>b</code></t:Row>"),
         "R=[Row{code=\"a\"},Row{code=\"b\"},null,null]"},
        {"SparseArrayOfTextsTrailingNil", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[2]\"><item SOAP-ENC:position=\"[0]\">x</item></return>"),
         "R=[\"x\",\"\"]"},
        {"SparseArrayByReferenceAsOutParam", "void",
         response("<ttRows href=\"#a\"/>",
                  "<SOAP-ENC:Array id=\"a\" SOAP-ENC:arrayType=\"t:Row[2]\"><item SOAP-ENC:position=\"[1]\">"
                  "<code>z</code></item></SOAP-ENC:Array>"),
         "ttRows=[null,Row{code=\"z\"}]"},
        {"PartialArrayFromOffsetItemsFollowEachOther", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[6]\" SOAP-ENC:offset=\"[1]\"><a>x</a><b>y</b>"
                  "<c SOAP-ENC:position=\"[4]\">z</c><d>w</d></return>"),
         "R=[\"\",\"x\",\"y\",\"\",\"z\",\"w\"]"},
        {"DeclaredLengthWithoutPositionsIsNotUsed", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[3]\"><a>x</a><b>y</b></return>"), "R=[\"x\",\"y\"]"},
        {"PositionInAnotherNamespaceIsNoPosition", "texts",
         response("<return xmlns:p=\"urn:p\" SOAP-ENC:arrayType=\"xsd:string[3]\"><a p:position=\"[2]\">x</a>"
                  "</return>"),
         "R=[\"x\"]"},
        {"PositionOutOfRange", "rows",
         response("<return SOAP-ENC:arrayType=\"t:Row[3]\"><item SOAP-ENC:position=\"[3]\"><code>a</code></item>"
                  "</return>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"return\" of length 3 has an item at position [3]"},
        {"OffsetPushesAnItemOutOfRange", "void",
         response("<ttRows SOAP-ENC:arrayType=\"t:Row[2]\" SOAP-ENC:offset=\"[1]\"><item/><item/></ttRows>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"ttRows\" of length 2 has an item at position [2]"},
        {"PositionGivenTwice", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[3]\"><a SOAP-ENC:position=\"[1]\">x</a>"
                  "<b SOAP-ENC:position=\"[1]\">y</b></return>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"return\" has two items at position [1]"},
        {"PositionNotANumber", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[3]\"><a SOAP-ENC:position=\"[-1]\">x</a></return>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"return\" has the position \"[-1]\", which is not a "
         "number"},
        {"LengthNotANumber", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[2,3]\"><a SOAP-ENC:position=\"[1]\">x</a></return>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"return\" has no numeric length in its "
         "SOAP-ENC:arrayType \"xsd:string[2,3]\""},
        {"PositionsWithoutDeclaredLength", "texts", response("<return SOAP-ENC:offset=\"[0]\"><a>x</a></return>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"return\" has no numeric length in its "
         "SOAP-ENC:arrayType \"\""},
        {"DeclaredLengthBeyondWhatTheMessageCanHold", "texts",
         response("<return SOAP-ENC:arrayType=\"xsd:string[99999999999999999999999]\"><a SOAP-ENC:position=\"[0]\">x"
                  "</a></return>"),
         "ESOAPDomConvertError: Invalid SOAP response: the array \"return\" declares " + std::to_string(SIZE_MAX) +
             " items, more than a message of this size can hold"},

        // ---- faults -------------------------------------------------------------
        {"FaultPlain", "text",
         envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Ongeldige sessie</faultstring>"
                  "<faultactor>urn:gateway</faultactor></SOAP-ENV:Fault>"),
         "ERemotableException: Ongeldige sessie [code=SOAP-ENV:Server; actor=urn:gateway]"},
        {"FaultLastOfEachWinsAnyCase", "void",
         envelope("<f:Fault xmlns:f=\"urn:anything\"><faultstring>first</faultstring><FaultCode>c1</FaultCode>"
                  "<FAULTSTRING>second</FAULTSTRING><faultcode>c2</faultcode><faultactor>a1</faultactor>"
                  "<FaultActor>a2</FaultActor></f:Fault>"),
         "ERemotableException: second [code=c2; actor=a2]"},
        {"FaultWithoutFaultstringHasEmptyMessage", "text",
         envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode></SOAP-ENV:Fault>"),
         "ERemotableException:  [code=SOAP-ENV:Client]"},
        {"FaultTypedFirstDetailChild", "text",
         envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Fout</faultstring>" +
                  kTestFaultDetail + "</SOAP-ENV:Fault>"),
         "TestFault: Fout [code=SOAP-ENV:Server; detail=" + kTestFaultDetail +
             "; errorMessage=Onbekende postcode; requestID=r-17]"},
        {"FaultTypedDetailItself", "text",
         envelope("<SOAP-ENV:Fault><faultstring>Fout</faultstring><detail xmlns:f=\"urn:test-fault\" "
                  "xsi:type=\"f:TestFault\"><requestID>r-1</requestID><errorMessage>m</errorMessage><other/></detail>"
                  "</SOAP-ENV:Fault>"),
         "TestFault: Fout [detail=<detail xmlns:f=\"urn:test-fault\" xsi:type=\"f:TestFault\"><requestID>r-1"
         "</requestID><errorMessage>m</errorMessage><other/></detail>; errorMessage=m; requestID=r-1]"},
        {"FaultDetailTypeDecidesEvenWhenNotAFault", "text",
         envelope("<SOAP-ENV:Fault><faultstring>F</faultstring><detail xsi:type=\"ns1:PCReeks\">"
                  "<f:TestFault xmlns:f=\"urn:test-fault\" xsi:type=\"f:TestFault\"/></detail></SOAP-ENV:Fault>"),
         "ERemotableException: F [detail=<detail xsi:type=\"ns1:PCReeks\"><f:TestFault xmlns:f=\"urn:test-fault\" "
         "xsi:type=\"f:TestFault\"/></detail>]"},
        {"FaultUntypedDetailIsPlain", "text",
         envelope("<SOAP-ENV:Fault><faultstring>F</faultstring><detail><TestFault><errorMessage>m</errorMessage>"
                  "</TestFault></detail></SOAP-ENV:Fault>"),
         "ERemotableException: F [detail=<detail><TestFault><errorMessage>m</errorMessage></TestFault></detail>]"},
        {"FaultSameTypeNameOtherNamespaceIsPlain", "text",
         envelope("<SOAP-ENV:Fault><faultstring>F</faultstring><detail><f:TestFault xmlns:f=\"urn:other\" "
                  "xsi:type=\"f:TestFault\"/></detail></SOAP-ENV:Fault>"),
         "ERemotableException: F [detail=<detail><f:TestFault xmlns:f=\"urn:other\" xsi:type=\"f:TestFault\"/>"
         "</detail>]"},
        // The detail's entry may refer to its record, wherever in the Body
        // that stands; the record's type decides. An empty fault string
        // gives way to the fault's errorMessage.
        {"FaultDetailByReferenceAfterTheFault", "text",
         envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server.userException</faultcode><faultstring/><detail>"
                  "<ns2:TestFault xmlns:ns2=\"urn:test-fault\" href=\"#id0\"/></detail></SOAP-ENV:Fault>"
                  "<multiRef xmlns:f=\"urn:test-fault\" id=\"id0\" SOAP-ENC:root=\"0\" xsi:type=\"f:TestFault\">"
                  "<errorMessage xsi:type=\"xsd:string\">Onbekende dealer</errorMessage>"
                  "<requestID xsi:type=\"xsd:string\">r-3</requestID></multiRef>"),
         "TestFault: Onbekende dealer [code=SOAP-ENV:Server.userException; detail=<detail><ns2:TestFault "
         "xmlns:ns2=\"urn:test-fault\" href=\"#id0\"/></detail>; errorMessage=Onbekende dealer; requestID=r-3]"},
        {"FaultDetailByReferenceBeforeTheFault", "text",
         envelope("<f:TestFault xmlns:f=\"urn:test-fault\" id=\"d\" xsi:type=\"f:TestFault\"><requestID>r-4"
                  "</requestID><errorMessage>in detail</errorMessage></f:TestFault><SOAP-ENV:Fault>"
                  "<faultstring>Fout</faultstring><detail><e href=\"#d\"/></detail></SOAP-ENV:Fault>"),
         "TestFault: Fout [detail=<detail><e href=\"#d\"/></detail>; errorMessage=in detail; requestID=r-4]"},
        {"FaultWithoutFaultstringTakesErrorMessage", "text",
         envelope("<SOAP-ENV:Fault><faultcode>c</faultcode>" + kTestFaultDetail + "</SOAP-ENV:Fault>"),
         "TestFault: Onbekende postcode [code=c; detail=" + kTestFaultDetail +
             "; errorMessage=Onbekende postcode; requestID=r-17]"},
        {"FaultEmptyFaultstringWithoutErrorMessage", "text",
         envelope("<SOAP-ENV:Fault><detail><f:TestFault xmlns:f=\"urn:test-fault\" xsi:type=\"f:TestFault\">"
                  "<requestID>r-5</requestID><errorMessage/></f:TestFault></detail></SOAP-ENV:Fault>"),
         "TestFault:  [detail=<detail><f:TestFault xmlns:f=\"urn:test-fault\" xsi:type=\"f:TestFault\"><requestID>"
         "r-5</requestID><errorMessage/></f:TestFault></detail>; requestID=r-5]"},
        {"FaultDetailReferenceToNothingIsPlain", "text",
         envelope("<SOAP-ENV:Fault><faultstring>F</faultstring><detail><e href=\"#none\"/></detail>"
                  "</SOAP-ENV:Fault>"),
         "ERemotableException: F [detail=<detail><e href=\"#none\"/></detail>]"},
        {"FaultDetailReferenceToAnUntypedElementIsPlain", "text",
         envelope("<SOAP-ENV:Fault><faultstring/><detail><e href=\"#u\"/></detail></SOAP-ENV:Fault>"
                  "<u id=\"u\"><errorMessage>m</errorMessage></u>"),
         "ERemotableException:  [detail=<detail><e href=\"#u\"/></detail>]"},
        {"FaultStringEntitiesDecoded", "text",
         envelope("<SOAP-ENV:Fault><faultstring>a &amp; b</faultstring><detail/></SOAP-ENV:Fault>"),
         "ERemotableException: a & b [detail=<detail/>]"},

        // ---- character encodings -------------------------------------------------
        {"UTF8ByteOrderMark", "text", "\xEF\xBB\xBF" + response("<return>bom</return>"), "R=\"bom\""},
        {"Latin1Declared", "text",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
             response("<return>Caf\xE9 \xDF</return>")
                 .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size()),
         "R=\"Caf\xC3\xA9 \xC3\x9F\""},
        {"Windows1252Declared", "text",
         "<?xml version='1.0' encoding='windows-1252'?>" +
             response("<return>\x80 5 \x93quote\x94</return>")
                 .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size()),
         "R=\"\xE2\x82\xAC 5 \xE2\x80\x9Cquote\xE2\x80\x9D\""},
        {"Windows1252UndefinedByte", "text", "<?xml version='1.0' encoding='windows-1252'?>\n<a>ok\n\x81</a>",
         "EDOMParseError: Invalid byte sequence for the character encoding \"windows-1252\"\nLine: 3\n"},
        {"UnknownEncoding", "text", "<?xml version=\"1.0\" encoding=\"x-klingon\"?>\n<a/>",
         "EDOMParseError: Unknown character encoding \"x-klingon\"\nLine: 1\n<?xml version=\"1.0\" "
         "encoding=\"x-klingon\""},
        {"EncodingNameWithConversionOptionsRefused", "text", "<?xml version=\"1.0\" encoding=\"UTF-8//IGNORE\"?><a/>",
         "EDOMParseError: Unknown character encoding \"UTF-8//IGNORE\"\nLine: 1\n<?xml version=\"1.0\" "
         "encoding=\"UTF-8//IGN"},
        // A declaration that contradicts the bytes it is written in (XML 1.0,
        // 4.3.3) is refused, not repaired.
        {"WideEncodingDeclaredInASCIIBytes", "text",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + response("<return>x</return>").substr(38),
         "EDOMParseError: Character encoding \"UTF-16\" declared in ASCII-compatible bytes\nLine: 1\n"
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
        {"EBCDICDeclaredInASCIIBytes", "text",
         "<?xml version=\"1.0\" encoding=\"IBM037\"?>" + response("<return>x</return>").substr(38),
         "EDOMParseError: Character encoding \"IBM037\" declared in ASCII-compatible bytes\nLine: 1\n"
         "<?xml version=\"1.0\" encoding=\"IBM037\"?>"},
        {"UTF8ByteOrderMarkWithLatin1Declared", "text",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + response("<return>x</return>").substr(38),
         "EDOMParseError: Character encoding \"ISO-8859-1\" declared after a UTF-8 byte order mark\nLine: 1\n"
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1"},
        {"UTF8ByteOrderMarkWithUTF8Declared", "text", "\xEF\xBB\xBF" + response("<return>bom</return>"), "R=\"bom\""},
    };
}

// Widens each byte to one 16-bit unit by adding a zero byte, which is correct UTF-16 only for
// ASCII input. A UTF-8 character of two bytes would turn into two unrelated characters, so
// non-ASCII content is patched in afterwards by the caller. The result has two bytes per input
// character, plus two for the byte order mark if asked for.
std::string utf16(const std::string& ascii, bool bigEndian, bool bom) {
    // The mark is U+FEFF in the chosen byte order: FE FF for big-endian, FF FE for little-endian.
    // Without it the reader has only the zero bytes and the declaration to go by, which is what
    // the entries without a mark exercise.
    std::string out = bom ? (bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2)) : std::string();
    for (char c : ascii) {
        // Big-endian puts the high byte first, so "a" (61 hex) becomes 00 61.
        if (bigEndian) out += '\0';
        out += c;
        // Little-endian puts the high byte last, so "a" becomes 61 00. Exactly one of the two
        // conditions holds for a character, which keeps the output aligned to pairs.
        if (!bigEndian) out += '\0';
    }
    return out;
}

// response() with its declaration naming UTF-16.
std::string wideResponse(const std::string& children) {
    // The body is still in single bytes here; only its declaration is about to claim UTF-16.
    // Callers must pass it through utf16() to make the bytes agree with the declaration.
    std::string body = response(children);
    // Has to match the declaration of response() exactly, quotes included.
    const std::string utf8 = "encoding=\"UTF-8\"";
    // The search must succeed: std::string::find would otherwise give npos, and replace with that
    // position throws std::out_of_range. The replacement is one character longer, so the
    // declaration grows from 38 to 39 characters and the fixed cut of 38 used in rows() does not
    // apply to this text.
    return body.replace(body.find(utf8), utf8.size(), "encoding=\"UTF-16\"");
}

// Each body is composed as ASCII, widened by utf16() and, for two of them, patched at the byte
// level. The entries combine byte order, presence of a mark and the declared encoding. A
// declaration of UTF-16 or none at all is accepted, while one of UTF-8 is refused, and the message
// names the byte order that was found in the bytes.
std::vector<Row> wideRows() {
    // Common source of the entries that should be read, so they differ only in byte order, mark
    // and declaration and all expect the same value.
    const std::string body = wideResponse("<return>wide</return>");
    // Drops the first line, which is the XML declaration, leaving the encoding to be told from the
    // bytes alone. This depends on the newline after the declaration: with none in the text, npos
    // + 1 wraps to 0 and the whole body, declaration included, would be kept.
    const std::string noDecl = body.substr(body.find('\n') + 1);
    // Keeps the UTF-8 declaration of response() on purpose, so that widening it contradicts the
    // bytes. It is used little-endian with a mark, big-endian with a mark and little-endian
    // without one, since each gives its own message.
    const std::string utf8Declared = response("<return>wide</return>");
    // The "#" is a placeholder of one ASCII character, because utf16() cannot produce the euro
    // sign itself. The first "#" in the whole message is the one replaced, so the envelope around
    // it must not contain another.
    std::string euro = utf16(wideResponse("<return>#</return>"), false, true);
    // The '#' becomes U+20AC in UTF-16LE.
    const auto at = euro.find(std::string("#\0", 2));
    // Low byte first: U+20AC is stored as AC 20. Two bytes replace two bytes, so the alignment of
    // what follows is kept. The explicit lengths matter in the search, where the literal contains
    // a zero byte that would otherwise end the string after "#". The value is expected back in
    // UTF-8, as E2 82 AC.
    euro.replace(at, 2, std::string("\xAC\x20", 2));
    // A minimal document is enough here, since decoding fails before any envelope is looked for.
    // Its only "x" is the text of the element, so the search below cannot hit a tag.
    std::string loneSurrogate = utf16("<a>x</a>", false, true);
    // The bytes 00 D8 are U+D800 in little-endian order, a high surrogate that needs a low one
    // after it. The next unit is the "<" of the end tag, so the sequence is invalid. The length
    // argument is essential because the literal begins with a zero byte and would otherwise be an
    // empty string. The expected excerpt, the start tag alone, stops just before the bad unit.
    loneSurrogate.replace(loneSurrogate.find(std::string("x\0", 2)), 2, std::string("\x00\xD8", 2));
    // The expected excerpts are in UTF-8 like every other expectation, so an error in a UTF-16
    // body must quote the decoded line and not its raw bytes.
    return {
        {"UTF16LEWithBOM", "text", utf16(body, false, true), "R=\"wide\""},
        {"UTF16BEWithBOM", "text", utf16(body, true, true), "R=\"wide\""},
        {"UTF16LEWithoutBOM", "text", utf16(noDecl, false, false), "R=\"wide\""},
        {"UTF16LEWithoutBOMDeclared", "text", utf16(body, false, false), "R=\"wide\""},
        {"UTF16BOMWithUTF8Declared", "text", utf16(utf8Declared, false, true),
         "EDOMParseError: Character encoding \"UTF-8\" declared after a UTF-16LE byte order mark\nLine: 1\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"UTF16BEBOMWithUTF8Declared", "text", utf16(utf8Declared, true, true),
         "EDOMParseError: Character encoding \"UTF-8\" declared after a UTF-16BE byte order mark\nLine: 1\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"UTF16WithoutBOMUTF8Declared", "text", utf16(utf8Declared, false, false),
         "EDOMParseError: Character encoding \"UTF-8\" declared in UTF-16LE bytes\nLine: 1\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"UTF16NonASCII", "text", euro, "R=\"\xE2\x82\xAC\""},
        {"UTF16LoneSurrogate", "text", loneSurrogate,
         "EDOMParseError: Invalid byte sequence for the character encoding \"UTF-16LE\"\nLine: 1\n<a>"},
    };
}

// Holds no state of its own and exists to tie the Row parameter to the test, so that both tables
// can be instantiated on the same test body.
class ResponseReaderTable : public ::testing::TestWithParam<Row> {};

// Runs once per entry as a test of its own, so one failing entry does not stop the others and each
// can be selected by name.
TEST_P(ResponseReaderTable, ReadsAsExpected) {
    // A new environment for each entry keeps the outcome independent of the entries run before it.
    const ReaderEnv env;
    // Compares the complete text, so an extra output parameter, an unexpected header or a changed
    // word in a message fails just as a wrong value does. An expectation of "" is meaningful too:
    // it says that a void operation ended without an error and filled nothing.
    EXPECT_EQ(env.outcome(GetParam().op, GetParam().body), GetParam().expect);
}

// The lambda turns the entry's name into the suffix of the test name, giving for example
// Rows/ResponseReaderTable.ReadsAsExpected/EmptyBody. Without it GoogleTest would number the
// entries, and inserting one would rename those after it.
INSTANTIATE_TEST_SUITE_P(Rows, ResponseReaderTable, ::testing::ValuesIn(rows()),
                         [](const auto& row) { return std::string(row.param.name); });
// A second instantiation with its own prefix, so the UTF-16 entries can be filtered as a group and
// their names need to be unique only among themselves.
INSTANTIATE_TEST_SUITE_P(Wide, ResponseReaderTable, ::testing::ValuesIn(wideRows()),
                         [](const auto& row) { return std::string(row.param.name); });

// Whole responses as servers write them: every field of every record, in
// multi-reference form with indentation, and in place in Latin-1.
TEST(ResponseReaderFiles, PagedResultsReadCompletely) {
    // Gives every printed field a value other than its default, because a default is left out of
    // the text and a field that was not read could then go unnoticed. The -1 in cebucocode covers
    // a negative integer, and wijkcode is quoted because it is text although it consists of
    // digits. Both files are expected to contain this record.
    const std::string row1 =
        "PCReeks{reeksid=481516,huisnr_van=1,huisnr_tm=23,wijkcode=\"3572\",lettercombinatie=\"CK\","
        "reeksindicatie=\"1\",straatid=90210,straatnaam=\"Burgemeester Reigerstraat\",straatnaam_nen=\"Burg "
        "Reigerstr\",straatnaam_ptt=\"BURGEMEESTER REIGERSTR\",straatnaam_extract=\"Reigerstraat\",plaatsid=3295,"
        "plaatsnaam=\"Utrecht\",plaatsnaam_ptt=\"UTRECHT\",plaatsnaam_extract=\"Utrecht\",gemeenteid=344,"
        "gemeentenaam=\"Utrecht\",gemeentecode=344,cebucocode=-1,provinciecode=\"UT\",provincienaam=\"Utrecht\"}";
    // Covers what the first record does not: apostrophes, accented letters and the largest 32-bit
    // integer, 2147483647, one below the value the table expects to be rejected. The accents are
    // UTF-8 here for both files, so the Latin-1 file passes only if its single byte E9 is
    // converted to C3 A9. When editing, note that a hex escape runs on over following hex digits;
    // here the "l" after A9 ends it.
    const std::string row2 =
        "PCReeks{reeksid=481517,huisnr_van=2,huisnr_tm=40,wijkcode=\"3572\",lettercombinatie=\"CL\","
        "reeksindicatie=\"0\",straatid=90211,straatnaam=\"Caf\xC3\xA9laan\",straatnaam_nen=\"Caf\xC3\xA9ln\","
        "straatnaam_ptt=\"CAFELAAN\",straatnaam_extract=\"Caf\xC3\xA9laan\",plaatsid=3295,plaatsnaam=\"'s-"
        "Hertogenbosch\","
        "plaatsnaam_ptt=\"'S-HERTOGENBOSCH\",plaatsnaam_extract=\"Hertogenbosch\",gemeenteid=796,"
        "gemeentenaam=\"'s-Hertogenbosch\",gemeentecode=796,cebucocode=2147483647,provinciecode=\"NB\","
        "provincienaam=\"Noord-Brabant\"}";
    // Common to both files. The numresults of 2 does not match the three positions of the first
    // file's array, one of which is null: the reader reports these numbers as sent and does not
    // check them against the array.
    const std::string paging = "paging=ResultInfo{curpage=1,perpage=25,numpages=1,numresults=2,maxresults=250}";
    // The two expectations differ in what surrounds the shared records. The first has search
    // parts, with a blank reeksindicatie that must be kept as " ", and a null between its two
    // records. The second has no extra part at all, so that field keeps its default and is not
    // printed.
    const struct {
        // Name within the responses directory; it also labels failures in the loop below.
        const char* file;
        std::string expect;
    } cases[] = {
        {"reeks-search-multiref.xml",
         "R=PCReeksSearchPartsPagedResult{extra=SearchParts{huisnr=7,toevoeging=\"bis\",straat=\"Reigerstraat\","
         "plaats=\"Utrecht\",gemeente=\"Utrecht\",provincie=\"Utrecht\",reeksindicatie=\" \"}," +
             paging + ",results=[" + row1 + ",null," + row2 + "]}"},
        {"reeks-search-in-place-latin1.xml",
         "R=PCReeksSearchPartsPagedResult{" + paging + ",results=[" + row1 + "," + row2 + "]}"},
    };
    // One environment serves both files, so the second read also runs on a reader that has already
    // been used.
    const ReaderEnv env;
    for (const auto& c : cases) {
        // Adds the file name to any failure reported inside this pass of the loop, which the
        // shared line numbers alone would not reveal.
        SCOPED_TRACE(c.file);
        // The macro's value is made into a std::string first so that the following parts, the last
        // of them a character pointer, can be joined with +.
        const std::string body = readFile(std::string(VINDRAL_SOURCE_DIR) + "/tests/data/responses/" + c.file);
        // An empty body is a case the reader answers with an "Invalid SOAP Response" error, so
        // without this check a file that could not be read would look like a reader failure.
        // ASSERT leaves the whole test, so later files are then not tried.
        ASSERT_FALSE(body.empty());
        // Unlike the assertion before it, a mismatch here is recorded and the loop goes on to the
        // next file.
        EXPECT_EQ(env.outcome("paged", body), c.expect);
    }
}

// The reader adds to the inbound list and takes nothing away; a header read
// from a response belongs to the list (ASan checks that it is freed once).
TEST(ResponseReaderHeaders, AppendsToInboundList) {
    const ReaderEnv env;
    // Needed by the call to receive the result, but not examined: this test looks only at the
    // headers.
    CallValues v;
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    // Stands for a header that was in the list before the read. Starting from an empty list would
    // not tell appending from replacing.
    inbound.push_back(std::make_unique<HeaderAuthenticate>());
    // Uses read() and not outcome(), since the test must supply its own list and inspect it
    // afterwards. Two headers of the same name are sent, so keeping just one per name would also
    // be caught.
    env.read("text",
             envelope("<r><return>x</return></r>",
                      "<ns1:HeaderAuthenticate><reactid>a</reactid></ns1:HeaderAuthenticate>"
                      "<ns1:HeaderAuthenticate><reactid>b</reactid></ns1:HeaderAuthenticate>"),
             v, inbound);
    // One header from before plus two from the response. ASSERT is needed because the next lines
    // index elements 1 and 2, which would be out of range in a shorter list.
    ASSERT_EQ(inbound.size(), 3u);
    // The cast is unchecked and relies on the reader having created the registered class for this
    // header name. Index 1 is the first header of the message because index 0 is still the one put
    // there beforehand.
    EXPECT_EQ(static_cast<HeaderAuthenticate&>(*inbound[1]).reactid, "a");
    // Together with the previous check this fixes the order: headers are appended in the order in
    // which they stand in the message.
    EXPECT_EQ(static_cast<HeaderAuthenticate&>(*inbound[2]).reactid, "b");
}

// The same response read twice gives equal values: nothing of one read is
// kept by the reader for the next.
TEST(ResponseReaderRecords, ResultBelongsToTheCaller) {
    // The same environment is used for both reads, as anything kept between calls could only show
    // up that way.
    const ReaderEnv env;
    // The record is reached by reference and stands beside the response element. That is the form
    // in which several uses can point to one element, so it is the one where handing out a shared
    // record would be most likely.
    const std::string body = response("<return href=\"#r\"/>", reeks("ns1:PCReeks", 4, "Markt", " id=\"r\""));
    // Both stay alive until the end of the test, so their records exist at the same time and their
    // addresses can be compared.
    CallValues first, second;
    // Shared by both reads; the body has no header entries, so nothing is added to it.
    std::vector<std::unique_ptr<TSOAPHeader>> inbound;
    env.read("reeks", body, first, inbound);
    env.read("reeks", body, second, inbound);
    // Checks both records before they are dereferenced. A reference that was not resolved would
    // leave a null result without an error, as the table shows for an href to nothing.
    ASSERT_TRUE(first.reeks && second.reeks);
    // Since the first record is still held, equal addresses could only mean that both results are
    // the same object, and a change made by one caller would then be seen by the other.
    EXPECT_NE(first.reeks.get(), second.reeks.get());
    // Looks at the first result after the second read, so it also shows that reading again left
    // the earlier record intact.
    EXPECT_EQ(first.reeks->straatnaam, "Markt");
    // Checks a different field on the second result, so between them the two checks cover both the
    // text and the integer that reeks() writes.
    EXPECT_EQ(second.reeks->reeksid, 4);
}

}  // namespace
