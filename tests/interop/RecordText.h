#pragma once
// A record as text, for comparing what two servers' answers read as: its
// fields in wire order, "|" between them, nested records in braces, arrays
// in brackets, decimals as written; "-" for an absent record.

#include "soapclient/TRemotable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vindral {

inline std::string describe(const TRemotable* record);

inline std::string describeSlot(const ValueType& type, const void* slot) {
    switch (type.kind) {
        case ValueKind::Int: return std::to_string(*static_cast<const int32_t*>(slot));
        case ValueKind::Text: return *static_cast<const std::string*>(slot);
        case ValueKind::Bool: return *static_cast<const bool*>(slot) ? "true" : "false";
        case ValueKind::Record: return "{" + describe(type.getRecord(slot)) + "}";
        case ValueKind::Array: {
            std::string out = "[";
            for (std::size_t i = 0; i < type.size(slot); ++i)
                out += (i ? "; " : "") + describeSlot(*type.item, type.at(slot, i));
            return out + "]";
        }
        case ValueKind::Decimal: {
            const auto& d = *static_cast<const std::unique_ptr<TXSDecimal>*>(slot);
            return d ? d->text() : "-";
        }
    }
    return "?";
}

inline std::string describe(const TRemotable* record) {
    if (!record) return "-";
    std::string out;
    bool first = true;
    for (const FieldInfo& f : record->fields()) {
        // A separator after an empty first field too.
        out += (first ? "" : "|") + describeSlot(*f.type, record->fieldSlot(f));
        first = false;
    }
    return out;
}

}  // namespace vindral
