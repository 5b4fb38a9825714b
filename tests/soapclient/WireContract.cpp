#include "tests/soapclient/WireContract.h"

#include "soapclient/THTTPRIO.h"

std::span<const TFieldInfo> TAuth::fields() const {
    static const TFieldInfo table[] = {REMOTABLE_FIELD(TAuth, token)};
    return table;
}

std::span<const TFieldInfo> TTrace::fields() const {
    static const TFieldInfo table[] = {REMOTABLE_FIELD(TTrace, hop)};
    return table;
}

std::span<const TFieldInfo> TInner::fields() const {
    static const TFieldInfo table[] = {REMOTABLE_FIELD(TInner, code), REMOTABLE_FIELD(TInner, label)};
    return table;
}

std::span<const TFieldInfo> TOuter::fields() const {
    static const TFieldInfo table[] = {REMOTABLE_FIELD(TOuter, name), REMOTABLE_FIELD(TOuter, amount),
                                       REMOTABLE_FIELD(TOuter, inner), REMOTABLE_FIELD(TOuter, rows),
                                       REMOTABLE_FIELD(TOuter, tags)};
    return table;
}

std::span<const TFieldInfo> TOther::fields() const {
    static const TFieldInfo table[] = {REMOTABLE_FIELD(TOther, x)};
    return table;
}

namespace {

class TestPortStub final : public ITestPort, public TInvokableStub {
public:
    using TInvokableStub::TInvokableStub;

    std::string echo(const std::string& text, int32_t number, bool flag, const std::unique_ptr<TXSDecimal>& amount,
                     int32_t& code) override {
        return call<std::string>(opEcho, text, number, flag, amount, code);
    }
    void store(const std::unique_ptr<TOuter>& first, const std::unique_ptr<TOuter>& second) override {
        callVoid(opStore, first, second);
    }
    void list(const TOtherArray& others, const std::vector<std::string>& names,
              const std::vector<int32_t>& numbers) override {
        callVoid(opList, others, names, numbers);
    }
    void ping() override { callVoid(opPing); }
};

}  // namespace

void RegisterWireContract(TInvokableClassRegistry& inv, TRemotableTypeRegistry& types,
                          std::optional<std::string> action) {
    const std::type_index port = typeid(ITestPort);
    TPortInfo& info = inv.registerInterface<ITestPort, TestPortStub>("{5F0E2C41-0000-4000-8000-00000000A001}",
                                                                     kWirePortNs, "UTF-8");
    info.operations = {
        {"echo",
         {inParam<std::string>("text"), inParam<int32_t>("number"), inParam<bool>("flag"),
          inParam<std::unique_ptr<TXSDecimal>>("amount"), outParam<int32_t>("code")},
         &valueTypeOf<std::string>()},
        {"store", {inParam<std::unique_ptr<TOuter>>("first"), inParam<std::unique_ptr<TOuter>>("second")}},
        {"list",
         {inParam<TOtherArray>("others"), inParam<std::vector<std::string>>("names"),
          inParam<std::vector<int32_t>>("numbers")}},
        {"ping", {}},
    };
    if (action) inv.registerDefaultSOAPAction(port, *action);
    inv.registerExternalParamName(port, "echo", "text", "tekst");
    inv.registerHeaderClass<TAuth>(port, "Auth", kWirePortNs);

    types.registerRecord<TAuth>(kWirePortNs, "Auth");
    types.registerRecord<TTrace>(kWireOtherNs, "Trace");
    types.registerRecord<TInner>(kWirePortNs, "Inner");
    types.registerArray<TInnerArray>(kWirePortNs, "ArrayOfInner");
    types.registerRecord<TOuter>(kWirePortNs, "Outer");
    types.registerRecord<TOther>(kWireOtherNs, "Other");
    types.registerArray<TOtherArray>(kWireOtherNs, "ArrayOfOther");
}
