// Feeds bytes to the library's decoding of an answer as the server's reply to
// a call of the operation that the first byte picks; the second byte is the
// size of the caller's buffer for an operation that fills one. The out
// parameters land in variables as a caller holds them.

#include "comclient/ClientCall.h"
#include "common/rpc/TovRpcMacros.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <tuple>

namespace
{
using namespace tov::rpc;

std::int32_t g_nBufferSize = 0; // of the caller's buffer for this input

// The caller's variables behind one parameter of each kind.
template <class TKind> struct SVariables;
template <class T> struct SVariables<CParamInScalar<T>>
{
    T v{};
    auto Client() const { return typename CParamInScalar<T>::CClient{v}; }
};
template <class T> struct SVariables<CParamOutScalar<T>>
{
    T v{};
    auto Client() { return typename CParamOutScalar<T>::CClient{&v}; }
};
template <> struct SVariables<CParamInString>
{
    auto Client() const { return CParamInString::CClient{"x"}; }
};
template <class T> struct SVariables<CParamInCountedBytes<T>>
{
    std::uint8_t byte = 0;
    auto Client() const { return typename CParamInCountedBytes<T>::CClient{1, &byte}; }
};
template <> struct SVariables<CParamInOutBytes>
{
    std::array<std::uint8_t, 256> bytes{};
    auto Client() { return CParamInOutBytes::CClient{g_nBufferSize, bytes.data()}; }
};
template <> struct SVariables<CParamOutBytes>
{
    std::int32_t n = 0;
    std::uint8_t* p = nullptr;
    ~SVariables() { std::free(p); } // the caller's release
    auto Client() { return CParamOutBytes::CClient{&n, &p}; }
};
template <> struct SVariables<CParamInOutShort7>
{
    std::int16_t counts[7] = {};
    auto Client() { return CParamInOutShort7::CClient{counts}; }
};
template <> struct SVariables<CParamInBlocks>
{
    TovBlockEntry entry{};
    auto Client() const { return CParamInBlocks::CClient{1, &entry}; }
};

// The context travels in the header only; the other parameters are decoded.
template <class TRet, class TCtx, class... TKinds>
void Decode(std::span<const std::uint8_t> answer, TCtx, TKinds...)
{
    std::tuple<SVariables<TKinds>...> variables;
    std::apply(
        [&](auto&... each)
        {
            tovclt::SOutcome outcome{true, 0};
            CToken token{};
            tovclt::DecodeAnswer<TRet>(answer, outcome, token, each.Client()...);
        },
        variables);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    g_nBufferSize = data[1];
    const std::span<const std::uint8_t> answer(data + 2, size - 2);
    switch (data[0])
    {
#define TOVRPC_OP(no, name, ret, stub, ...)                                                        \
    case no:                                                                                       \
        Decode<TOVRPC_RET_##ret>(answer, TOVRPC_EACH(TOVRPC_KIND, __VA_ARGS__));                   \
        break;
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
    default:
        break;
    }
    return 0;
}
