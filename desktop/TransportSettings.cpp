/*
 * Takes the CA certificate path from the settings and hands it back only after the file has been
 * read whole and found to hold at least one PEM certificate. The contents are then dropped, as the
 * caller gets just the path. An unset or empty setting passes through as an empty path, with no
 * error.
 */
#include "desktop/TransportSettings.h"

#include "soapclient/Exceptions.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Certificates in PEM text; a damaged block counts as none, as it would fail
// the first call.
int countCertificates(const std::string& text) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(text.data(), int(text.size())), &BIO_free);
    if (!bio) throw std::bad_alloc();
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    // Parse failures leave entries in OpenSSL's per-thread error queue, where a later call could
    // mistake them for its own.
    ERR_clear_error();
    if (!infos) return 0;
    int count = 0;
    // The list can also hold keys and revocation lists, whose x509 is null.
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i)
        if (sk_X509_INFO_value(infos, i)->x509) ++count;
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    return count;
}

}  // namespace

std::string ReadCACertificates(const TSettingsFile& file) {
    std::string path = file.value("CACertificates");
    if (path.empty()) return path;
    // Always throws, so the code after each call may rely on its check having passed.
    const auto refuse = [&](const std::string& problem) {
        throw ESettingsError("Setting CACertificates in " + file.path() + ": the file " + path + " " + problem);
    };
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) refuse(std::string("cannot be read (") + std::strerror(errno) + ")");
    std::string text;
    char buf[65536];
    std::size_t got;
    // Bounded, so that a device named by mistake cannot be read forever.
    while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        text.append(buf, got);
        // The limit is 67,108,864 bytes, which also keeps the size within the int that
        // countCertificates passes on.
        if (text.size() > (std::size_t(64) << 20)) refuse("is too large for a certificate file");
    }
    if (std::ferror(f.get())) refuse(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (countCertificates(text) == 0) refuse("holds no PEM certificate");
    return path;
}
