#pragma once
// Maps C++ record, array and fault types to their XML type (namespace and
// name) and back. Filled once at start-up by each contract's registration
// function, read-only afterwards.

#include "soapclient/Exceptions.h"
#include "soapclient/TRemotable.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vindral {

struct RemotableTypeInfo {
    enum class Kind { Record, Array, Fault };

    Kind kind;
    std::type_index type;  // record class, array (vector) type or fault class
    std::string ns;
    std::string name;

    // Record: creates an empty record of this type.
    std::unique_ptr<TRemotable> (*create)() = nullptr;
    // Record: true when the record's dynamic type is this type or derives from it.
    bool (*isInstance)(const TRemotable&) = nullptr;
    // Array: the array's slot descriptor (its item type included).
    const ValueType* arrayType = nullptr;
    // Fault: creates the exception with the given message, and names its fields.
    std::unique_ptr<ERemotableException> (*createFault)(const std::string& message) = nullptr;
    std::span<const FieldInfo> (*faultFields)() = nullptr;
    // Fault: the text field whose value is the message when the fault string
    // is empty; empty for none.
    std::string messageField = {};
};

// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class TRemotableTypeRegistry {
public:
    TRemotableTypeRegistry() = default;
    TRemotableTypeRegistry(const TRemotableTypeRegistry&) = delete;
    TRemotableTypeRegistry& operator=(const TRemotableTypeRegistry&) = delete;

    // Registers record class R (a TRemotable) under ns/name.
    template <class R>
    void registerRecord(std::string ns, std::string name) {
        static_assert(std::is_base_of_v<TRemotable, R>);
        RemotableTypeInfo info{RemotableTypeInfo::Kind::Record, typeid(R), std::move(ns), std::move(name)};
        info.create = []() -> std::unique_ptr<TRemotable> { return std::make_unique<R>(); };
        info.isInstance = [](const TRemotable& r) { return dynamic_cast<const R*>(&r) != nullptr; };
        add(std::move(info));
    }

    // Registers array type A (a std::vector of item slots) under ns/name.
    template <class A>
    void registerArray(std::string ns, std::string name) {
        RemotableTypeInfo info{RemotableTypeInfo::Kind::Array, typeid(A), std::move(ns), std::move(name)};
        info.arrayType = &valueTypeOf<A>();
        add(std::move(info));
    }

    // Registers fault class F (an ERemotableException with a static fields()
    // table and a constructor taking the message) under ns/name. A fault
    // whose fault string is empty takes its message from the text field
    // messageField, when one is named and that field is not empty.
    template <class F>
    void registerFault(std::string ns, std::string name, std::string messageField = {}) {
        static_assert(std::is_base_of_v<ERemotableException, F>);
        // Faults are built here through their base and thrown with raise().
        static_assert(kRaisedAsItself<F>, "a fault type must derive from RaisableFault<itself>");
        RemotableTypeInfo info{RemotableTypeInfo::Kind::Fault, typeid(F), std::move(ns), std::move(name)};
        info.createFault = [](const std::string& m) -> std::unique_ptr<ERemotableException> {
            return std::make_unique<F>(m);
        };
        info.faultFields = &F::fields;
        info.messageField = std::move(messageField);
        add(std::move(info));
    }

    // nullptr when the type, or the XML name, is not registered.
    const RemotableTypeInfo* find(std::type_index type) const;
    const RemotableTypeInfo* find(std::string_view ns, std::string_view name) const;

    // Every registration in the order made.
    const std::vector<std::unique_ptr<RemotableTypeInfo>>& entries() const { return entries_; }

private:
    void add(RemotableTypeInfo info);

    std::vector<std::unique_ptr<RemotableTypeInfo>> entries_;
    std::unordered_map<std::type_index, const RemotableTypeInfo*> byType_;
    std::unordered_map<std::string, const RemotableTypeInfo*> byName_;  // key: ns + '\n' + name
    std::size_t longestKey_ = 0;                                        // of byName_
};

// The process-wide registry that the programs register into at start-up.
TRemotableTypeRegistry& remTypeRegistry();

}  // namespace vindral
