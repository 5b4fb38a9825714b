#pragma once
// Ports, the SOAP-header interface and the stub base that turns a C++ call
// into THTTPRIO::invoke.

#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotable.h"

#include <array>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace vindral {

// Base of every port interface. A port reference is a std::shared_ptr that
// keeps its proxy alive when the proxy has no other owner.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class IInvokable {
public:
    virtual ~IInvokable() = default;
};

// The proxy's SOAP-header interface. Obtain it from a port reference with
// std::dynamic_pointer_cast<SOAPHeaders>(port); it too keeps the proxy alive.
class SOAPHeaders {
public:
    virtual ~SOAPHeaders() = default;
    // Hands header over for the next call only. The proxy refers to it and
    // never frees it; the caller keeps it alive until that call has returned.
    // Handing the same record over twice before a call sends it once.
    virtual void send(TSOAPHeader* header) = 0;
    // The header records read from the last response; the proxy owns them.
    virtual const std::vector<std::unique_ptr<TSOAPHeader>>& received() const = 0;
};

// One argument of a call: its slot type and the caller's variable. Input
// arguments are only read.
struct ArgRef {
    const ValueType* type;
    void* slot;
};

class THTTPRIO;

// Base of each port's stub: every stub method forwards to call() with its
// operation's index (soapclient/OperationList.h writes them).
class InvokableStub : public SOAPHeaders {
public:
    explicit InvokableStub(std::shared_ptr<THTTPRIO> rio) : rio_(std::move(rio)) {}

    void send(TSOAPHeader* header) override;
    const std::vector<std::unique_ptr<TSOAPHeader>>& received() const override;
    THTTPRIO& rio() const { return *rio_; }

protected:
    // R void: an operation that answers nothing.
    template <class R, class... A>
    R call(std::size_t operation, A&&... args) {
        if constexpr (std::is_void_v<R>) {
            invoke(operation, refs(args...), {nullptr, nullptr});
        } else {
            R result{};
            invoke(operation, refs(args...), {&valueTypeOf<R>(), &result});
            return result;
        }
    }

private:
    template <class... A>
    static std::array<ArgRef, sizeof...(A)> refs(A&... args) {
        return {ArgRef{&valueTypeOf<std::remove_cvref_t<A>>(), const_cast<void*>(static_cast<const void*>(&args))}...};
    }
    void invoke(std::size_t operation, std::span<const ArgRef> args, ArgRef result);

    std::shared_ptr<THTTPRIO> rio_;
};

}  // namespace vindral
