#pragma once
// The client stub of every operation that has one, expanded from the
// operation list: the remote call without a guard. The exported raw stubs and
// the library's functions are both built on these.

#include "comclient/ClientCall.h"
#include "common/rpc/TovRpcMacros.h"
#include "common/rpc/TovRpcTypes.h"

namespace tovclt::stub
{
#define TOVRPC_STUB_EXPORTED(name, ...) SOutcome name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__));
#define TOVRPC_STUB_INTERNAL(name, ...) SOutcome name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__));
#define TOVRPC_STUB_NONE(name, ...)
#define TOVRPC_OP(no, name, ret, stub, ...) TOVRPC_STUB_##stub(name, __VA_ARGS__)
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
#undef TOVRPC_STUB_EXPORTED
#undef TOVRPC_STUB_INTERNAL
#undef TOVRPC_STUB_NONE
} // namespace tovclt::stub
