/*
 * Builds a small set of certificates with OpenSSL and keeps them as PEM files while the process
 * runs. The constructor does all the work: it makes the directory, then two self-signed CAs, then
 * the leaf certificates, which need a CA's name and key to be signed. Each certificate passes
 * through makeCert and is written out at once, so only paths stay in the object. An OpenSSL or
 * file failure that is checked ends in fail(), whose exception leaves instance().
 */
#include "support/TestPKI.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vindral {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("TestPKI: " + what); }

// P-256 keys: quick to make, and every TLS stack accepts them.
Key makeKey() {
    Key k(EVP_EC_gen("P-256"));
    if (!k) fail("key generation failed");
    return k;
}

// cert needs its public key before this is called, because the "hash" value is computed from that
// key.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1) fail("extension failed");
    // X509_add_ext stores a copy, so ext still has to be freed here.
    X509_EXTENSION_free(ext);
}

// subjectAltName also picks the kind of certificate: makeCert gives a spec with names the server
// extensions and one without the CA extensions.
struct CertSpec {
    const char* commonName;
    const char* subjectAltName;  // nullptr for a CA
    long notBeforeDays;          // relative to now
    long notAfterDays;
};

// Signs with issuerKey under issuer's name; issuer null: self-signed CA.
Cert makeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    // Shared by all calls, so two certificates from one issuer do not get the same serial number.
    static long serial = 1;
    Cert cert(X509_new());
    if (!cert) fail("X509_new failed");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Days become seconds from now: -1 gives -86400, so the certificate is already valid when
    // made, and the pair -30, -1 gives a period that ended a day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfterDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.commonName), -1,
                               -1, 0);
    // Copies the name, so the CN must already be in it when a CA names itself as issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    if (spec.subjectAltName) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, spec.subjectAltName);
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    // Must come last, since the signature covers every field and extension set above.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0) fail("signing failed");
    return cert;
}

void writeCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    // The result is held until the file is closed, so a failed write does not leave it open when
    // fail() throws.
    const bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    if (!ok) fail("cannot write " + path);
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    // No cipher and no passphrase: the key is written unencrypted and loads without a prompt.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    if (!ok) fail("cannot write " + path);
}

}  // namespace

const TestPKI& TestPKI::instance() {
    static const TestPKI pki;
    return pki;
}

TestPKI::TestPKI() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "testpki-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) fail("mkdtemp failed");
    dir_ = buf.data();
    const auto path = [this](const char* name) { return dir_ + "/" + name; };

    const char* const goodNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
    Key caKey = makeKey();
    Cert ca = makeCert({"Test CA", nullptr, -1, 30}, caKey.get(), nullptr, nullptr);
    caFile_ = path("ca.pem");
    writeCert(caFile_, ca.get());

    Key otherCAKey = makeKey();
    Cert otherCA = makeCert({"Untrusted CA", nullptr, -1, 30}, otherCAKey.get(), nullptr, nullptr);
    untrustedCAFile_ = path("untrusted-ca.pem");
    writeCert(untrustedCAFile_, otherCA.get());

    struct Leaf {
        TestCert* out;
        const char* file;
        CertSpec spec;
        X509* issuer;
        EVP_PKEY* issuerKey;
    };
    // The issuer pointers are borrowed from ca and otherCA, which live until the constructor
    // returns.
    const Leaf leaves[] = {
        {&server_, "server", {"localhost", goodNames, -1, 30}, ca.get(), caKey.get()},
        {&expired_, "expired", {"localhost", goodNames, -30, -1}, ca.get(), caKey.get()},
        {&wrongHost_,
         "wronghost",
         {"wrong.example.invalid", "DNS:wrong.example.invalid", -1, 30},
         ca.get(),
         caKey.get()},
        {&untrusted_, "untrusted", {"localhost", goodNames, -1, 30}, otherCA.get(), otherCAKey.get()},
    };
    for (const Leaf& leaf : leaves) {
        Key key = makeKey();
        Cert cert = makeCert(leaf.spec, key.get(), leaf.issuer, leaf.issuerKey);
        leaf.out->certFile = path(leaf.file) + ".pem";
        leaf.out->keyFile = path(leaf.file) + ".key";
        writeCert(leaf.out->certFile, cert.get());
        writeKey(leaf.out->keyFile, key.get());
    }
}

TestPKI::~TestPKI() {
    // With an error_code, a file system error during removal is dropped instead of thrown out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace vindral
