// The CPU functions: each is the wrapper of one operation, with the record
// forms the library hands to its callers (the SZL header in host order, the
// clock record with its last two bytes exchanged).

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "comclient/TovcomClt.h"
#include "common/TovResult.h"

#include <algorithm>
#include <cstring>

using namespace tovclt;

namespace
{
// Every clock record, on the wire and in the caller's buffer, is exactly ten bytes. ReadClock only
// accepts an answer of this length.
constexpr std::int32_t kClockLength = 10;
// Backup requests longer than this many bytes are rejected before any stub call is made.
constexpr std::uint16_t kMaxBackupRequest = 220;
// The number of leading 16-bit words of an SZL answer that TovSZLRead rewrites from the wire's
// high-byte-first order into host order.
constexpr std::size_t kSzlHeaderWords = 4;

// The clock record between the wire form and the library's: bytes 8 and 9 exchanged.
void ExchangeLastBytes(const std::uint8_t* pFrom, std::uint8_t* pTo)
{
    // The first eight bytes are copied unchanged. Swapping the last two makes the function its own
    // inverse, so TovDateTimeGet and TovDateTimeSet use it in opposite directions and a record
    // read and then written back round-trips exactly.
    std::memcpy(pTo, pFrom, 8);
    pTo[8] = pFrom[9];
    pTo[9] = pFrom[8];
}

// Operation 15 into the wire record; bGot tells whether the answer had 10 bytes.
TovResult ReadClock(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                    int32_t hLine, std::uint8_t* pWire, int16_t* pCpuError, bool& bGot)
{
    CRpcBuffer answer;
    const SOutcome outcome = stub::TovRPC_DateTimeGet(pContextHandle, hClient, hAdapter, hLine,
                                                      &answer.n, &answer.p, pCpuError);
    // If the request never reached the server, the result comes from TransportFailed and bGot
    // stays as the caller set it, so no output is filled.
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    // bGot reports whether CopyFixed accepted the answer. The operation's own result is still
    // returned either way, so a TOV_OK with bGot false leaves the caller's buffers untouched.
    bGot = CopyFixed(answer, kClockLength, pWire);
    return outcome.result;
}

// Operation 49 and its copy-out: the answer's length is stored in every
// case but a lost server.
TovResult DoBackup(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                   int32_t hLine, const uint8_t* pRequest, uint16_t usRequestLength,
                   uint8_t* pAnswer, uint16_t usBufferSize, uint16_t* pusAnswerLength,
                   int16_t* pCpuError)
{
    // Both early exits store zero in the answer length before returning. The null-context check
    // comes first, so a null context with an oversized request reports the context error.
    if (IsNullContext(pContextHandle))
    {
        *pusAnswerLength = 0;
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    }
    // For example, a request of 221 bytes returns TOV_E_INVALID_AMOUNT, while 220 bytes goes
    // through.
    if (usRequestLength > kMaxBackupRequest)
    {
        *pusAnswerLength = 0;
        return tov::TOV_E_INVALID_AMOUNT;
    }
    CRpcBuffer answer;
    const SOutcome outcome =
        stub::TovRPC_DoBackup(pContextHandle, hClient, hAdapter, hLine, usRequestLength, pRequest,
                              &answer.n, &answer.p, pCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    TovResult result = outcome.result;
    // Data is copied only on TOV_OK, and only when it fits. If the answer is 300 bytes and the
    // buffer holds 256, nothing is copied, the result becomes TOV_E_RECEIVEBUFFER_TOO_SMALL, and
    // the length is still stored as 300 so the caller learns the size it needs.
    if (result == tov::TOV_OK && answer.n > usBufferSize)
        result = tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
    else if (result == tov::TOV_OK && answer.n > 0 && answer.p != nullptr)
        std::memcpy(pAnswer, answer.p, static_cast<std::size_t>(answer.n));
    *pusAnswerLength = static_cast<uint16_t>(std::clamp<std::int32_t>(answer.n, 0, 0xFFFF));
    // The stored length is the answer's size clamped to 0 through 0xFFFF, which is also stored
    // when the operation itself failed.
    return result;
}
} // namespace

// Generates the exported CPU commands that take only the handles and return a CPU error through
// pCpuError.
#define TOVCLT_CPU_COMMAND(name, operation)                                                        \
    extern "C" TovResult name(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, \
                              int32_t hLine, int16_t* pCpuError)                                   \
    {                                                                                              \
        if (IsNullContext(pContextHandle))                                                         \
            return tov::TOV_E_INVALID_PARAMETER_1;                                                 \
        return Settle(pContextHandle,                                                              \
                      stub::operation(pContextHandle, hClient, hAdapter, hLine, pCpuError));       \
    }
TOVCLT_CPU_COMMAND(TovCpuStart, TovRPC_CpuStart)
TOVCLT_CPU_COMMAND(TovCpuStop, TovRPC_CpuStop)
TOVCLT_CPU_COMMAND(TovCpuMRes, TovRPC_CpuMRes)
#undef TOVCLT_CPU_COMMAND

extern "C" TovResult TovSZLRead(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int16_t sSzlId, int16_t sSzlIndex,
                                int32_t lBufferSize, int32_t* plLength, uint8_t* pBuffer,
                                int16_t* pCpuError)
{
    // No null-context check happens here. Everything else is left to the stub and to the delivered
    // flag.
    CRpcBuffer answer;
    const SOutcome outcome = stub::TovRPC_SZLRead(pContextHandle, hClient, hAdapter, hLine, sSzlId,
                                                  sSzlIndex, &answer.n, &answer.p, pCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    // CopyCounted decides the result and the copied length from the buffer size. The header
    // rewrite below only runs on TOV_OK.
    const TovResult result = CopyCounted(outcome.result, answer, lBufferSize, plLength, pBuffer);
    // At least eight answer bytes must exist before the four header words are touched.
    if (result == tov::TOV_OK && answer.p != nullptr &&
        answer.n >= static_cast<std::int32_t>(kSzlHeaderWords * 2))
    {
        for (std::size_t i = 0; i < kSzlHeaderWords; ++i)
        {
            // Each word is assembled with its first byte as the high byte, then stored back in
            // native order. The bytes 0x00 0x11 become the value 0x0011, which a little-endian
            // host stores as 0x11 0x00.
            const auto word =
                static_cast<std::uint16_t>((pBuffer[2 * i] << 8) | pBuffer[2 * i + 1]);
            std::memcpy(pBuffer + 2 * i, &word, sizeof word);
        }
    }
    return result;
}

extern "C" TovResult TovDateTimeGet(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, uint8_t* pDateTime,
                                    int16_t* pCpuError)
{
    // A local ten-byte buffer receives the wire record, so pDateTime is written only once a
    // complete record has arrived.
    std::uint8_t wire[kClockLength];
    bool bGot = false;
    const TovResult result =
        ReadClock(pContextHandle, hClient, hAdapter, hLine, wire, pCpuError, bGot);
    if (bGot)
        ExchangeLastBytes(wire, pDateTime);
    return result;
}

extern "C" TovResult TovDateTimeGetEx(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, uint32_t* pYear,
                                      uint32_t* pMonth, uint32_t* pDay, uint32_t* pHour,
                                      uint32_t* pMinute, uint32_t* pSecond, uint32_t* pMilliseconds,
                                      uint32_t* pDayOfWeek, uint16_t* pCpuError)
{
    std::uint8_t wire[kClockLength];
    bool bGot = false;
    const TovResult result = ReadClock(pContextHandle, hClient, hAdapter, hLine, wire,
                                       reinterpret_cast<int16_t*>(pCpuError), bGot);
    // The fields are raw bytes 2 to 7, and bytes 0 and 1 are not used. Milliseconds are byte 8
    // followed by the high nibble of byte 9, and the day of week is the low nibble. With bytes 8
    // and 9 equal to 0x12 and 0x34, milliseconds is 0x123 (291) and the day of week is 4.
    if (bGot)
    {
        *pYear = wire[2];
        *pMonth = wire[3];
        *pDay = wire[4];
        *pHour = wire[5];
        *pMinute = wire[6];
        *pSecond = wire[7];
        *pMilliseconds = (std::uint32_t{wire[8]} << 4) | (wire[9] >> 4);
        *pDayOfWeek = wire[9] & 0x0F;
    }
    return result;
}

extern "C" TovResult TovDateTimeSet(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, const uint8_t* pDateTime,
                                    int16_t* pCpuError)
{
    // pDateTime must hold ten bytes in the library's form. They are converted back to the wire
    // order before being sent.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    std::uint8_t wire[kClockLength];
    // The same exchange TovDateTimeGet applies, so the bytes leave in the order the clock read
    // delivers them.
    ExchangeLastBytes(pDateTime, wire);
    return Settle(pContextHandle, stub::TovRPC_DateTimeSet(pContextHandle, hClient, hAdapter, hLine,
                                                           kClockLength, wire, pCpuError));
}

extern "C" TovResult TovDoBackup(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, const uint8_t* pRequest,
                                 uint16_t usRequestLength, uint8_t* pAnswer,
                                 uint16_t* pusAnswerLength, int16_t* pCpuError)
{
    // pusAnswerLength is used in both directions: it is read here as the buffer size and
    // overwritten by DoBackup with the answer's length, so it must not be null.
    return DoBackup(pContextHandle, hClient, hAdapter, hLine, pRequest, usRequestLength, pAnswer,
                    *pusAnswerLength, pusAnswerLength, pCpuError);
}

extern "C" TovResult TovDoBackupEx(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, const uint8_t* pRequest,
                                   uint16_t usRequestLength, uint8_t* pAnswer,
                                   uint16_t usBufferSize, uint16_t* pusAnswerLength,
                                   int16_t* pCpuError)
{
    // Identical to TovDoBackup except that the buffer size arrives as its own argument, leaving
    // pusAnswerLength purely as an output.
    return DoBackup(pContextHandle, hClient, hAdapter, hLine, pRequest, usRequestLength, pAnswer,
                    usBufferSize, pusAnswerLength, pCpuError);
}

extern "C" TovResult TovCheckCpuType(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_CheckCpuType(pContextHandle, hClient, hAdapter, hLine));
}

namespace
{
// The second half of the connect functions with the suffix _D: the type
// check on the new line. A failed check leaves the line connected.
TovResult CheckNewLine(TovResult connected, TovContextHandle* pContextHandle, int32_t hClient,
                       int32_t hAdapter, const int32_t* phLine)
{
    // A failed connect is returned unchanged, and *phLine is only read once the connect succeeded.
    if (connected != tov::TOV_OK)
        return connected;
    // The check result replaces TOV_OK, but the line opened by the connect stays open whether or
    // not the check passes.
    return TovCheckCpuType(pContextHandle, hClient, hAdapter, *phLine);
}
} // namespace

extern "C" TovResult TovISOonTCPConnect_D(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, const char* pszLineName,
                                          const char* pszRemoteIPAddress, int32_t Slot,
                                          int32_t* phLine)
{
    // The connect runs first, as the argument evaluated before CheckNewLine is called. The check
    // then uses the line handle that the connect stored.
    return CheckNewLine(TovISOonTCPConnect(pContextHandle, hClient, hAdapter, pszLineName,
                                           pszRemoteIPAddress, Slot, phLine),
                        pContextHandle, hClient, hAdapter, phLine);
}

extern "C" TovResult TovMpiOverComPortConnect_D(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, const char* pszLineName,
                                                int32_t PlcAddress, int32_t* phLine)
{
    return CheckNewLine(TovMpiOverComPortConnect(pContextHandle, hClient, hAdapter, pszLineName,
                                                 PlcAddress, phLine),
                        pContextHandle, hClient, hAdapter, phLine);
}
