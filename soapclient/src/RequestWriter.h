#pragma once
// Writes the rpc/encoded SOAP 1.1 request of one call, byte for byte.

#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"
#include "soapclient/TRemotableTypeRegistry.h"

#include <span>
#include <string>

namespace vindral {

// The whole request message of op on port, with args in the operation's
// parameter order (output arguments are skipped) and the header records handed
// over for this call (written in place, in this order). The message is ASCII:
// every character above U+007F travels as a decimal character reference
// ("&#231;"). Records are looked up
// in types for their XML names; an unregistered record type throws
// std::logic_error (a contract mistake, not a wire failure). A text that XML
// cannot carry (not UTF-8, a control character other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) throws EConvertError
// "Cannot send <parameter 'p' | field 'f' of 'Record'>: its text <problem> at
// byte <n>, which XML cannot carry".
std::string writeSOAPRequest(const TRemotableTypeRegistry& types, const PortInfo& port, const OperationInfo& op,
                             std::span<const ArgRef> args, std::span<TSOAPHeader* const> headers);

}  // namespace vindral
