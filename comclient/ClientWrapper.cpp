/*
 * Holds the helpers that the library's functions call after a stub returns: turning a failed call
 * into a locally destroyed context, and the three ways of copying the answer's bytes into the
 * caller's buffer.
 */
#include "comclient/ClientWrapper.h"

#include "common/TovResult.h"

#include <algorithm>
#include <cstring>

namespace tovclt
{
// Destroy returns at once for a null pointer or a null handle, so this is fine for any handle the
// caller passed.
TovResult TransportFailed(TovContextHandle* pContextHandle)
{
    CClientContexts::Instance().Destroy(pContextHandle);
    return tov::TOV_E_SERVER_NOT_AVAILABLE;
}

TovResult Settle(TovContextHandle* pContextHandle, const SOutcome& outcome)
{
    return outcome.delivered ? outcome.result : TransportFailed(pContextHandle);
}

TovResult CopyCounted(TovResult result, const CRpcBuffer& answer, std::int32_t bufferSize,
                      std::int32_t* pCount, std::uint8_t* pBuffer)
{
    *pCount = answer.n;
    // Example: answer.n 300 with bufferSize 288 stores 300, returns 0xE0000014 and copies nothing.
    if (result != tov::TOV_OK || answer.n < 1)
        return result;
    if (answer.n > bufferSize)
        return tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
    // A record the server could not allocate is missing: the count stands alone.
    if (answer.p != nullptr)
        std::memcpy(pBuffer, answer.p, static_cast<std::size_t>(answer.n));
    return result;
}

bool CopyFixed(const CRpcBuffer& answer, std::int32_t expected, std::uint8_t* pBuffer)
{
    // A shorter or longer answer leaves pBuffer untouched.
    if (answer.p == nullptr || answer.n != expected)
        return false;
    std::memcpy(pBuffer, answer.p, static_cast<std::size_t>(expected));
    return true;
}

std::int32_t CopyTruncating(const CRpcBuffer& answer, std::int32_t bufferSize,
                            std::uint8_t* pBuffer)
{
    if (answer.p == nullptr)
        return 0;
    // Example: bufferSize 4 with answer.n 10 gives 4, and a negative bufferSize gives 0.
    const std::int32_t count = std::max(0, std::min(bufferSize, answer.n));
    if (count > 0)
        std::memcpy(pBuffer, answer.p, static_cast<std::size_t>(count));
    return count;
}
} // namespace tovclt
