#include "TSOAPResponseReader.h"

#include <stdexcept>

void readSOAPResponse(const TRemotableTypeRegistry&, const TPortInfo&, const TOperationInfo&, std::string_view,
                      std::span<const TArgRef>, TArgRef, std::vector<std::unique_ptr<TSOAPHeader>>&) {
    throw std::logic_error("response reader not built yet");
}
