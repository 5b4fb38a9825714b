#include "THTTPTransport.h"

#include "Exceptions.h"

struct THTTPTransport::Impl {};

THTTPTransport::THTTPTransport() : impl_(std::make_unique<Impl>()) {}
THTTPTransport::~THTTPTransport() = default;

std::string THTTPTransport::post(const std::string&, const std::string&, const std::string&, THTTPTransportOptions&) {
    throw ESOAPHTTPException("transport not built yet");
}
std::string THTTPTransport::get(const std::string&, THTTPTransportOptions&) {
    throw ESOAPHTTPException("transport not built yet");
}
void THTTPTransport::close() {}
