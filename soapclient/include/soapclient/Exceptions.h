#pragma once
// The exceptions in which a remote call ends. Every failure of the SOAP layer
// is one of these; the layer never shows anything and never logs.

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vindral {

struct TransportFailure;

// A SOAP fault returned by the server, or a response header that had to be
// understood and was not. Subtypes registered with the type registry (such as a
// service's fault-detail type) are built from a fault's typed detail.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class ERemotableException : public std::runtime_error {
public:
    explicit ERemotableException(const std::string& message, std::string faultCode = {}, std::string faultActor = {},
                                 std::string faultDetail = {});

    const std::string& faultCode() const { return faultCode_; }
    const std::string& faultActor() const { return faultActor_; }
    // The XML text of the whole detail element, empty without one.
    const std::string& faultDetail() const { return faultDetail_; }

    void setFaultCode(std::string v) { faultCode_ = std::move(v); }
    void setFaultActor(std::string v) { faultActor_ = std::move(v); }
    void setFaultDetail(std::string v) { faultDetail_ = std::move(v); }

    // Throws *this with its dynamic type, so a subtype built through a base
    // pointer is caught as itself. Subtypes get it from RaisableFault.
    [[noreturn]] virtual void raise() const;
    // The type raise() throws; RaisableFault sets it to its subtype.
    using RaisedAs = ERemotableException;

private:
    std::string faultCode_;
    std::string faultActor_;
    std::string faultDetail_;
};

// The base of every fault subtype: class F : public RaisableFault<F> (or
// RaisableFault<F, ItsBase>). A subtype that derived without it would inherit
// its base's raise() and be thrown sliced; the type registry refuses one.
template <class Self, class Base = ERemotableException>
class RaisableFault : public Base {
public:
    using Base::Base;
    using RaisedAs = Self;
    [[noreturn]] void raise() const override {
        static_assert(std::is_base_of_v<RaisableFault, Self>, "Self must derive from RaisableFault<Self>");
        throw static_cast<const Self&>(*this);
    }
};

// True when raise() throws an F as an F, not as one of its bases.
template <class F>
inline constexpr bool kRaisedAsItself =
    std::is_base_of_v<ERemotableException, F>&& std::is_same_v<typename F::RaisedAs, F>;

// A transport failure or an HTTP error status; statusCode() is 0 when the
// failure has no HTTP status. failure() describes what the transport saw, in
// parts; null when the failure came before any exchange (a URL refused, a
// library missing).
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class ESOAPHTTPException : public std::runtime_error {
public:
    ESOAPHTTPException(const std::string& message, int statusCode = 0,
                       std::shared_ptr<const TransportFailure> failure = nullptr)
        : std::runtime_error(message), statusCode_(statusCode), failure_(std::move(failure)) {}
    int statusCode() const { return statusCode_; }
    const TransportFailure* failure() const { return failure_.get(); }

private:
    int statusCode_;
    std::shared_ptr<const TransportFailure> failure_;
};

// A response that is XML but not a usable SOAP message.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class ESOAPDomConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A response that is not well-formed XML. failure(), when set, describes
// the answer (its first characters) as ESOAPHTTPException's does.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class EDOMParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    EDOMParseError(const std::string& message, std::shared_ptr<const TransportFailure> failure)
        : std::runtime_error(message), failure_(std::move(failure)) {}
    const TransportFailure* failure() const { return failure_.get(); }

private:
    std::shared_ptr<const TransportFailure> failure_;
};

// A text that is not a valid integer, or a request text that XML cannot
// carry (nothing of that request is sent).
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A proxy asked for a port it cannot serve (not registered, or already bound
// to another port). Message: "Interface not supported".
class InterfaceNotSupported : public std::runtime_error {
public:
    InterfaceNotSupported() : std::runtime_error("Interface not supported") {}
};

// A setting that a factory needs is missing or unusable. The message names the
// setting and the settings file it was looked for in.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call abandoned on purpose (the user cancelled). Shown nowhere.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

}  // namespace vindral
