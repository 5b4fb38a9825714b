#include "ResponseHeaders.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/HTTPTransport.h"
#include "soapclient/UTF8Text.h"

#include <cctype>

namespace vindral {

namespace {

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A realm is shown to the user: cut to a bounded size on a character
// boundary, with control characters made harmless.
std::string boundedRealm(std::string realm) {
    for (char& c : realm)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (realm.size() <= HTTPChallenge::kMaxRealmBytes) return realm;
    realm.resize(utf8Cut(realm, HTTPChallenge::kMaxRealmBytes - 3));
    return realm + "...";
}

// The realm parameter of the first challenge in an authenticate header value
// that has one ("Negotiate, Basic realm=\"x\""); quoted values are skipped
// whole, so a realm= inside another parameter's value does not count.
std::optional<std::string> realmOf(std::string_view v) {
    std::size_t i = 0;
    auto skipSpace = [&](std::size_t& j) {
        while (j < v.size() && (v[j] == ' ' || v[j] == '\t')) ++j;
    };
    while (i < v.size()) {
        const std::size_t start = i;
        while (i < v.size() && isTokenChar(v[i])) ++i;
        const std::string_view name = v.substr(start, i - start);
        std::size_t j = i;
        skipSpace(j);
        if (name.empty() || j >= v.size() || v[j] != '=') {
            if (i == start) ++i;
            continue;
        }
        ++j;
        skipSpace(j);
        std::string value;
        // Bounded while read: a header line may be long.
        auto add = [&](char c) {
            if (value.size() <= HTTPChallenge::kMaxRealmBytes) value += c;
        };
        if (j < v.size() && v[j] == '"') {
            for (++j; j < v.size() && v[j] != '"'; ++j) {
                if (v[j] == '\\' && j + 1 < v.size()) ++j;
                add(v[j]);
            }
            if (j < v.size()) ++j;
        } else {
            while (j < v.size() && isTokenChar(v[j])) add(v[j++]);
        }
        if (iequals(name, "realm")) return boundedRealm(std::move(value));
        i = j;
    }
    return std::nullopt;
}

}  // namespace

void ResponseHeaders::read(std::string_view line) {
    if (line == "\r\n" || line == "\n") {
        complete = true;
    } else if (line.starts_with("HTTP/")) {
        reset();
        const std::size_t codeStart = line.find(' ');
        if (codeStart == std::string_view::npos) return;
        const std::size_t phraseStart = line.find(' ', codeStart + 1);
        if (phraseStart == std::string_view::npos) return;
        std::string_view phrase = line.substr(phraseStart + 1);
        while (!phrase.empty() && (phrase.back() == '\n' || phrase.back() == '\r')) phrase.remove_suffix(1);
        reason.assign(phrase);
    } else if (istartsWith(line, "WWW-Authenticate:") || istartsWith(line, "Proxy-Authenticate:")) {
        std::optional<std::string>& realm = istartsWith(line, "WWW-") ? serverRealm : proxyRealm;
        if (!realm) realm = realmOf(line.substr(line.find(':') + 1));
    }
}

}  // namespace vindral
