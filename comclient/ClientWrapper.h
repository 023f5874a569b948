#pragma once
// The shape every remote function of the library shares: the null-context
// check, the guard that turns a transport failure into "server not available"
// with the caller's context destroyed locally, the release of the answer's
// buffer on every path, and the copy-out rules.

#include "comclient/ClientCall.h"

#include <cstdint>
#include <cstdlib>

// Defines the P_ twin of an exported function as an alias of it.
#define TOVCLT_TWIN_DEFINE(name) extern "C" __typeof__(name) P_##name __attribute__((alias(#name)));

namespace tovclt
{
// Answer bytes of an operation (out n, out bytes[n]), released on every path.
struct CRpcBuffer
{
    std::int32_t n = 0;
    std::uint8_t* p = nullptr;
    CRpcBuffer() = default;
    CRpcBuffer(const CRpcBuffer&) = delete;
    CRpcBuffer& operator=(const CRpcBuffer&) = delete;
    ~CRpcBuffer() { std::free(p); }
};

// Step 2 for the functions with their own null check.
inline bool IsNullContext(const TovContextHandle* pContextHandle)
{
    return pContextHandle == nullptr || *pContextHandle == nullptr;
}

// Step 3 for a pass-through call: the operation's result, or 0xE0000016
// with the context destroyed when the call did not get through.
TovResult Settle(TovContextHandle* pContextHandle, const SOutcome& outcome);

// Step 3 for a call that did not get through: the caller's context is
// destroyed locally and the answer is 0xE0000016 (no copy-out follows).
TovResult TransportFailed(TovContextHandle* pContextHandle);

// Copy-out rules of step 4.
// Counted: the count is stored whatever the result; on success a count above
// the caller's buffer gives 0xE0000014 with nothing copied.
TovResult CopyCounted(TovResult result, const CRpcBuffer& answer, std::int32_t bufferSize,
                      std::int32_t* pCount, std::uint8_t* pBuffer);
// Fixed length: copied only when the answer has exactly the expected length.
bool CopyFixed(const CRpcBuffer& answer, std::int32_t expected, std::uint8_t* pBuffer);
// Truncating: the smaller of the buffer and the answer is copied; returns the
// number of bytes copied.
std::int32_t CopyTruncating(const CRpcBuffer& answer, std::int32_t bufferSize,
                            std::uint8_t* pBuffer);
} // namespace tovclt
