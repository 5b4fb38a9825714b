#pragma once
// Remotable records and the type descriptors that the request writer and the
// response reader walk. A record is plain data: fields in wire order and one
// static table that names each field and says how to reach it. Nothing here is
// per record beyond that table.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

namespace vindral {

class TRemotable;

// What kind of value a field, parameter, result or array item holds, and so
// how it is written and read. The slot types are fixed per kind:
//   Int      int32_t
//   Text     std::string (UTF-8)
//   Bool     bool
//   Decimal  std::unique_ptr<TXSDecimal>          (null: absent)
//   Record   std::unique_ptr<R>, R a TRemotable   (null: absent)
//   Array    std::vector<Item>, Item any slot type above (records: unique_ptr)
enum class ValueKind { Int, Text, Bool, Decimal, Record, Array };

// Describes one slot type. One instance per C++ type (valueTypeOf<T>()), so
// descriptors compare by address.
struct ValueType {
    ValueKind kind;
    // Record: the declared record class. Array: the vector type itself (the
    // key under which an array type is registered). Scalars: the scalar type.
    std::type_index cppType;

    // Record slots.
    TRemotable* (*getRecord)(const void* slot) = nullptr;
    // Hands ownership of value (whose dynamic type derives from cppType, see
    // isInstance) to the slot; a null value empties it.
    void (*setRecord)(void* slot, std::unique_ptr<TRemotable> value) = nullptr;
    // True when the record's dynamic type is cppType or derives from it.
    bool (*isInstance)(const TRemotable& record) = nullptr;

    // Array slots.
    const ValueType* item = nullptr;
    std::size_t (*size)(const void* slot) = nullptr;
    const void* (*at)(const void* slot, std::size_t i) = nullptr;  // item slot
    void* (*append)(void* slot) = nullptr;                         // appends a default item, returns its slot
    void (*clear)(void* slot) = nullptr;
};

// A decimal held as the text it travels as; never converted to a number, so
// nothing is lost between the wire and the record.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class TXSDecimal {
public:
    TXSDecimal() = default;
    explicit TXSDecimal(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

private:
    std::string text_;
};

// One field of a record (or of a registered fault type): its wire name, its
// slot type and how to reach the slot from the object. `self` is the object as
// its root class: TRemotable* for records, ERemotableException* for faults.
struct FieldInfo {
    const char* name;
    const ValueType* type;
    void* (*slot)(void* self);
};

// Base of every record that travels as a SOAP struct.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class TRemotable {
public:
    TRemotable() = default;
    virtual ~TRemotable() = default;
    TRemotable(const TRemotable&) = delete;
    TRemotable& operator=(const TRemotable&) = delete;

    // The record's fields in declaration (= wire) order.
    virtual std::span<const FieldInfo> fields() const = 0;

    // The slot of fields()[i] in this record.
    void* fieldSlot(const FieldInfo& f) { return f.slot(static_cast<void*>(this)); }
    const void* fieldSlot(const FieldInfo& f) const {
        return f.slot(const_cast<void*>(static_cast<const void*>(this)));
    }
};

// A record that travels as an entry of the SOAP Header. The flag and the actor
// are written only when set.
// NOLINTNEXTLINE(readability-identifier-naming): dictated by the windows' code
class TSOAPHeader : public TRemotable {
public:
    bool mustUnderstand() const { return mustUnderstand_; }
    void setMustUnderstand(bool v) { mustUnderstand_ = v; }
    const std::string& actor() const { return actor_; }
    void setActor(std::string v) { actor_ = std::move(v); }

private:
    bool mustUnderstand_ = false;
    std::string actor_;
};

// ---- descriptors for slot types ------------------------------------------

template <class T>
struct ValueTypeTraits;  // specialised below; an unsupported type fails to compile

template <class T>
const ValueType& valueTypeOf() {
    static const ValueType t = ValueTypeTraits<T>::make();
    return t;
}

template <>
struct ValueTypeTraits<int32_t> {
    static ValueType make() { return {ValueKind::Int, typeid(int32_t)}; }
};
template <>
struct ValueTypeTraits<std::string> {
    static ValueType make() { return {ValueKind::Text, typeid(std::string)}; }
};
template <>
struct ValueTypeTraits<bool> {
    static ValueType make() { return {ValueKind::Bool, typeid(bool)}; }
};
template <>
struct ValueTypeTraits<std::unique_ptr<TXSDecimal>> {
    static ValueType make() { return {ValueKind::Decimal, typeid(TXSDecimal)}; }
};

template <class R>
struct ValueTypeTraits<std::unique_ptr<R>> {
    static_assert(std::is_base_of_v<TRemotable, R>, "record slots hold TRemotable types");
    static ValueType make() {
        ValueType t{ValueKind::Record, typeid(R)};
        t.getRecord = [](const void* slot) -> TRemotable* {
            return static_cast<const std::unique_ptr<R>*>(slot)->get();
        };
        t.setRecord = [](void* slot, std::unique_ptr<TRemotable> v) {
            // The caller has checked isInstance; the cast cannot fail then.
            static_cast<std::unique_ptr<R>*>(slot)->reset(static_cast<R*>(v.release()));
        };
        t.isInstance = [](const TRemotable& r) { return dynamic_cast<const R*>(&r) != nullptr; };
        return t;
    }
};

template <class Item>
struct ValueTypeTraits<std::vector<Item>> {
    using Vec = std::vector<Item>;
    static ValueType make() {
        ValueType t{ValueKind::Array, typeid(Vec)};
        t.item = &valueTypeOf<Item>();
        t.size = [](const void* s) { return static_cast<const Vec*>(s)->size(); };
        t.at = [](const void* s, std::size_t i) -> const void* { return &(*static_cast<const Vec*>(s))[i]; };
        t.append = [](void* s) -> void* { return &static_cast<Vec*>(s)->emplace_back(); };
        t.clear = [](void* s) { static_cast<Vec*>(s)->clear(); };
        return t;
    }
};

// A table row for field `member` of record class `Class`, e.g.
//   static const FieldInfo table[] = { REMOTABLE_FIELD(PCReeks, reeksid), ... };
#define REMOTABLE_FIELD(Class, member)                                                                       \
    FieldInfo {                                                                                              \
#member, &valueTypeOf < decltype(Class::member)>(),                                                  \
            [](void* self) -> void* { return &static_cast<Class*>(static_cast<TRemotable*>(self))->member; } \
    }

// The same for a field of a registered fault type (root ERemotableException).
#define FAULT_FIELD(Class, member)                                                                                    \
    FieldInfo {                                                                                                       \
#member, &valueTypeOf < decltype(Class::member)>(),                                                           \
            [](void* self) -> void* { return &static_cast<Class*>(static_cast<ERemotableException*>(self))->member; } \
    }

}  // namespace vindral
