#include "TSOAPRequestWriter.h"

#include <stdexcept>

std::string writeSOAPRequest(const TRemotableTypeRegistry&, const TPortInfo&, const TOperationInfo&,
                             std::span<const TArgRef>, std::span<TSOAPHeader* const>) {
    throw std::logic_error("request writer not built yet");
}
