#pragma once
// Large inputs of the shapes that once made the reader's cost grow faster
// than its input: long namespace names used by many prefixed
// attributes. libFuzzer's mutations rarely grow an input past a few kB, so
// these are given to it as seeds (scripts/fuzz.sh), and the corpus replay
// test reads them on every build.

#include <string>
#include <utility>
#include <vector>

namespace vindral::fuzzseeds {

// {file name, document}, each of about 256 KB.
inline std::vector<std::pair<std::string, std::string>> largeSeeds() {
    const std::string head = "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>";
    const std::string tail = "</e:Body></e:Envelope>";
    const std::string longURI = "urn:" + std::string(128 * 1024, 'u');
    auto prefixed = [](const std::string& prefix, int from, int n) {
        std::string out;
        for (int i = from; i < from + n; ++i) out += " " + prefix + ":a" + std::to_string(i) + "=\"\"";
        return out;
    };
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        while (n-- > 0) out += s;
        return out;
    };
    std::string sixteen, uses;
    for (int i = 0; i < 16; ++i) {
        sixteen += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::string(4096, 'u') + std::to_string(i) + "\"";
        uses += " p" + std::to_string(i) + ":a=\"\"";
    }
    return {
        // One element, one long name, 16,000 prefixed attributes.
        {"large-long-uri-one-element.xml",
         head + "<r xmlns:p=\"" + longURI + "\"><return" + prefixed("p", 0, 16000) + ">x</return></r>" + tail},
        // Many elements of 17 prefixed attributes (past the pairwise limit).
        {"large-long-uri-17-attributes.xml", head + "<r xmlns:p=\"" + longURI + "\"><return>" +
                                                 repeat("<i" + prefixed("p", 0, 17) + "/>", 700) + "</return></r>" +
                                                 tail},
        // Sixteen long names that differ only at their end, one local name.
        {"large-uris-differing-at-end.xml",
         head + "<r" + sixteen + "><return>" + repeat("<i" + uses + "/>", 1200) + "</return></r>" + tail},
        // Typed values whose type names lie in a long namespace.
        {"large-long-uri-typed-values.xml",
         head + "<r xmlns:p=\"" + longURI + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><return>" +
             repeat("<item xsi:type=\"p:PCReeks\"><reeksid>1</reeksid></item>", 2500) + "</return></r>" + tail},
    };
}

}  // namespace vindral::fuzzseeds
