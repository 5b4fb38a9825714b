// The address contract a program keeps from click to click: kept while the
// settings name the same hosts, and then no different from what registering
// anew over them would give; registered anew when a host changed.
#include "soap/AddressContract.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace vindral;

namespace {

AddressServiceSettings baseSettings() {
    AddressServiceSettings s;
    s.serviceHost = "svc.example.test";
    s.namespaceHost = "ns.example.test";
    s.servicePort = 8443;
    s.caFile = "/etc/ssl/extra.pem";
    s.source = "/home/u/.config/Vindral/Vindral.conf";
    return s;
}

// Everything a registration puts on the wire or reads back by, as one text:
// per port its namespace, SOAP action and names; per type its XML name.
std::string registration(const AddressContract& contract) {
    std::string out;
    for (const auto& port : contract.inv().entries()) {
        out += "port " + port->iid + " " + port->ns + " " + port->externalName + " " + port->defaultSOAPAction + "\n";
        for (const auto& op : port->operations) out += " op " + op.name + "\n";
        for (const auto& renamed : port->externalParamNames)
            out += " param " + renamed.operation + " " + renamed.internal + ">" + renamed.external + "\n";
        for (const auto& header : port->headers) out += " header " + header.ns + " " + header.name + "\n";
    }
    for (const auto& type : contract.types().entries()) out += "type " + type->ns + " " + type->name + "\n";
    return out;
}

TEST(AddressContract, KeptWhileTheHostsStayAndTheSameAsRegisteringAnew) {
    const struct {
        const char* name;
        std::function<void(AddressServiceSettings&)> change;
        bool kept;
    } rows[] = {
        {"nothing changed", [](AddressServiceSettings&) {}, true},
        {"port", [](AddressServiceSettings& s) { s.servicePort = 443; }, true},
        {"CA file", [](AddressServiceSettings& s) { s.caFile.clear(); }, true},
        {"time-outs and limit",
         [](AddressServiceSettings& s) {
             s.connectTimeout = std::chrono::seconds(3);
             s.callTimeout = std::chrono::seconds(7);
             s.maxResponseBytes = std::size_t(1) << 20;
         },
         true},
        {"settings file", [](AddressServiceSettings& s) { s.source = "/tmp/other.conf"; }, true},
        {"namespace host", [](AddressServiceSettings& s) { s.namespaceHost = "ns2.example.test"; }, false},
        // The namespace is compared as text on the wire, so case counts too.
        {"namespace host's case", [](AddressServiceSettings& s) { s.namespaceHost = "NS.example.test"; }, false},
        {"service host", [](AddressServiceSettings& s) { s.serviceHost = "svc2.example.test"; }, false},
        {"namespace host emptied", [](AddressServiceSettings& s) { s.namespaceHost.clear(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<const AddressContract> kept;
        const auto first = keptAddressContract(kept, baseSettings());
        AddressServiceSettings changed = baseSettings();
        row.change(changed);

        const auto next = keptAddressContract(kept, changed);
        EXPECT_EQ(next == first, row.kept);
        EXPECT_EQ(kept, next);
        // Kept or not, what the click gets is what a registration over its
        // own settings would be.
        EXPECT_EQ(registration(*next), registration(AddressContract(changed)));
    }
}

TEST(AddressContract, ARegistrationNamesItsHosts) {
    AddressServiceSettings s = baseSettings();
    const AddressContract a(s);
    s.namespaceHost = "ns2.example.test";
    s.serviceHost = "svc2.example.test";
    const AddressContract b(s);
    const PortInfo& port = *b.inv().entries().front();
    EXPECT_EQ(port.ns, "http://ns2.example.test/soap/");
    EXPECT_EQ(port.defaultSOAPAction, "http://svc2.example.test/address/soap.php/%operationName%");
    EXPECT_EQ(b.types().find("http://ns2.example.test/soap/", "PCReeks")->name, "PCReeks");
    // The other contract's registries are its own.
    EXPECT_EQ(a.inv().entries().front()->ns, "http://ns.example.test/soap/");
    EXPECT_EQ(a.types().find("http://ns2.example.test/soap/", "PCReeks"), nullptr);
}

}  // namespace
