#include "soapclient/CAFile.h"

#include "soapclient/FileStamp.h"
#include "soapclient/FileText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vindral {

namespace {

// Base64 of one PEM block, white space skipped; false on any other byte or
// on padding out of place.
bool decodeBase64(std::string_view text, std::string& out) {
    out.clear();
    std::uint32_t bits = 0;
    int count = 0, padding = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            v = 0;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else
            return false;
        if (padding && c != '=') return false;
        bits = (bits << 6) | std::uint32_t(v);
        if (++count == 4) {
            out.push_back(char(bits >> 16));
            out.push_back(char(bits >> 8));
            out.push_back(char(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count != 0 || padding > 2) return false;
    out.resize(out.size() - std::size_t(padding));
    return true;
}

// A DER certificate is one SEQUENCE whose length covers exactly the rest.
bool isDERSequence(std::string_view der) {
    if (der.size() < 2 || std::uint8_t(der[0]) != 0x30) return false;
    std::size_t length = std::uint8_t(der[1]), header = 2;
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7f;
        if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return false;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | std::uint8_t(der[2 + i]);
        header += bytes;
    }
    return der.size() == header + length;
}

// Whether PEM text holds a certificate; a damaged block counts as none, as
// it would fail the first call. Checked here rather than through a TLS
// library so that reading the settings maps none. The first whole one
// answers: a system bundle named here holds over a hundred, decoded at
// every click otherwise.
bool holdsCertificate(std::string_view text) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    std::string der;
    for (std::size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at)) {
        const std::size_t body = at + kBegin.size();
        const std::size_t stop = text.find(kEnd, body);
        if (stop == std::string_view::npos) break;
        if (decodeBase64(text.substr(body, stop - body), der) && isDERSequence(der)) return true;
        at = stop + kEnd.size();
    }
    return false;
}

}  // namespace

std::string caFileProblem(const std::string& path) {
    // The settings are read at every click; the file they name is read again
    // only when it changed.
    static auto* const checked = new KeptByStamp<std::string>;
    return checked->get(path, [](const std::string& named) -> std::string {
        const FileText ca = readFileText(named, std::size_t(64) << 20);
        if (!ca.ok()) {
            if (ca.tooLarge) return "is too large for a certificate file";
            return ca.error ? "cannot be read (" + std::string(std::strerror(ca.error)) + ")" : ca.problem;
        }
        if (!holdsCertificate(ca.text)) return "holds no PEM certificate";
        return {};
    });
}

}  // namespace vindral
