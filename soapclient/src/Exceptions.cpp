/*
 * Carries a fault's code, actor and detail beside its message.
 */
#include "soapclient/Exceptions.h"

namespace vindral {

ERemotableException::ERemotableException(const std::string& message, std::string faultCode, std::string faultActor,
                                         std::string faultDetail)
    : std::runtime_error(message),
      faultCode_(std::move(faultCode)),
      faultActor_(std::move(faultActor)),
      faultDetail_(std::move(faultDetail)) {}

// Throws a copy of the static type; a derived class's own part is not in it.
void ERemotableException::raise() const { throw *this; }

}  // namespace vindral
