#pragma once
// The application client against a peer server (PhpPeer, SoapLitePeer): a
// fixture with the peer, started once for the suite, and a port to it for
// each test; what the peer logged is shown when a test fails.

#include "verzaanvraag/verzaanvraag.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

namespace vindral {

template <class Peer, auto kService>
class ApplicationPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new Peer(kService); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        registerApplicationContract(inv_, types_);
        port_ = GetApplicationPort(ApplicationServiceSettings{}, inv_, types_, false, peer_->endpoint());
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- service log ---\n" << peer_->log() << '\n';
    }

    static inline Peer* peer_ = nullptr;
    TInvokableClassRegistry inv_;
    TRemotableTypeRegistry types_;
    std::shared_ptr<verzaanvraagObj> port_;
};

// The service's declared fault for a wrong service id or password: the same
// message as its fault string and in its detail, beside the request's id.
inline void expectAccessRefused(const FaultDetail& e) {
    const std::string message = "Toegang geweigerd: onbekende service-id of verkeerd wachtwoord";
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.errorMessage, message);
    EXPECT_EQ(e.requestID.rfind("REQ-", 0), 0u) << e.requestID;
    EXPECT_NE(e.faultDetail().find(e.requestID), std::string::npos);
}

// gettariefgroep's answer, every out parameter of it.
struct TariffGroups {
    ArrayOfgettariefgroep_ttTarWsRow tariffs;
    ArrayOfgettariefgroep_ttDefinitionsRow definitions;
    ArrayOfgettariefgroep_ttLandRow countries;
    bool plError = false;
    ArrayOfgettariefgroep_ttErrorRow errors;

    void call(verzaanvraagObj& port, const std::string& id, const std::string& password,
              const ArrayOfgettariefgroep_ttWsAanvraagRow& request) {
        port.gettariefgroep(id, password, request, tariffs, definitions, countries, plError, errors);
    }
};

}  // namespace vindral
