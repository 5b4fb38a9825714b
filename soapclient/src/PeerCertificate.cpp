/*
 * Records which certificate a server showed during a TLS handshake, and the first verification
 * error, without linking against OpenSSL. watchPeerCertificate hangs onContext on a curl handle.
 * For a new TLS context, onContext stores a weak reference to the caller's record in that context
 * and installs onVerify as its verify callback. During the handshake onVerify finds its way back
 * from OpenSSL's store to that record and has readLeaf fill in the facts. The OpenSSL calls go
 * through one shared table of function pointers, and without that table no hook is installed.
 */
#include "PeerCertificate.h"

#include "CurlLibrary.h"
#include "soapclient/DynamicLibrary.h"
#include "soapclient/UTF8Text.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace vindral {

namespace {

// OpenSSL's functions that the watch calls, from the libraries libcurl has
// already loaded (opening them again maps nothing new).
struct OpenSSLAPI {
    // decltype takes each pointer's exact type from OpenSSL's own headers. The functions are named
    // only in unevaluated operands, so no link dependency arises.
    decltype(&SSL_CTX_set_verify) ctxSetVerify = nullptr;
    decltype(&SSL_CTX_get_verify_callback) ctxGetVerifyCallback = nullptr;
    decltype(&SSL_CTX_get_verify_mode) ctxGetVerifyMode = nullptr;
    decltype(&SSL_CTX_set_ex_data) ctxSetExData = nullptr;
    decltype(&SSL_CTX_get_ex_data) ctxGetExData = nullptr;
    decltype(&SSL_get_SSL_CTX) getSSLCTX = nullptr;
    decltype(&SSL_get_ex_data_X509_STORE_CTX_idx) storeIndex = nullptr;
    decltype(&CRYPTO_get_ex_new_index) newExIndex = nullptr;
    decltype(&X509_STORE_CTX_get_ex_data) storeGetExData = nullptr;
    decltype(&X509_STORE_CTX_get0_cert) storeLeaf = nullptr;
    decltype(&X509_STORE_CTX_get_error) storeError = nullptr;
    decltype(&X509_verify_cert_error_string) errorString = nullptr;
    decltype(&X509_get_subject_name) subjectName = nullptr;
    decltype(&X509_get_issuer_name) issuerName = nullptr;
    decltype(&X509_NAME_print_ex) namePrint = nullptr;
    decltype(&BIO_new) bioNew = nullptr;
    decltype(&BIO_s_mem) bioMemory = nullptr;
    decltype(&BIO_ctrl) bioCtrl = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&X509_digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&X509_get0_notBefore) notBefore = nullptr;
    decltype(&X509_get0_notAfter) notAfter = nullptr;
    decltype(&ASN1_TIME_to_tm) timeToTm = nullptr;
    decltype(&X509_get_ext_d2i) extension = nullptr;
    decltype(&OPENSSL_sk_num) stackSize = nullptr;
    decltype(&OPENSSL_sk_value) stackValue = nullptr;
    decltype(&GENERAL_NAMES_free) namesFree = nullptr;
    decltype(&ASN1_STRING_get0_data) stringData = nullptr;
    decltype(&ASN1_STRING_length) stringLength = nullptr;
    // One number serves all contexts: OpenSSL hands it out once, and each SSL_CTX keeps its own
    // value under it.
    int index = -1;  // our slot in each SSL_CTX
};

// OpenSSL runs this when an SSL_CTX is freed, so the weak reference lives exactly as long as its
// context. A context that never got one passes null, which delete ignores.
void freeSlot(void*, void* slot, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::weak_ptr<PeerCertificate>*>(slot);
}

// Loaded once; null when libcurl is not on OpenSSL 3 or a function is missing.
const OpenSSLAPI* openssl() {
    static const LoadedOnce<OpenSSLAPI> loaded([] {
        OpenSSLAPI a;
        LibraryLoader ssl("libssl.so.3");
        LibraryLoader crypto("libcrypto.so.3");
        ssl.bind(a.ctxSetVerify, "SSL_CTX_set_verify");
        ssl.bind(a.ctxGetVerifyCallback, "SSL_CTX_get_verify_callback");
        ssl.bind(a.ctxGetVerifyMode, "SSL_CTX_get_verify_mode");
        ssl.bind(a.ctxSetExData, "SSL_CTX_set_ex_data");
        ssl.bind(a.ctxGetExData, "SSL_CTX_get_ex_data");
        ssl.bind(a.getSSLCTX, "SSL_get_SSL_CTX");
        ssl.bind(a.storeIndex, "SSL_get_ex_data_X509_STORE_CTX_idx");
        crypto.bind(a.newExIndex, "CRYPTO_get_ex_new_index");
        crypto.bind(a.storeGetExData, "X509_STORE_CTX_get_ex_data");
        crypto.bind(a.storeLeaf, "X509_STORE_CTX_get0_cert");
        crypto.bind(a.storeError, "X509_STORE_CTX_get_error");
        crypto.bind(a.errorString, "X509_verify_cert_error_string");
        crypto.bind(a.subjectName, "X509_get_subject_name");
        crypto.bind(a.issuerName, "X509_get_issuer_name");
        crypto.bind(a.namePrint, "X509_NAME_print_ex");
        crypto.bind(a.bioNew, "BIO_new");
        crypto.bind(a.bioMemory, "BIO_s_mem");
        crypto.bind(a.bioCtrl, "BIO_ctrl");
        crypto.bind(a.bioFree, "BIO_free");
        crypto.bind(a.digest, "X509_digest");
        crypto.bind(a.sha256, "EVP_sha256");
        crypto.bind(a.notBefore, "X509_get0_notBefore");
        crypto.bind(a.notAfter, "X509_get0_notAfter");
        crypto.bind(a.timeToTm, "ASN1_TIME_to_tm");
        crypto.bind(a.extension, "X509_get_ext_d2i");
        crypto.bind(a.stackSize, "OPENSSL_sk_num");
        crypto.bind(a.stackValue, "OPENSSL_sk_value");
        crypto.bind(a.namesFree, "GENERAL_NAMES_free");
        crypto.bind(a.stringData, "ASN1_STRING_get0_data");
        crypto.bind(a.stringLength, "ASN1_STRING_length");
        // Registering freeSlot here is what releases the references onContext stores. A negative
        // index means no slot was granted, and onVerify could then not find its record, so that
        // counts as a missing library.
        a.index = a.newExIndex(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, &freeSlot);
        if (a.index < 0) throw MissingLibrary("OpenSSL has no slot for the certificate watch");
        return a;
    });
    return loaded.api();
}

// Certificate texts come from the server: bounded, control characters out.
std::string bounded(std::string text, std::size_t max = 300) {
    // The cast matters where char is signed: bytes from 0x80 up, which make up UTF-8 sequences,
    // would otherwise be negative and be replaced too.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (text.size() > max) {
        // The dots are added after the cut, so the result can exceed max: a cut at 300 bytes gives
        // 303.
        text.resize(utf8Cut(text, max));
        text += "...";
    }
    return text;
}

std::string nameText(const OpenSSLAPI& a, const X509_NAME* name) {
    BIO* bio = a.bioNew(a.bioMemory());
    if (!bio) return {};
    // Clearing ASN1_STRFLGS_ESC_MSB leaves non-ASCII letters as UTF-8 instead of backslash
    // escapes.
    a.namePrint(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // This is the call behind the BIO_get_mem_data macro, spelled out so that it goes through the
    // loaded pointer. data points into the BIO's own buffer, so the text must be copied before
    // bioFree.
    const long size = a.bioCtrl(bio, BIO_CTRL_INFO, 0, &data);
    std::string text = size > 0 && data ? std::string(data, std::size_t(size)) : std::string();
    a.bioFree(bio);
    return bounded(text);
}

std::string timeText(const OpenSSLAPI& a, const ASN1_TIME* time) {
    std::tm tm{};
    // The null check has to come first: ASN1_TIME_to_tm takes a null time to mean the current
    // time, which would pass for a date in the certificate.
    if (!time || a.timeToTm(time, &tm) != 1) return {};
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

void readLeaf(const OpenSSLAPI& a, X509* cert, CertificateFacts& facts) {
    facts.subject = nameText(a, a.subjectName(cert));
    facts.issuer = nameText(a, a.issuerName(cert));
    facts.notBefore = timeText(a, a.notBefore(cert));
    facts.notAfter = timeText(a, a.notAfter(cert));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (a.digest(cert, a.sha256(), md, &length) == 1) {
        static const char kHex[] = "0123456789ABCDEF";
        // Appends to facts.sha256, which must therefore start empty. A byte 0xA7 after the first
        // adds ":A7"; the 32 bytes of SHA-256 give 95 characters.
        for (unsigned int i = 0; i < length; ++i) {
            if (i) facts.sha256 += ':';
            facts.sha256 += kHex[md[i] >> 4];
            facts.sha256 += kHex[md[i] & 15];
        }
    }
    // Returns a newly decoded list that belongs to the caller, hence namesFree at the end; null
    // when the certificate has no such extension or it cannot be decoded.
    auto* names = static_cast<GENERAL_NAMES*>(a.extension(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return;
    const int count = a.stackSize(reinterpret_cast<const OPENSSL_STACK*>(names));
    // The limit counts names recorded, not entries seen, so entries of other kinds do not use it
    // up.
    for (int i = 0; i < count && facts.names.size() < 20; ++i) {
        const auto* name =
            static_cast<const GENERAL_NAME*>(a.stackValue(reinterpret_cast<const OPENSSL_STACK*>(names), i));
        if (!name) continue;
        if (name->type == GEN_DNS) {
            // The length is passed explicitly because the data may contain a NUL byte, which
            // bounded then turns into a question mark.
            const auto* data = reinterpret_cast<const char*>(a.stringData(name->d.dNSName));
            facts.names.push_back(bounded(std::string(data, std::size_t(a.stringLength(name->d.dNSName))), 100));
        } else if (name->type == GEN_IPADD) {
            const unsigned char* ip = a.stringData(name->d.iPAddress);
            const int n = a.stringLength(name->d.iPAddress);
            char text[64] = {};
            if (n == 4) {
                std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
            } else if (n == 16) {
                std::string six;
                for (int k = 0; k < 16; k += 2) {
                    char part[8];
                    // Joins two bytes into one group without leading zeros: 0x0d and 0xb8 give
                    // "db8". Runs of zero groups are not shortened, so the loopback address reads
                    // 0:0:0:0:0:0:0:1.
                    std::snprintf(part, sizeof part, "%s%x", k ? ":" : "", unsigned(ip[k] << 8 | ip[k + 1]));
                    six += part;
                }
                std::snprintf(text, sizeof text, "%s", six.c_str());
            }
            // An address of any other length left text empty and is not listed.
            if (text[0]) facts.names.emplace_back(text);
        }
    }
    a.namesFree(names);
}

// Called by OpenSSL for each certificate of the chain; answers what the
// verification itself answered.
int onVerify(int ok, X509_STORE_CTX* store) {
    const OpenSSLAPI* a = openssl();
    if (!a) return ok;
    auto* ssl = static_cast<SSL*>(a->storeGetExData(store, a->storeIndex()));
    SSL_CTX* ctx = ssl ? a->getSSLCTX(ssl) : nullptr;
    auto* slot = ctx ? static_cast<std::weak_ptr<PeerCertificate>*>(a->ctxGetExData(ctx, a->index)) : nullptr;
    // The lock keeps the record alive while it is filled; once its owner has gone, it yields null
    // and nothing is recorded.
    if (const std::shared_ptr<PeerCertificate> peer = slot ? slot->lock() : nullptr) {
        // The callback can run several times in one handshake. storeLeaf gives the server's own
        // certificate whichever one of the chain is being checked, so one reading is enough.
        if (!peer->facts.known())
            if (X509* leaf = a->storeLeaf(store)) readLeaf(*a, leaf, peer->facts);
        // Only the first failure is kept; later ones do not overwrite it.
        if (!ok && peer->verifyError == 0) {
            peer->verifyError = a->storeError(store);
            peer->facts.verifyError = bounded(a->errorString(peer->verifyError));
        }
    }
    return ok;
}

// libcurl's hook on each new TLS connection's context, set up before the
// handshake: our look at the chain goes in beside the verification mode
// libcurl chose.
CURLcode onContext(CURL*, void* context, void* data) {
    const OpenSSLAPI* a = openssl();
    // This hook returns CURLE_OK on every path, because any other code would make libcurl fail the
    // connection merely for want of a diagnosis.
    if (!a) return CURLE_OK;
    auto* ctx = static_cast<SSL_CTX*>(context);
    const auto* peer = static_cast<const std::weak_ptr<PeerCertificate>*>(data);
    // libcurl sets no verify callback of its own; should a later one, it
    // keeps its place: the watch then stays out.
    if (a->ctxGetVerifyCallback(ctx)) return CURLE_OK;
    // The context gets its own copy, since a pooled connection may outlive the handle and the
    // reference that data points to.
    auto* slot = new std::weak_ptr<PeerCertificate>(*peer);
    if (!a->ctxSetExData(ctx, a->index, slot)) {
        // A refused slot was not taken over by OpenSSL, so freeSlot will not see it.
        delete slot;
        return CURLE_OK;
    }
    // SSL_CTX_set_verify sets mode and callback together, so the present mode is read and passed
    // back; a fixed one would override libcurl's choice to verify or not.
    a->ctxSetVerify(ctx, a->ctxGetVerifyMode(ctx), &onVerify);
    return CURLE_OK;
}

}  // namespace

void watchPeerCertificate(CURL* handle, const std::weak_ptr<PeerCertificate>* peer) {
    if (!openssl()) return;
    // A libcurl whose TLS backend lacks this option refuses it, and the data pointer is then not
    // set either.
    if (curl().easySetopt(handle, CURLOPT_SSL_CTX_FUNCTION, &onContext) != CURLE_OK) return;
    // libcurl keeps only the pointer, and onContext reads through it at a later handshake. The
    // cast just fits the hook's void pointer; onContext takes it back as const.
    curl().easySetopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<std::weak_ptr<PeerCertificate>*>(peer));
}

}  // namespace vindral
