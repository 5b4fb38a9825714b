#pragma once
// Certificates for TLS tests, made at run time into a private temporary
// directory (removed at exit); nothing secret lives in the repository.
//
//   const TestPKI& pki = TestPKI::instance();
//   FakeServer server(tlsServing(pki.server()));
//   options.transport.caFile = pki.caFile();

#include "support/FakeServer.h"

#include <string>

namespace vindral {

struct TestCert {
    std::string certFile;  // PEM certificate
    std::string keyFile;   // PEM private key
};

// A fake server speaking TLS with cert.
inline FakeServer::Options tlsServing(const TestCert& cert) {
    FakeServer::Options o;
    o.tls = true;
    o.certFile = cert.certFile;
    o.keyFile = cert.keyFile;
    return o;
}

class TestPKI {
public:
    // Made once per process on first use; throws std::runtime_error when
    // OpenSSL or the temporary directory fails.
    static const TestPKI& instance();

    ~TestPKI();
    TestPKI(const TestPKI&) = delete;
    TestPKI& operator=(const TestPKI&) = delete;

    // The test CA, to be trusted by clients (PEM).
    const std::string& caFile() const { return caFile_; }
    // Valid now, for 127.0.0.1, ::1 and localhost, signed by the test CA.
    const TestCert& server() const { return server_; }
    // As server(), but its validity ended yesterday.
    const TestCert& expired() const { return expired_; }
    // Valid and signed by the test CA, but only for "wrong.example.invalid".
    const TestCert& wrongHost() const { return wrongHost_; }
    // Valid names, signed by a CA that no client trusts.
    const TestCert& untrusted() const { return untrusted_; }
    // The CA of untrusted(), for tests that trust it on purpose (PEM).
    const std::string& untrustedCAFile() const { return untrustedCAFile_; }

private:
    TestPKI();

    std::string dir_;
    std::string caFile_;
    std::string untrustedCAFile_;
    TestCert server_, expired_, wrongHost_, untrusted_;
};

}  // namespace vindral
