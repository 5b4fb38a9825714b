// Every response must be well-formed XML 1.0 with namespaces: one row per
// rule that a broken document may break, with the reason and the line the
// reader reports, and a table of unusual documents that are well-formed and
// must still be read.

#include "ResponseReaderFixture.h"
#include "XMLResponseParser.h"
#include "XMLWellFormed.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

using namespace vindral;

namespace {

using namespace readertest;

// body is well-formed (reason null), or refused for reason.
void expectVerdict(const std::string& body, const char* reason) {
    const XMLCheck check = checkXMLWellFormed(body);
    if (!reason) {
        EXPECT_EQ(check.status, XMLCheck::Status::WellFormed) << check.reason;
    } else {
        EXPECT_EQ(check.status, XMLCheck::Status::NotWellFormed);
        EXPECT_STREQ(check.reason, reason);
    }
}

// One document the reader must refuse. Reason and line together form the start of the expected
// outcome, so the right fault reported on the wrong line also fails the row.
struct Broken {
    // Forms the end of the test's name, as in
    // Rules/NotWellFormed.IsRefusedWithReasonAndLine/UTF8Overlong2. GoogleTest needs it unique
    // within the table and made of letters, digits and underscores only.
    const char* name;
    // A std::string, not a literal pointer, because one row holds a NUL byte and others are put
    // together at run time, the longest with two namespace names of 70004 characters each.
    std::string body;
    const char* reason;
    // Counted from 1. The helpers below start their content on the third line, hence the many 3s;
    // the rows for the XML declaration and for text before the root give 1 or 2.
    int line;
};

// content on the third line of a response, inside the result element.
std::string inResult(const std::string& content) { return response("\n<return>" + content + "</return>"); }
// A start tag's attributes on the third line.
std::string onResult(const std::string& attributes) { return response("\n<return " + attributes + ">x</return>"); }
// Everything in a response after its XML declaration, found by dropping as many characters as the
// standard declaration has, 38. If response() ever writes another declaration, this literal must
// change with it, or declared() will build documents with a damaged start.
const std::string kTail =
    response("<return>x</return>").substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size());
// A response whose XML declaration is decl.
std::string declared(const std::string& decl) { return decl + kTail; }
// Something after the document element, on the third line.
std::string afterRoot(const std::string& trailer) { return response("<return>x</return>") + "\n" + trailer; }

// A new row should hold a single fault: the outcome names one reason, so a second fault earlier in
// the document would hide the one the row is meant to test.
std::vector<Broken> brokenDocuments() {
    // Covers bytes that do not form a legal sequence at all. The overlong rows spell '/' in two,
    // three and four bytes: C0 AF gives 0x2F, which has to be written as one byte. In the row that
    // is cut short, the byte after C3 is the '<' of a tag, which is no continuation byte.
    const char* utf8 = "Invalid UTF-8 sequence";
    // For characters that are encoded correctly but that XML excludes: EF BF BE is legal UTF-8 for
    // U+FFFE, so it gets this reason and not the one above. The rows repeat the fault in text,
    // attributes, comments, processing instructions and CDATA, as each of these is a separate
    // place to miss it.
    const char* notChar = "Character not allowed in XML";
    // The reference is written correctly but names a number XML does not allow. The row with the
    // long run of nines exceeds 64 bits, so a value that wrapped around while being read could
    // land on an allowed character; it must be refused all the same.
    const char* refNotChar = "Character reference to a character not allowed in XML";
    // Here the writing itself is wrong: no digits, a capital X, a letter among decimal digits, or
    // no semicolon.
    const char* badCharRef = "Malformed character reference";
    // For an ampersand that does not start a complete reference, as in "&amp b". A complete one
    // with an unknown name, such as "&nbsp;", has the separate reason "Undefined entity".
    const char* badEntityRef = "Malformed entity reference";
    const char* decl = "Malformed XML declaration";
    // Works in both directions: the prefixes xml and xmlns may not be given another name, and
    // their namespace names may not be given to another prefix or made the default.
    const char* reserved = "Reserved namespace prefix or name rebound";
    // Some literals are split in two, such as "a\x01" "b", because a hex escape takes in every hex
    // digit that follows and would otherwise read the b as part of it. The row with a NUL passes
    // its length, 3, since a string made from the bare pointer would end at the a.
    return {
        // characters
        {"UTF8StrayContinuationByte", inResult("a\x80"), utf8, 3},
        {"UTF8SequenceCutShort", inResult("a\xC3<b/>"), utf8, 3},
        {"UTF8Overlong2", inResult("\xC0\xAF"), utf8, 3},
        {"UTF8Overlong3", inResult("\xE0\x80\xAF"), utf8, 3},
        {"UTF8Overlong4", inResult("\xF0\x80\x80\xAF"), utf8, 3},
        {"UTF8Surrogate", inResult("\xED\xA0\x80"), utf8, 3},
        {"UTF8BeyondUnicode", inResult("\xF4\x90\x80\x80"), utf8, 3},
        {"Latin1ByteInUTF8", inResult("Caf\xE9"), utf8, 3},
        {"ControlCharacterInText",
         inResult("a\x01"
                  "b"),
         notChar, 3},
        {"NULInText", inResult(std::string("a\0b", 3)), notChar, 3},
        {"NonCharacterFFFEInText", inResult("\xEF\xBF\xBE"), notChar, 3},
        {"ControlCharacterInAttribute", onResult("a=\"\x0B\""), notChar, 3},
        {"ControlCharacterInComment", inResult("<!-- \x1F -->"), notChar, 3},
        {"ControlCharacterInPI", inResult("<?pi \x02?>"), notChar, 3},
        {"ControlCharacterInCDATA", inResult("<![CDATA[\x1B]]>"), notChar, 3},
        {"NonCharacterFFFFInAttribute", onResult("a=\"\xEF\xBF\xBF\""), notChar, 3},
        {"CharRefZero", inResult("ab&#0;cd"), refNotChar, 3},
        {"CharRefSurrogate", inResult("&#xD800;"), refNotChar, 3},
        {"CharRefBeyondUnicode", inResult("&#x110000;"), refNotChar, 3},
        {"CharRefHuge", inResult("&#99999999999999999999999;"), refNotChar, 3},
        {"CharRefControl", inResult("&#x1F;"), refNotChar, 3},
        {"CharRefFFFE", onResult("a=\"&#xFFFE;\""), refNotChar, 3},
        {"CharRefWithoutDigits", inResult("&#;"), badCharRef, 3},
        {"CharRefCapitalX", inResult("&#X41;"), badCharRef, 3},
        {"CharRefBadDigit", inResult("&#12a;"), badCharRef, 3},
        {"CharRefWithoutSemicolon", inResult("&#65 "), badCharRef, 3},
        // references
        {"UndefinedEntity", inResult("a&nbsp;b"), "Undefined entity", 3},
        {"UndefinedEntityInAttribute", onResult("a=\"&xxe;\""), "Undefined entity", 3},
        {"BareAmpersand", inResult("a & b"), badEntityRef, 3},
        {"EntityWithoutSemicolon", inResult("&amp b"), badEntityRef, 3},
        {"BareAmpersandInAttribute", onResult("a=\"x&y\""), badEntityRef, 3},
        // markup
        {"LessThanInAttribute", onResult("a=\"1<2\""), "'<' in an attribute value", 3},
        {"CDATAEndInText", inResult("a]]>b"), "']]>' in character data", 3},
        {"DoubleHyphenInComment", inResult("<!-- a -- b -->"), "'--' in a comment", 3},
        {"CommentEndingInHyphen", inResult("<!-- a --->"), "'--' in a comment", 3},
        {"PITargetXMLOtherCase", inResult("<?XmL data?>"), "Processing instruction target 'xml' is reserved", 3},
        {"XMLDeclarationNotFirst", "\n" + declared("<?xml version=\"1.0\"?>"),
         "Processing instruction target 'xml' is reserved", 2},
        {"XMLDeclarationOutOfOrder", declared("<?xml encoding=\"UTF-8\" version=\"1.0\"?>"), decl, 1},
        {"XMLDeclarationMisspelt", declared("<?xml versoin=\"1.0\"?>"), decl, 1},
        {"XMLDeclarationBadVersion", declared("<?xml version=\"2.0\"?>"), decl, 1},
        {"XMLDeclarationBadStandalone", declared("<?xml version=\"1.0\" standalone=\"maybe\"?>"), decl, 1},
        {"XMLDeclarationWithoutVersion", declared("<?xml standalone=\"yes\"?>"), decl, 1},
        {"XMLDeclarationUnknownPseudoAttribute", declared("<?xml version=\"1.0\" charset=\"UTF-8\"?>"), decl, 1},
        {"ElementNameStartsWithDigit", inResult("<1a/>"), "Error parsing start element tag", 3},
        {"ElementNameStartsWithMiddleDot",
         inResult("<\xC2\xB7"
                  "a/>"),
         "Name not allowed in XML", 3},
        {"AttributeNameStartsWithHyphen", onResult("-a=\"1\""), "Error parsing attribute", 3},
        {"NoSpaceBetweenAttributes", onResult("a=\"1\"b=\"2\""), "White space required between attributes", 3},
        {"DuplicateAttribute", onResult("a=\"1\" a=\"2\""), "Duplicate attribute", 3},
        {"EndTagMismatch", inResult("<a></b>"), "Start-end tags mismatch", 3},
        // names are compared and scanned sixteen bytes at a time: faults at the edges
        {"EndTagMismatchInLastOfSixteen", inResult("<abcdefghijklmnop></abcdefghijklmnoq>"), "Start-end tags mismatch",
         3},
        {"EndTagMismatchPastSixteen", inResult("<abcdefghijklmnopq></abcdefghijklmnopr>"), "Start-end tags mismatch",
         3},
        {"EndTagLongerBySixteenth", inResult("<abcdefghijklmno></abcdefghijklmnop>"), "Start-end tags mismatch", 3},
        {"SecondColonAtSixteenth", inResult("<q:bcdefghijklmn:pq xmlns:q=\"u\"/>"), "Name not allowed with namespaces",
         3},
        {"UndeclaredPrefixPastSixteen", inResult("<abcdefghijklmnopq:r/>"), "Undeclared namespace prefix", 3},
        {"BadByteEndsLongName", inResult("<abcdefghijklmnopqrs\x01/>"), "Error parsing start element tag", 3},
        {"TextAfterRoot", afterRoot("trailing text"), "Text outside the document element", 3},
        {"ReferenceAfterRoot", afterRoot("&amp;"), "Text outside the document element", 3},
        {"CDATAAfterRoot", afterRoot("<![CDATA[x]]>"), "Text outside the document element", 3},
        {"ElementAfterRoot", afterRoot("<again/>"), "More than one document element", 3},
        {"TextBeforeRoot", "x\n" + response("<return>x</return>"), "Text outside the document element", 1},
        // namespaces
        {"UndeclaredElementPrefix", inResult("<q:a/>"), "Undeclared namespace prefix", 3},
        {"UndeclaredAttributePrefix", onResult("q:a=\"1\""), "Undeclared namespace prefix", 3},
        // a prefix just looked up is remembered: one that differs in a byte or in length is not it
        {"UndeclaredPrefixAfterSiblingsPrefix", inResult("<w xmlns:ab=\"u\"><e ab:x=\"1\"/><e ac:x=\"1\"/></w>"),
         "Undeclared namespace prefix", 3},
        {"UndeclaredPrefixAfterSameTagsPrefix", inResult("<w xmlns:ab=\"u\"><e ab:x=\"1\" abc:y=\"1\"/></w>"),
         "Undeclared namespace prefix", 3},
        {"UndeclaredLongPrefixAfterOneOfEightBytes",
         inResult("<w xmlns:abcdefgh=\"u\"><e abcdefgh:x=\"1\"/><e abcdefgi:x=\"1\"/></w>"),
         "Undeclared namespace prefix", 3},
        {"SameExpandedAttributeName", onResult("xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\""),
         "Duplicate attribute after namespace resolution", 3},
        // namespace names compare by their decoded text, however long, with
        // 16 attributes or fewer and with more
        {"SameExpandedNameByReference", onResult("xmlns:p=\"urn:x\" xmlns:q=\"urn:&#120;\" p:a=\"1\" q:a=\"2\""),
         "Duplicate attribute after namespace resolution", 3},
        {"SameLongExpandedName",
         onResult("xmlns:p=\"urn:" + std::string(70000, 'u') + "\" xmlns:q=\"urn:" + std::string(70000, 'u') +
                  "\" p:a=\"1\" q:a=\"2\""),
         "Duplicate attribute after namespace resolution", 3},
        {"SameExpandedNameAmongMany", onResult([] {
             // Binds p and q to the same name of 5004 characters, so that q:a7 below clashes with
             // p:a7 only once the prefixes are resolved.
             std::string a =
                 "xmlns:p=\"urn:" + std::string(5000, 'u') + "\" xmlns:q=\"urn:" + std::string(5000, 'u') + "\"";
             // Adds p:a0 to p:a19. With the two declarations and the final q:a7 the tag has 23
             // attributes, which puts it above the 16 mentioned earlier.
             for (int i = 0; i < 20; ++i) a += " p:a" + std::to_string(i) + "=\"\"";
             // Repeats a name from the middle of the run, so comparing with only the first or the
             // last attribute would not find it.
             return a + " q:a7=\"\"";
         }()),
         "Duplicate attribute after namespace resolution", 3},
        {"SameWrittenNameAmongMany", onResult([] {
             std::string a;
             // Adds a0 to a19. The a13 that follows repeats a name as written, so the plain
             // "Duplicate attribute" is due, without the mention of namespace resolution.
             for (int i = 0; i < 20; ++i) a += " a" + std::to_string(i) + "=\"\"";
             return a + " a13=\"\"";
         }()),
         "Duplicate attribute", 3},
        {"RebindingXML", onResult("xmlns:xml=\"urn:x\""), reserved, 3},
        {"BindingXMLNamespaceToOtherPrefix", onResult("xmlns:x=\"http://www.w3.org/XML/1998/namespace\""), reserved, 3},
        {"DeclaringXMLNS", onResult("xmlns:xmlns=\"urn:x\""), reserved, 3},
        {"DefaultNamespaceIsXMLNSNamespace", onResult("xmlns=\"http://www.w3.org/2000/xmlns/\""), reserved, 3},
        {"EmptyPrefixBinding", onResult("xmlns:p=\"\""), "Namespace prefix bound to an empty name", 3},
        {"ElementPrefixXMLNS", inResult("<xmlns:a/>"), "Element name with the prefix xmlns", 3},
        {"TwoColonsInName", inResult("<t:a:b/>"), "Name not allowed with namespaces", 3},
        {"NameStartsWithColon", onResult(":a=\"1\""), "Name not allowed with namespaces", 3},
        {"PITargetWithColon", inResult("<?a:b x?>"), "Colon in a processing instruction target", 3},
        // unterminated constructs
        {"CommentNeverClosed", inResult("<!-- open"), "Error parsing comment", 3},
        {"CDATANeverClosed", inResult("<![CDATA[ open"), "Error parsing CDATA section", 3},
    };
}

class NotWellFormed : public ::testing::TestWithParam<Broken> {};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks it up by this name
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

// Compares only the start of the outcome. The excerpt of the offending line that follows is left
// to the test below, so the rows need not spell it out.
TEST_P(NotWellFormed, IsRefusedWithReasonAndLine) {
    const ReaderEnv env;
    const std::string outcome = env.outcome("text", GetParam().body);
    // For the row DuplicateAttribute this gives "EDOMParseError: Duplicate attribute", then "Line:
    // 3". The line break right after the reason matters: without it, "Duplicate attribute after
    // namespace resolution" would pass for the shorter reason too.
    const std::string expect =
        std::string("EDOMParseError: ") + GetParam().reason + "\nLine: " + std::to_string(GetParam().line) + "\n";
    // substr shortens its range when the outcome is shorter than expected, so a short outcome
    // fails the comparison and does not throw. The failure message is cut to 300 characters
    // because some documents are very long.
    EXPECT_EQ(outcome.substr(0, expect.size()), expect) << outcome.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(Rules, NotWellFormed, ::testing::ValuesIn(brokenDocuments()),
                         [](const auto& row) { return std::string(row.param.name); });

// The excerpt is the start of the offending line even when the fault is deep
// inside a long line.
TEST(NotWellFormedExcerpt, IsTheFaultsLine) {
    const ReaderEnv env;
    EXPECT_EQ(
        env.outcome("text", "<a>\n<b>" + std::string(60, 'x') + "&#0;</b></a>"),
        "EDOMParseError: Character reference to a character not allowed in XML\nLine: 2\n<b>" + std::string(37, 'x'));
}

// One document the reader must accept, with the full outcome it has to produce. Comparing the
// value and not just the acceptance shows that the unusual construct was also read correctly.
struct Tricky {
    const char* name;
    // Handed to outcome() as its first argument; "text" in every row so far.
    const char* op;
    std::string body;
    // Compared as a whole, including the R= and the quotes around the value.
    std::string expect;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks it up by this name
void PrintTo(const Tricky& t, std::ostream* os) { *os << t.name; }

std::vector<Tricky> trickyDocuments() {
    // The substr(38) and substr(39) calls remove the standard declaration, 38 characters long, so
    // that the row can put its own in front; 39 takes one character more. In the row with brackets
    // inside CDATA, the section ends at the last "]]>", which leaves one bracket in the value:
    // "c]]]>" yields "c]". The lone "A" literal keeps the hex escape before it from taking in the
    // A.
    return {
        // namespace names that differ only at their end are different
        {"LongNamespaceNamesDifferingAtTheirEnd", "text",
         response("<return xmlns:p=\"urn:" + std::string(70000, 'u') + "1\" xmlns:q=\"urn:" + std::string(70000, 'u') +
                  "2\" p:a=\"1\" q:a=\"2\">v</return>"),
         "R=\"v\""},
        {"ManyAttributesOverNamespacesDifferingAtTheirEnd", "text", response([] {
             // The two names differ only in their last character, so a comparison that stops early
             // would take p:a0 and q:a0 for duplicates.
             std::string a = "<return xmlns:p=\"urn:x1\" xmlns:q=\"urn:x2\"";
             // Each round adds a pair with the same local name, 40 attributes in all besides the
             // two declarations. It is the accepted counterpart of SameExpandedNameAmongMany.
             for (int i = 0; i < 20; ++i) a += " p:a" + std::to_string(i) + "=\"\" q:a" + std::to_string(i) + "=\"\"";
             return a + ">v</return>";
         }()),
         "R=\"v\""},
        // an unbound default namespace is no namespace name an attribute has
        {"DefaultNamespaceUnboundBesidePrefixedAttributes", "text",
         response("<return xmlns=\"\" xmlns:p=\"urn:x\" p:a=\"1\" a=\"2\">v</return>"), "R=\"v\""},
        {"CDATAWithBracketsInside", "text", response("<return><![CDATA[a]]b]>c]]]></return>"), "R=\"a]]b]>c]\""},
        {"CDATAWithMarkupInside", "text", response("<return><![CDATA[<x>&amp;</x>]]></return>"), "R=\"<x>&amp;</x>\""},
        {"BracketsInTextWithoutGreaterThan", "text", response("<return>a]]b] ]>c</return>"), "R=\"a]]b] ]>c\""},
        {"CharRefsAtEdgesOfChar", "text",
         response("<return>&#x9;&#xA;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#65;</return>"),
         "R=\"\t\n \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"
         "A\""},
        {"LongestCharacters", "text", response("<return>\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xC2\x85</return>"),
         "R=\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xC2\x85\""},
        {"AttributeValuesWithGreaterThanTabsAndQuotes", "text",
         response("<return a=\"x>y\" b=\"\tt\tab\" c='\"' d=\"'\" e=\"]]>\">v</return>"), "R=\"v\""},
        {"CommentsAndPIsAroundRoot", "text",
         "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n<!-- before -->\n<?app before?>\n" +
             response("<return>v</return>").substr(39) + "\n<!-- after -->\n<?app after?>\n<?empty?>\n",
         "R=\"v\""},
        {"CommentsPIsAndEmptyCommentInContent", "text",
         response("<return>a<!---->b<!-- - x -->c<?pi ?>d<?pi?>e</return>"), "R=\"abcde\""},
        {"XMLDeclarationWithSpacesAroundEquals", "text",
         "<?xml version = \"1.0\"   encoding= 'utf-8'?>" + response("<return>v</return>").substr(38), "R=\"v\""},
        {"NonASCIINames", "text",
         response("<\xC3\xAB:r\xC3\xA9sultat xmlns:\xC3\xAB=\"urn:x\" "
                  "\xCE\xA9\xC2\xB7-1=\"a\">v</\xC3\xAB:r\xC3\xA9sultat >"),
         "R=\"v\""},
        {"XMLPrefixWithoutDeclarationAndRedeclared", "text",
         response("<return xml:lang=\"nl\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\">v</return>"), "R=\"v\""},
        {"DefaultNamespaceUndeclared", "text", response("<return xmlns=\"\">v</return>"), "R=\"v\""},
        {"SameLocalNameInTwoNamespaces", "text",
         response("<return xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" p:a=\"1\" q:a=\"2\" a=\"3\">v</return>"), "R=\"v\""},
        {"PrefixRebound", "text", response("<return xmlns:p=\"urn:1\"><p:x xmlns:p=\"urn:2\"/><p:y/>v</return>"),
         "R=\"<p:x xmlns:p=\"urn:2\"/><p:y/>v\""},
        {"PINamedLikeXMLButLonger", "text", response("<return><?xml-stylesheet href=\"a\"?>v</return>"), "R=\"v\""},
        {"EndTagWithSpace", "text", response("<return>v</return \n>"), "R=\"v\""},
        {"HyphenBeforeCommentEnd", "text", response("<return><!-- a - -->v</return>"), "R=\"v\""},
    };
}

class StillWellFormed : public ::testing::TestWithParam<Tricky> {};

TEST_P(StillWellFormed, IsRead) {
    const ReaderEnv env;
    // Needs exact equality, unlike the refusal test: a value with something left over at its end
    // is a failure here.
    EXPECT_EQ(env.outcome(GetParam().op, GetParam().body), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Documents, StillWellFormed, ::testing::ValuesIn(trickyDocuments()),
                         [](const auto& row) { return std::string(row.param.name); });

// The check lets pugixml leave off a rewriting pass when the document holds
// nothing for it to rewrite: each row has exactly one thing that one pass
// must rewrite, somewhere a pass could miss it; the tree must come out as
// with every pass on.
struct Rewrite {
    const char* name;
    std::string body;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks it up by this name
void PrintTo(const Rewrite& r, std::ostream* os) { *os << r.name; }

class ParseOptions : public ::testing::TestWithParam<Rewrite> {};

// Parses body with the given options and writes the tree back as text, so that two trees can be
// compared as strings. body is taken by value because parsing in place overwrites the buffer, and
// the tree keeps pointing into it; as a parameter it outlives doc.
std::string parsedTree(std::string body, unsigned options) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer_inplace(body.data(), body.size(), options, pugi::encoding_utf8));
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so differences come from the tree itself. A
    // skipped rewrite shows up: if "a&amp;b" stayed undecoded in the tree, saving would escape its
    // ampersand again and write "a&amp;amp;b".
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// Parses the same bytes twice, once with the options chosen from the check and once with the full
// set, and expects equal trees. No row states the tree itself, so a fault common to both parses
// would not show here.
TEST_P(ParseOptions, LeaveTheTreeAsEveryPassWould) {
    const std::string& body = GetParam().body;
    const XMLCheck check = checkXMLWellFormed(body);
    // Has to hold before the options are used, since they are derived from what the check noted
    // about the document.
    ASSERT_EQ(check.status, XMLCheck::Status::WellFormed);
    EXPECT_EQ(parsedTree(body, responseParseOptions(check)), parsedTree(body, kResponseParseOptions));
}

// The first row is the control, with nothing to rewrite. Others put the one thing in a single
// place, such as an entity in an attribute but none in the text, so that a pass dropped for the
// wrong reason changes the tree. The last two set it behind longer runs: 40 letters before the
// entity, and 16 bytes of two-byte characters before the carriage return.
INSTANTIATE_TEST_SUITE_P(
    Documents, ParseOptions,
    ::testing::Values(
        Rewrite{"NothingToRewrite", "<r a=\"x y\">t<b>u</b></r>"}, Rewrite{"EntityInText", "<r>a&amp;b</r>"},
        Rewrite{"CharRefInText", "<r>&#65;</r>"}, Rewrite{"EntityInAttributeOnly", "<r a=\"&lt;\">t</r>"},
        Rewrite{"CharRefForNewLineInAttribute", "<r a=\"x&#10;y\"/>"}, Rewrite{"CRLFInText", "<r>a\r\nb</r>"},
        Rewrite{"CRAloneInText", "<r>a\rb</r>"}, Rewrite{"CRInAttribute", "<r a=\"x\ry\"/>"},
        Rewrite{"CRInCDATA", "<r><![CDATA[a\r\nb]]></r>"}, Rewrite{"CROnlyContent", "<r><e>\r\n</e></r>"},
        Rewrite{"CRBetweenElements", "<r>\r\n<e/>\r\n<e/></r>"},
        Rewrite{"CRInsideTags", "<r\r\na=\"1\"\r\n><e\r\n/></r\r\n>"},
        Rewrite{"CRInCommentAndPI", "<r><!--\r\n--><?p \r\n?>t</r>"}, Rewrite{"CRAfterRoot", "<r>t</r>\r\n"},
        Rewrite{"TabInAttribute", "<r a=\"x\ty\"/>"}, Rewrite{"LFInAttribute", "<r a='x\ny'/>"},
        Rewrite{"LongRunsAroundAnEntity", "<r a=\"" + std::string(40, 'v') + "\">" + std::string(40, 't') + "&gt;" +
                                              std::string(40, 't') + "</r>"},
        Rewrite{"NonASCIIThenCR", "<r>\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\r</r>"}),
    [](const auto& row) { return std::string(row.param.name); });

// The reader looks at no element's attributes for a reference or a nil when
// the check saw none in the document: it must see every one, whatever its
// prefix or place, and no name that merely resembles one.
TEST(WellFormedCheck, NotesReferenceAndNilAttributes) {
    // Longer than two blocks of sixteen bytes, so the attributes behind it are reached only after
    // a name that spans several blocks.
    const std::string longName(40, 'n');
    // The two flags follow different rules. href counts only without a prefix, while nil counts
    // with a prefix and NULL without one. In the lookalikes row nil appears as a prefix, in nil:x,
    // and as the prefix being declared, in xmlns:nil; neither may set the flag.
    const struct {
        const char* name;
        std::string body;
        bool href, nil;
    } rows[] = {
        {"none", "<r a=\"1\"><" + longName + " b=\"2\"/></r>", false, false},
        {"lookalikes", "<r hre=\"1\" hrefs=\"1\" nill=\"1\" nul=\"1\" null=\"1\" nil:x=\"1\" xmlns:nil=\"u\"/>", false,
         false},
        {"href on a deep element", "<r><a><" + longName + " x=\"1\" href=\"#i\"/></a></r>", true, false},
        {"prefixed href, not a reference", "<r p:href=\"#i\" xmlns:p=\"u\"/>", false, false},
        {"prefixed nil after other attributes", "<r a=\"1\" xsi:nil=\"true\" xmlns:xsi=\"u\"/>", false, true},
        {"unprefixed NULL", "<r><e NULL=\"1\"/></r>", false, true},
        {"both", "<r><e href=\"#i\"/><f p:nil=\"1\" xmlns:p=\"u\"/></r>", true, true},
    };
    for (const auto& row : rows) {
        // The rows share the same assertion lines, so the name in the trace is what tells which
        // row failed.
        SCOPED_TRACE(row.name);
        const XMLCheck check = checkXMLWellFormed(row.body);
        // A failure here leaves the whole test, so the rows after it are not run; the flags are
        // compared only for a document that passed the check.
        ASSERT_EQ(check.status, XMLCheck::Status::WellFormed);
        EXPECT_EQ(check.hrefAttributes, row.href);
        EXPECT_EQ(check.nilAttributes, row.nil);
    }
}

// The reader takes an element's first text child as its whole text when the
// check saw no mixed content: every way text can sit beside other content
// must be seen (white space beside elements counts too, to be safe).
TEST(WellFormedCheck, NotesMixedContent) {
    // The first row shows what does not count: text in separate sibling elements, a reference
    // within text, and an element holding only a space. Comments, processing instructions and
    // CDATA sections count as other content, since text next to them may not be the element's
    // whole text: in "t<!--c-->u" the first text child is only "t". Indentation makes an otherwise
    // simple document mixed.
    const struct {
        const char* body;
        bool mixed;
    } rows[] = {
        {"<r><a>t</a><b/><c>u&amp;v</c><d> </d></r>", false},
        {"<r><a><b>t</b></a></r>", false},
        {"<r><a>t<b/></a></r>", true},
        {"<r><a><b/>t</a></r>", true},
        {"<r><a><b></b>t</a></r>", true},
        {"<r><a/>t</r>", true},
        {"<r><a>t<!--c-->u</a></r>", true},
        {"<r><a><!--c-->t</a></r>", true},
        {"<r><a><?p x?>t</a></r>", true},
        {"<r><a><![CDATA[t]]></a></r>", true},
        {"<r>\n  <a>t</a>\n</r>", true},
        {"<r>t</r>", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const XMLCheck check = checkXMLWellFormed(row.body);
        ASSERT_EQ(check.status, XMLCheck::Status::WellFormed);
        // A flag missing where true is expected would mean text cut short; one set where false is
        // expected would only give up the shortcut.
        EXPECT_EQ(check.mixedContent, row.mixed);
    }
}

// A document cut short anywhere is refused, at or before the cut, and the
// check reads nothing past its end: each cut is checked in a heap block of
// exactly its size (the sanitizer sees a read past it) and as a view into the
// whole document (a scan that ran on would find the rest and decide
// otherwise). The document ends in each kind of run a scan can be cut in.
TEST(WellFormedCheck, StopsAtTheEndOfACutDocument) {
    const std::string documents[] = {
        "<?xml version=\"1.0\"?><!-- c --><?pi d?><r xmlns:p=\"urn:p\" p:a=\"v&amp;w\" b='x'>"
        "<p:element>text &lt; more<![CDATA[cd]]></p:element><e2/>tail</r>",
        "<r><longer-element-name attribute-name=\"" + std::string(40, 'v') + "\">" + std::string(40, 't') +
            "</longer-element-name><!-- " + std::string(40, 'c') + " --></r>",
    };
    for (const std::string& document : documents) {
        ASSERT_EQ(checkXMLWellFormed(document).status, XMLCheck::Status::WellFormed);
        for (std::size_t size = 0; size < document.size(); ++size) {
            SCOPED_TRACE(document.substr(0, size));
            const XMLCheck inPlace = checkXMLWellFormed(std::string_view(document).substr(0, size));
            const auto block = std::make_unique<char[]>(size);
            std::copy_n(document.data(), size, block.get());
            const XMLCheck alone = checkXMLWellFormed(std::string_view(block.get(), size));
            EXPECT_NE(inPlace.status, XMLCheck::Status::WellFormed);
            EXPECT_LE(inPlace.offset, size);
            EXPECT_EQ(alone.status, inPlace.status);
            EXPECT_EQ(alone.offset, inPlace.offset);
        }
    }
}

// An end tag matches only its own start tag's name, whatever the name's
// length and wherever a byte differs, deep in a document or at its end.
TEST(WellFormedCheck, ComparesEndTagNamesWhole) {
    for (std::size_t length = 1; length <= 20; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        SCOPED_TRACE(name);
        EXPECT_EQ(checkXMLWellFormed("<r><" + name + "></" + name + "><x/></r>").status, XMLCheck::Status::WellFormed);
        EXPECT_EQ(checkXMLWellFormed("<" + name + "></" + name + ">").status, XMLCheck::Status::WellFormed);
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            other[at] = 'Z';
            SCOPED_TRACE(other);
            for (const std::string& document :
                 {"<r><" + name + "></" + other + "><x/></r>", "<" + name + "></" + other + ">"}) {
                const XMLCheck check = checkXMLWellFormed(document);
                EXPECT_EQ(check.status, XMLCheck::Status::NotWellFormed);
                EXPECT_STREQ(check.reason, "Start-end tags mismatch");
            }
        }
    }
}

// The check keeps a message's few bindings, namespace names and open
// elements in short lists and past sixteen moves them to maps and the heap:
// documents must be judged alike on either side, a binding that hides
// another included, and one that goes out of scope.
TEST(WellFormedCheck, JudgesFewAndManyBindingsAlike) {
    for (const int n : {3, 16, 17, 40}) {
        SCOPED_TRACE(n);
        std::string declarations, open, close;
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            declarations += " xmlns:p" + k + "=\"urn:" + k + "\"";
            open += "<e" + k + (i == 0 ? " xmlns:q=\"urn:q\"" : "") + " xmlns:p" + k + "=\"urn:" + k + "\">";
            close = "</e" + k + ">" + close;
        }
        const std::string last = "p" + std::to_string(n - 1);
        const struct {
            std::string body;
            const char* reason;  // null: well-formed
        } rows[] = {
            {"<r" + declarations + "><a xmlns:p1=\"urn:0\"><b p0:x=\"\" p1:y=\"\"/></a><b p0:x=\"\" p1:x=\"\"/></r>",
             nullptr},
            {"<r" + declarations + "><a xmlns:p1=\"urn:0\"><b p0:x=\"\" p1:x=\"\"/></a></r>",
             "Duplicate attribute after namespace resolution"},
            {"<r" + declarations + "><a xmlns:q=\"urn:q\"/><b q:x=\"\"/></r>", "Undeclared namespace prefix"},
            {"<r>" + open + "<x q:a=\"\" " + last + ":a=\"\"/>" + close + "</r>", nullptr},
            {"<r>" + open + close + "<x q:a=\"\"/></r>", "Undeclared namespace prefix"},
            {"<r" + declarations + " xmlns:z=\"urn:" + std::to_string(n - 1) + "\"><b p0:x=\"\" z:x=\"\"/></r>",
             nullptr},
            {"<r" + declarations + " xmlns:z=\"urn:" + std::to_string(n - 1) + "\"><b " + last +
                 ":x=\"\" z:x=\"\"/></r>",
             "Duplicate attribute after namespace resolution"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.body);
            expectVerdict(row.body, row.reason);
        }
    }
}

// An attribute named as the one before it is not read again: whatever
// follows the same bytes must still decide where the name ends and what it
// is, and a repeat within one tag is still a duplicate.
TEST(WellFormedCheck, JudgesRepeatedAttributeNamesAsNew) {
    const struct {
        const char* body;
        const char* reason;  // null: well-formed
    } rows[] = {
        {"<r xmlns:x=\"u\"><a x:t=\"1\"/><b x:t=\"1\" x:tt=\"2\"/><c x:t=\"3\"/></r>", nullptr},
        {"<r><a t=\"1\"/><b t=\"1\" t=\"2\"/></r>", "Duplicate attribute"},
        {"<r xmlns:x=\"u\"><a x:t=\"1\"/><b x:t:u=\"1\"/></r>", "Name not allowed with namespaces"},
        {"<r xmlns:x=\"u\"><a x:t=\"1\"/><b x:t\xC3\xA9=\"1\"/></r>", nullptr},
        {"<r xmlns:x=\"u\"><a x:t=\"1\"/><b x:t\xC3=\"1\"/></r>", "Invalid UTF-8 sequence"},
        {"<r xmlns:x=\"u\"><a x:t=\"1\"/><b x:t\x01=\"1\"/></r>", "Error parsing attribute"},
        {"<r><a xmlns:y=\"v\"/><b xmlns:y=\"w\" y:t=\"\"/></r>", nullptr},
        {"<r><a xmlns:y=\"v\"/><b xmlns:y=\"w\" y:t=\"\"/><c y:t=\"\"/></r>", "Undeclared namespace prefix"},
        {"<r><a href=\"#1\"/><b href=\"#2\"/></r>", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        expectVerdict(row.body, row.reason);
    }
}

}  // namespace
