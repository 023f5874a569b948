/*
 * Includes the operation list twice with different macro definitions. In the first pass, each
 * operation marked EXPORTED or INTERNAL gets a C++ stub in tovclt::stub that passes its operation
 * number, return kind and arguments to ClientCall. In the second pass, each EXPORTED operation
 * also gets an extern "C" function of the same name that calls that stub and maps its outcome.
 * Operations marked NONE get nothing in either pass.
 */
#include "comclient/ClientStubs.h"

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"

namespace tovclt::stub
{
#define TOVRPC_STUB_DEFINE(no, name, ret, ...)                                                     \
    SOutcome name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__))                                          \
    {                                                                                              \
        return ClientCall<TOVRPC_RET_##ret>(no, TOVRPC_EACH(TOVRPC_ARG, __VA_ARGS__));             \
    }
#define TOVRPC_STUB_EXPORTED TOVRPC_STUB_DEFINE
#define TOVRPC_STUB_INTERNAL TOVRPC_STUB_DEFINE
#define TOVRPC_STUB_NONE(...)
#define TOVRPC_OP(no, name, ret, stub, ...) TOVRPC_STUB_##stub(no, name, ret, __VA_ARGS__)
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
#undef TOVRPC_STUB_EXPORTED
#undef TOVRPC_STUB_INTERNAL
#undef TOVRPC_STUB_NONE
} // namespace tovclt::stub

namespace
{
// A raw stub has no guard: a transport failure is reported as the code for
// "server not available" and the context is left to the caller.
TovResult RawResult(tovclt::SOutcome outcome)
{
    // A delivered answer passes the server's own code through unchanged, whatever that code is.
    return outcome.delivered ? outcome.result : tov::TOV_E_SERVER_NOT_AVAILABLE;
}
} // namespace

// A non-void raw function returns the mapped result; a void one drops the outcome, so its caller
// never learns of a transport failure.
#define TOVRPC_RAW_RESULT(call) return RawResult(call)
#define TOVRPC_RAW_VOID(call) (void)call
#define TOVRPC_STUB_EXPORTED(name, ret, ...)                                                       \
    extern "C" TOVRPC_RET_##ret name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__))                       \
    {                                                                                              \
        TOVRPC_RAW_##ret(tovclt::stub::name(TOVRPC_EACH(TOVRPC_NAME, __VA_ARGS__)));               \
    }
// In this pass, internal stubs stay C++-only and get no C export.
#define TOVRPC_STUB_INTERNAL(...)
#define TOVRPC_STUB_NONE(...)
#define TOVRPC_OP(no, name, ret, stub, ...) TOVRPC_STUB_##stub(name, ret, __VA_ARGS__)
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
