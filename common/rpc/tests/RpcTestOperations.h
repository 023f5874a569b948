#pragma once
// For tests: every operation of the list with its result kind and the size
// of its smallest valid parameters (zero scalars, null strings, no bytes).

#include "common/rpc/RpcParams.h"
#include "common/rpc/TovRpcMacros.h"

#include <cstddef>
#include <cstdint>

namespace tov::rpc::test
{
inline std::size_t ZeroSize(CParamInLong)
{
    return 4;
}
inline std::size_t ZeroSize(CParamInShort)
{
    return 2;
}
inline std::size_t ZeroSize(CParamInChar)
{
    return 1;
}
inline std::size_t ZeroSize(CParamInString)
{
    return 1;
}
inline std::size_t ZeroSize(CParamInBytes)
{
    return 4;
}
inline std::size_t ZeroSize(CParamInBytesShort)
{
    return 2;
}
inline std::size_t ZeroSize(CParamInOutBytes)
{
    return 4;
}
inline std::size_t ZeroSize(CParamInOutShort7)
{
    return 14;
}
inline std::size_t ZeroSize(CParamInBlocks)
{
    return 4;
}
template <class T> std::size_t ZeroSize(T)
{
    return 0;
} // context and out kinds

template <class... TKinds> std::size_t ZeroParamsSize(TKinds... kinds)
{
    return (ZeroSize(kinds) + ... + 0);
}

struct SOperation
{
    std::uint16_t number;
    const char* name;
    bool hasResult;
    std::size_t zeroParams;
};

#define TOVRPC_TEST_HAS_RESULT_RESULT true
#define TOVRPC_TEST_HAS_RESULT_VOID false
inline const SOperation kOperations[] = {
#define TOVRPC_OP(no, name, ret, stub, ...)                                                        \
    {no, #name, TOVRPC_TEST_HAS_RESULT_##ret,                                                      \
     ZeroParamsSize(TOVRPC_EACH(TOVRPC_KIND, __VA_ARGS__))},
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
};
#undef TOVRPC_TEST_HAS_RESULT_RESULT
#undef TOVRPC_TEST_HAS_RESULT_VOID
} // namespace tov::rpc::test
