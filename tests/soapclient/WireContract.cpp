/*
 * Describes the test contract to two registries: the port with its operations, and the record and
 * array types those operations carry. Each fields() returns a span over a function-local static
 * array, so the view outlives the call and the table is built once. A call on the stub passes a
 * WireOp value and its arguments to call, while registerWireContract supplies the matching
 * parameter descriptions, so the two have to be changed together.
 */
#include "soapclient/WireContract.h"

#include "soapclient/THTTPRIO.h"

namespace vindral {

std::span<const FieldInfo> Auth::fields() const {
    static const FieldInfo table[] = {REMOTABLE_FIELD(Auth, token)};
    return table;
}

std::span<const FieldInfo> Trace::fields() const {
    static const FieldInfo table[] = {REMOTABLE_FIELD(Trace, hop)};
    return table;
}

std::span<const FieldInfo> Inner::fields() const {
    static const FieldInfo table[] = {REMOTABLE_FIELD(Inner, code), REMOTABLE_FIELD(Inner, label)};
    return table;
}

std::span<const FieldInfo> Outer::fields() const {
    static const FieldInfo table[] = {REMOTABLE_FIELD(Outer, name), REMOTABLE_FIELD(Outer, amount),
                                      REMOTABLE_FIELD(Outer, inner), REMOTABLE_FIELD(Outer, rows),
                                      REMOTABLE_FIELD(Outer, tags)};
    return table;
}

std::span<const FieldInfo> Other::fields() const {
    static const FieldInfo table[] = {REMOTABLE_FIELD(Other, x)};
    return table;
}

namespace {

class TestPortStub final : public WirePort, public InvokableStub {
public:
    using InvokableStub::InvokableStub;

    std::string echo(const std::string& text, int32_t number, bool flag, const std::unique_ptr<TXSDecimal>& amount,
                     int32_t& code) override {
        // The arguments keep the order of the parameters registered for echo; code comes last, as
        // the int32_t reference that outParam describes.
        return call<std::string>(OpEcho, text, number, flag, amount, code);
    }
    void store(const std::unique_ptr<Outer>& first, const std::unique_ptr<Outer>& second) override {
        call<void>(OpStore, first, second);
    }
    void list(const OtherArray& others, const std::vector<std::string>& names,
              const std::vector<int32_t>& numbers) override {
        call<void>(OpList, others, names, numbers);
    }
    void ping() override { call<void>(OpPing); }
};

}  // namespace

void registerWireContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                          std::optional<std::string> action) {
    const std::type_index port = typeid(WirePort);
    PortInfo& info =
        inv.registerInterface<WirePort, TestPortStub>("{5F0E2C41-0000-4000-8000-00000000A001}", kWirePortNs, "UTF-8");
    // Listed in the order of WireOp: echo 0, store 1, list 2, ping 3. A new operation goes at the
    // same position in both. Only echo has a result type; the void operations leave it out.
    info.operations = {
        {"echo",
         {inParam<std::string>("text"), inParam<int32_t>("number"), inParam<bool>("flag"),
          inParam<std::unique_ptr<TXSDecimal>>("amount"), outParam<int32_t>("code")},
         &valueTypeOf<std::string>()},
        {"store", {inParam<std::unique_ptr<Outer>>("first"), inParam<std::unique_ptr<Outer>>("second")}},
        {"list",
         {inParam<OtherArray>("others"), inParam<std::vector<std::string>>("names"),
          inParam<std::vector<int32_t>>("numbers")}},
        {"ping", {}},
    };
    // Tests presence, not content: an empty string is still registered, and only nullopt skips the
    // call.
    if (action) inv.registerDefaultSOAPAction(port, *action);
    // "echo" and "text" have to be spelled as in the operations above.
    inv.registerExternalParamName(port, "echo", "text", "tekst");
    inv.registerHeaderClass<Auth>(port, "Auth", kWirePortNs);

    types.registerRecord<Auth>(kWirePortNs, "Auth");
    types.registerRecord<Trace>(kWireOtherNs, "Trace");
    types.registerRecord<Inner>(kWirePortNs, "Inner");
    // An array type has a name of its own, apart from its element's.
    types.registerArray<InnerArray>(kWirePortNs, "ArrayOfInner");
    types.registerRecord<Outer>(kWirePortNs, "Outer");
    types.registerRecord<Other>(kWireOtherNs, "Other");
    types.registerArray<OtherArray>(kWireOtherNs, "ArrayOfOther");
}

}  // namespace vindral
