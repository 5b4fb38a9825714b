/*
 * Compares two XML texts by parsing each with pugixml, printing it back in one fixed layout and
 * comparing the results line by line. xmlEquivalent turns the outcome into a GoogleTest result.
 * Attribute order and namespace prefixes survive the round trip, so texts that differ in them
 * count as different.
 */
#include "support/XMLCompare.h"

#include <pugixml.hpp>

#include <sstream>
#include <vector>

namespace vindral {

namespace {

// The views point into text, which must outlive them. A final newline yields a last empty line:
// "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

}  // namespace

std::string normaliseXML(std::string_view xml) {
    pugi::xml_document doc;
    // No parse_ws_pcdata: white space between elements is formatting, not content.
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    // The raw text follows the error, so two malformed texts are equal only if their bytes match.
    if (!parsed) {
        std::string out = "(not well-formed: ";
        out += parsed.description();
        out += " at offset " + std::to_string(parsed.offset) + ")\n";
        out += xml;
        return out;
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

std::string firstXMLDifference(std::string_view expected, std::string_view actual) {
    const std::string e = normaliseXML(expected);
    const std::string a = normaliseXML(actual);
    if (e == a) return {};
    const auto el = splitLines(e);
    const auto al = splitLines(a);
    // Counts the equal leading lines: if the third line is the first to differ, i stops at 2 and
    // is reported as 3. Since e and a differ, at most one list can have run out here.
    std::size_t i = 0;
    while (i < el.size() && i < al.size() && el[i] == al[i]) ++i;
    const std::string_view none = "(no such line)";
    std::string out = "first difference at normalised line " + std::to_string(i + 1) + ":\n";
    out += "  expected: ";
    out += i < el.size() ? el[i] : none;
    out += "\n  actual:   ";
    out += i < al.size() ? al[i] : none;
    out += "\n";
    return out;
}

::testing::AssertionResult xmlEquivalent(const char* expectedExpr, const char* actualExpr, std::string_view expected,
                                         std::string_view actual) {
    const std::string diff = firstXMLDifference(expected, actual);
    if (diff.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " is not the XML of " << expectedExpr << "\n"
                                         << diff << "actual, normalised:\n"
                                         << normaliseXML(actual);
}

}  // namespace vindral
