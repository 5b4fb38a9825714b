#pragma once
// Reads the response of one call: validates the envelope, reads headers into
// the inbound list, fills the result and the output arguments, or throws the
// fault or the reading failure.

#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vindral {

// result.slot is null for an operation without a result. Records created
// while reading go to the caller's slots; headers go to inbound. Throws
// EDOMParseError, ESOAPDomConvertError, EConvertError or ERemotableException
// (or a registered subtype, thrown as itself). workSpent, when given,
// receives the units of reading work done, which the reader bounds by the
// size of the body (however the read ended).
void readSOAPResponse(const TRemotableTypeRegistry& types, const PortInfo& port, const OperationInfo& op,
                      std::string_view body, std::span<const ArgRef> args, ArgRef result,
                      std::vector<std::unique_ptr<TSOAPHeader>>& inbound, std::size_t* workSpent = nullptr);

// The same, reading body in place without a copy: its bytes are overwritten.
void readSOAPResponseInPlace(const TRemotableTypeRegistry& types, const PortInfo& port, const OperationInfo& op,
                             std::string& body, std::span<const ArgRef> args, ArgRef result,
                             std::vector<std::unique_ptr<TSOAPHeader>>& inbound, std::size_t* workSpent = nullptr);

}  // namespace vindral
