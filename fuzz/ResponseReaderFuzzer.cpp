// Reads any bytes as the response of two operations: one with a text result,
// and one with a paged-result record and output parameters. Only the
// exceptions a response may end in are caught; anything else that escapes,
// and every sanitizer report, is a crash.

#include "ResponseReader.h"
#include "soap/AddressRecords.h"
#include "soapclient/Exceptions.h"
#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vindral;

namespace {

// A service fault type with two text fields.
class FuzzFault : public RaisableFault<FuzzFault> {
public:
    using RaisableFault::RaisableFault;
    std::string errorMessage;
    std::string requestID;
    // The table is a function-local static, so the returned span still points at live entries
    // after the call; a plain local array would leave it dangling.
    static std::span<const FieldInfo> fields() {
        static const FieldInfo table[] = {FAULT_FIELD(FuzzFault, errorMessage), FAULT_FIELD(FuzzFault, requestID)};
        return table;
    }
};

class FuzzPort : public IInvokable {};
class FuzzStub : public FuzzPort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;
};

// Registries and operation descriptions that both reads share. Declaration order matters: types
// and inv are constructed before the constructor body fills them and takes port from inv.
struct Contract {
    TRemotableTypeRegistry types;
    TInvokableClassRegistry inv;
    PortInfo* port = nullptr;

    Contract() {
        const std::string ns = addressNamespace("adres.example");
        registerAddressTypes(types, ns);
        types.registerFault<FuzzFault>("urn:soap-fault:details", "FuzzFault", "errorMessage");
        port = &inv.registerInterface<FuzzPort, FuzzStub>("{3F0B8E2C-0000-4000-8000-00000000F022}", ns, "UTF-8");
        inv.registerHeaderClass<HeaderAuthenticate>(typeid(FuzzPort), "HeaderAuthenticate", ns);
        // Position is the key here: login becomes operations[0] and search operations[1], and the
        // fuzz entry point picks them by those indexes. A new operation belongs at the end, or the
        // indexes must change with it.
        port->operations.push_back({"login", {inParam<std::string>("username")}, &valueTypeOf<std::string>()});
        port->operations.push_back({"search",
                                    {inParam<std::string>("plaats"), outParam<int32_t>("total"),
                                     outParam<std::string>("message"), outParam<PCReeksArray>("extraRows"),
                                     outParam<bool>("plError"), outParam<std::unique_ptr<TXSDecimal>>("amount")},
                                    &valueTypeOf<std::unique_ptr<PCReeksSearchPartsPagedResult>>()});
    }
};

// Runs one read and swallows the listed exceptions, so a rejected response ends that read only and
// the caller carries on with the next one.
template <class F>
void readCatching(F&& read) {
    try {
        read();
    } catch (const EDOMParseError&) {
    } catch (const ESOAPDomConvertError&) {
    } catch (const EConvertError&) {
    } catch (const ERemotableException&) {  // FuzzFault included
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer's entry point
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and reused for later ones, which keeps registration out of the cost
    // of each run. It is constructed outside readCatching, so an exception from registration is
    // not swallowed.
    static const Contract contract;
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    readCatching([&] {
        std::string username = "u", result;
        std::vector<std::unique_ptr<TSOAPHeader>> inbound;
        const ArgRef args[] = {{&valueTypeOf<std::string>(), &username}};
        readSOAPResponse(contract.types, *contract.port, contract.port->operations[0], body, args,
                         {&valueTypeOf<std::string>(), &result}, inbound);
    });
    // The same bytes are read again even when the first read threw. The variables are local to the
    // lambda, so no value carries over from the login read or an earlier input.
    readCatching([&] {
        std::string plaats = "p", message;
        int32_t total = 0;
        PCReeksArray extraRows;
        bool plError = false;
        std::unique_ptr<TXSDecimal> amount;
        std::unique_ptr<PCReeksSearchPartsPagedResult> result;
        std::vector<std::unique_ptr<TSOAPHeader>> inbound;
        const OperationInfo& op = contract.port->operations[1];
        // Entries follow the order of op.params: params[1] is the int32_t "total", so it pairs
        // with &total. The descriptors come from the registration, but the variable types are
        // matched by hand; changing a parameter there means changing its variable here.
        const ArgRef args[] = {{op.params[0].type, &plaats},  {op.params[1].type, &total},
                               {op.params[2].type, &message}, {op.params[3].type, &extraRows},
                               {op.params[4].type, &plError}, {op.params[5].type, &amount}};
        readSOAPResponse(contract.types, *contract.port, op, body, args, {op.result, &result}, inbound);
    });
    return 0;
}
