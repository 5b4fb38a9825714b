#pragma once
// Turns a port's one list of operations into its abstract methods, its stub's
// methods, its operation indexes and its operation table, so that the four can
// never disagree. A contract header writes its list as one macro, its lines
// joined by backslashes:
//
//   #define MYPORT_OPERATIONS(OP)
//       OP(login, std::string, (In, std::string, user), (In, int32_t, tries))
//       OP(status, void, (In, int32_t, id), (Out, bool, plError))
//
// one OP per operation, in the order of the operation table: the operation's
// name (also its wire name and the method's), its result type (void, a
// scalar, std::string or std::unique_ptr<Record>), then each parameter as
// (In or Out, its type, its declared name). An In parameter is passed by
// value when scalar, else by const reference; an Out one by reference.
// Comments inside a list must be /* */ ones: a // comment would swallow the
// line that its trailing backslash joins to it.
//
//   class MyPort : public IInvokable { MYPORT_OPERATIONS(PORT_PURE_METHOD) };
//
// and, in the contract's source, inside an unnamed namespace, the stub class
// and the function operationTable() that its registration stores:
//
//   PORT_STUB(MyPortStub, MyPort, MYPORT_OPERATIONS)

#include "soapclient/IInvokable.h"
#include "soapclient/TInvokableClassRegistry.h"

#include <type_traits>

namespace vindral {

template <class T>
using InArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The value type of an operation's result; nullptr when it returns nothing.
template <class R>
const ValueType* resultTypeOf() {
    if constexpr (std::is_void_v<R>)
        return nullptr;
    else
        return &valueTypeOf<R>();
}

// One parameter (Dir, T, name) as a declaration, an argument and a table row.
#define PORT_PARAM_DECL_In(T, name) InArg<T> name
#define PORT_PARAM_DECL_Out(T, name) T& name
#define PORT_PARAM_DECL(dir, T, name) PORT_PARAM_DECL_##dir(T, name)
#define PORT_PARAM_NAME(dir, T, name) name
#define PORT_PARAM_INFO_In(T, name) inParam<T>(#name)
#define PORT_PARAM_INFO_Out(T, name) outParam<T>(#name)
#define PORT_PARAM_INFO(dir, T, name) PORT_PARAM_INFO_##dir(T, name)

// F applied to each parenthesised parameter, the results separated by
// commas; up to 16 parameters.
#define PORT_EACH_1(F, p) F p
#define PORT_EACH_2(F, p, ...) F p, PORT_EACH_1(F, __VA_ARGS__)
#define PORT_EACH_3(F, p, ...) F p, PORT_EACH_2(F, __VA_ARGS__)
#define PORT_EACH_4(F, p, ...) F p, PORT_EACH_3(F, __VA_ARGS__)
#define PORT_EACH_5(F, p, ...) F p, PORT_EACH_4(F, __VA_ARGS__)
#define PORT_EACH_6(F, p, ...) F p, PORT_EACH_5(F, __VA_ARGS__)
#define PORT_EACH_7(F, p, ...) F p, PORT_EACH_6(F, __VA_ARGS__)
#define PORT_EACH_8(F, p, ...) F p, PORT_EACH_7(F, __VA_ARGS__)
#define PORT_EACH_9(F, p, ...) F p, PORT_EACH_8(F, __VA_ARGS__)
#define PORT_EACH_10(F, p, ...) F p, PORT_EACH_9(F, __VA_ARGS__)
#define PORT_EACH_11(F, p, ...) F p, PORT_EACH_10(F, __VA_ARGS__)
#define PORT_EACH_12(F, p, ...) F p, PORT_EACH_11(F, __VA_ARGS__)
#define PORT_EACH_13(F, p, ...) F p, PORT_EACH_12(F, __VA_ARGS__)
#define PORT_EACH_14(F, p, ...) F p, PORT_EACH_13(F, __VA_ARGS__)
#define PORT_EACH_15(F, p, ...) F p, PORT_EACH_14(F, __VA_ARGS__)
#define PORT_EACH_16(F, p, ...) F p, PORT_EACH_15(F, __VA_ARGS__)
#define PORT_EACH_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, N, ...) N
#define PORT_EACH(F, ...)                                                                                        \
    __VA_OPT__(PORT_EACH_PICK(__VA_ARGS__, PORT_EACH_16, PORT_EACH_15, PORT_EACH_14, PORT_EACH_13, PORT_EACH_12, \
                              PORT_EACH_11, PORT_EACH_10, PORT_EACH_9, PORT_EACH_8, PORT_EACH_7, PORT_EACH_6,    \
                              PORT_EACH_5, PORT_EACH_4, PORT_EACH_3, PORT_EACH_2, PORT_EACH_1)(F, __VA_ARGS__))

// What each operation of a list becomes.
#define PORT_PURE_METHOD(name, R, ...) virtual R name(PORT_EACH(PORT_PARAM_DECL, __VA_ARGS__)) = 0;
#define PORT_OPERATION_INDEX(name, ...) op_##name,
#define PORT_STUB_METHOD(name, R, ...)                                                   \
    R name(PORT_EACH(PORT_PARAM_DECL, __VA_ARGS__)) override {                           \
        return call<R>(op_##name __VA_OPT__(, PORT_EACH(PORT_PARAM_NAME, __VA_ARGS__))); \
    }
#define PORT_OPERATION_INFO(name, R, ...) \
    OperationInfo{#name, {PORT_EACH(PORT_PARAM_INFO, __VA_ARGS__)}, resultTypeOf<R>()},

// The stub class Stub of port Port, calling by the indexes of LIST, and
// operationTable(), the operation table in the same order.
#define PORT_STUB(Stub, Port, LIST)                           \
    class Stub final : public Port, public InvokableStub {    \
    public:                                                   \
        using InvokableStub::InvokableStub;                   \
                                                              \
    private:                                                  \
        enum Op : std::size_t { LIST(PORT_OPERATION_INDEX) }; \
                                                              \
    public:                                                   \
        LIST(PORT_STUB_METHOD)                                \
    };                                                        \
    std::vector<OperationInfo> operationTable() { return {LIST(PORT_OPERATION_INFO)}; }

}  // namespace vindral
