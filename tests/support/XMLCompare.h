#pragma once
// Compares XML texts for tests: both are reformatted one element per line and
// the first line that differs is reported, so a failure reads like a diff.
// This ignores formatting only; tests that fix the wire compare the exact
// bytes as well.
//
//   EXPECT_XML_EQ(expectedEnvelope, server.requests().at(0).body);

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vindral {

// xml reformatted: declaration dropped, one element per line, indented, with
// white-space-only text between elements removed. A text that is not
// well-formed comes back unchanged, behind a line naming the parse error.
std::string normaliseXML(std::string_view xml);

// Empty when both normalise to the same text; otherwise names the first
// differing line with both versions of it.
std::string firstXMLDifference(std::string_view expected, std::string_view actual);

// For EXPECT_PRED_FORMAT2.
::testing::AssertionResult xmlEquivalent(const char* expectedExpr, const char* actualExpr, std::string_view expected,
                                         std::string_view actual);

#define EXPECT_XML_EQ(expected, actual) EXPECT_PRED_FORMAT2(xmlEquivalent, expected, actual)
#define ASSERT_XML_EQ(expected, actual) ASSERT_PRED_FORMAT2(xmlEquivalent, expected, actual)

}  // namespace vindral
