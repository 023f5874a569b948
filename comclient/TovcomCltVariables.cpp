// PLC areas, ANY pointers and the functions that read and write bytes and
// bits of a PLC area. The pointers are built by the same code as the
// server's (common/IsoS7Codec.h), so both agree byte for byte.

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "comclient/TovcomClt.h"
#include "common/IsoS7Codec.h"
#include "common/TovResult.h"

#include <cstring>
#include <vector>

using namespace tovclt;

namespace
{
// Only the low byte of lArea survives, so 0x184 and 0x84 select the same area; IsValidRegion and
// FormatAnyPointer both see areas through this cut.
TovArea AreaOf(int32_t lArea)
{
    return static_cast<TovArea>(static_cast<std::uint8_t>(lArea));
}

// Keeps the low 16 bits: 70000 becomes 4464 and -1 becomes 65535. DB numbers, addresses, counts
// and buffer sizes reach the checks below in this form.
std::uint16_t Low16(int32_t value)
{
    return static_cast<std::uint16_t>(value);
}

// Builds the pointer in a local array through the server's codec, then copies it out. A codec
// error is answered before a null destination is checked. On success the destination must hold
// pointer.size() bytes.
TovResult FormatAnyPointer(uint8_t* pAnyPointer, int32_t lArea, int32_t lDBNumber,
                           int32_t lByteAddress, int32_t lCount, int32_t lBit, bool bBits)
{
    // Each field is cut to its wire width; the bit number keeps only its low three bits, so bit 9
    // addresses bit 1.
    const isos7::SVariable variable{AreaOf(lArea), Low16(lDBNumber), Low16(lByteAddress),
                                    Low16(lCount), static_cast<std::uint8_t>(lBit & 7)};
    isos7::AnyPointer pointer;
    const TovResult result = isos7::BuildAnyPointer(variable, bBits, pointer);
    if (result != tov::TOV_OK)
        return result;
    // A bit pointer counts its bits (BuildAnyPointer makes one of one bit).
    if (bBits)
    {
        // The count is written high byte first: 300 bits (0x012C) give 0x01, then 0x2C.
        pointer[2] = static_cast<std::uint8_t>(variable.uCount >> 8);
        pointer[3] = static_cast<std::uint8_t>(variable.uCount);
    }
    if (pAnyPointer == nullptr)
        return tov::TOV_E_INVALID_PTR;
    std::memcpy(pAnyPointer, pointer.data(), pointer.size());
    return tov::TOV_OK;
}

// The error word goes to the caller only through a pointer it gave.
void SetCpuError(int16_t* pCpuError, int16_t sCpuError)
{
    if (pCpuError != nullptr)
        *pCpuError = sCpuError;
}
} // namespace

// Answers -1 when the low byte of lArea is no known area. Otherwise it answers the codec's byte
// size for lCount elements of that area, with lCount cut to 16 bits and the size narrowed to
// int16_t.
extern "C" int16_t ComputeQuantityBytes(int32_t lArea, int32_t lCount)
{
    const auto uArea = static_cast<std::uint8_t>(lArea);
    if (!isos7::IsKnownArea(uArea))
        return -1;
    return static_cast<int16_t>(isos7::ElementBytes(static_cast<TovArea>(uArea), Low16(lCount)));
}

// True for every area whose code is at most TovAreaDB in TovArea order, and for the timer and
// counter areas; the bool converts to 1 or 0.
extern "C" uint8_t IsValidRegion(int32_t lArea)
{
    const TovArea eArea = AreaOf(lArea);
    return eArea <= TovAreaDB || isos7::IsTimerOrCounter(eArea);
}

// The byte and bit forms differ only in the flag: the bit form also stores lCount as the pointer's
// bit count.
extern "C" TovResult FormatAnyPtrForDataTypes(uint8_t* pAnyPointer, int32_t lArea,
                                              int32_t lDBNumber, int32_t lByteAddress,
                                              int32_t lCount, int32_t lBit)
{
    return FormatAnyPointer(pAnyPointer, lArea, lDBNumber, lByteAddress, lCount, lBit, false);
}

extern "C" TovResult FormatAnyPtrForDataBits(uint8_t* pAnyPointer, int32_t lArea, int32_t lDBNumber,
                                             int32_t lByteAddress, int32_t lCount, int32_t lBit)
{
    return FormatAnyPointer(pAnyPointer, lArea, lDBNumber, lByteAddress, lCount, lBit, true);
}

// An undelivered call goes to TransportFailed and leaves pCpuError untouched. A delivered one
// always stores the CPU error word, even when the result is a failure. Only TOV_OK copies data, at
// most as many bytes as the low 16 bits of lBufferSize.
extern "C" TovResult TovReadBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                  int32_t hAdapter, int32_t hLine, int32_t lArea, int32_t lDBNumber,
                                  int32_t lStart, int32_t lCount, int32_t lBufferSize,
                                  uint8_t* pBuffer, int16_t* pCpuError)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    CRpcBuffer answer;
    int16_t sCpuError = 0;
    // The DB number, start and count travel as int16_t, and the area as its low byte.
    const SOutcome outcome = stub::TovRPC_ReadBytes(
        *pContextHandle, hClient, hAdapter, hLine, static_cast<std::uint8_t>(lArea),
        static_cast<int16_t>(lDBNumber), static_cast<int16_t>(lStart), static_cast<int16_t>(lCount),
        &answer.n, &answer.p, &sCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    SetCpuError(pCpuError, sCpuError);
    // The number of bytes copied is not passed back: with lBufferSize 2 and a 3-byte answer the
    // caller gets 2 bytes and TOV_OK.
    if (outcome.result == tov::TOV_OK)
        CopyTruncating(answer, Low16(lBufferSize), pBuffer);
    return outcome.result;
}

// Checks the data pointer before the context, and only for a nonzero 16-bit count. lCount 0, or
// 65536 whose low 16 bits are 0, lets a null pData through to the stub.
extern "C" TovResult TovWriteBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lArea,
                                   int32_t lDBNumber, int32_t lStart, int32_t lCount,
                                   const uint8_t* pData, int16_t* pCpuError)
{
    const std::uint16_t uCount = Low16(lCount);
    if (uCount > 0 && pData == nullptr)
        return tov::TOV_E_INVALID_PTR;
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    int16_t sCpuError = 0;
    const SOutcome outcome = stub::TovRPC_WriteBytes(
        *pContextHandle, hClient, hAdapter, hLine, static_cast<std::uint8_t>(lArea),
        static_cast<int16_t>(lDBNumber), static_cast<int16_t>(lStart), static_cast<int16_t>(uCount),
        pData, &sCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    // As in TovReadBytes, the CPU error word is stored for every delivered call, whatever its
    // result.
    SetCpuError(pCpuError, sCpuError);
    return outcome.result;
}

// Argument checks come first: a null buffer, or a size whose low 16 bits are zero (0 or 65536),
// answers TOV_E_RECEIVEBUFFER_TOO_SMALL before the context is looked at.
extern "C" TovResult TovReadBit(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int32_t lArea, int32_t lDBNumber,
                                int32_t lByteAddress, int32_t lBit, int32_t lBufferSize,
                                uint8_t* pBuffer, int16_t* pCpuError)
{
    if (Low16(lBufferSize) == 0 || pBuffer == nullptr)
        return tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    std::uint8_t pointer[10];
    // The pointer addresses one bit, with a bit count of 1 at lByteAddress and bit lBit & 7. A
    // codec error is answered before any call.
    if (const TovResult result =
            FormatAnyPtrForDataBits(pointer, lArea, lDBNumber, lByteAddress, 1, lBit);
        result != tov::TOV_OK)
        return result;
    CRpcBuffer answer;
    int16_t sCpuError = 0;
    // The stub gets the context handle's address, not the handle itself as TovReadBytes passes it,
    // and the array's size, 10, as the pointer length.
    const SOutcome outcome =
        stub::TovRPC_ReadBit(pContextHandle, hClient, hAdapter, hLine, sizeof pointer, pointer,
                             &answer.n, &answer.p, &sCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    SetCpuError(pCpuError, sCpuError);
    if (outcome.result != tov::TOV_OK)
        return outcome.result;
    // The answer must hold the bit's one value byte. A shorter answer gives
    // TOV_E_UNEXPECTED_DATA_LEN and leaves pBuffer as it was.
    return CopyFixed(answer, 1, pBuffer) ? tov::TOV_OK : tov::TOV_E_UNEXPECTED_DATA_LEN;
}

// Unlike TovWriteBytes, this checks the context before the value pointer. The message is the
// 10-byte bit pointer followed by one value byte, 11 bytes in all.
extern "C" TovResult TovWriteBit(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t lArea, int32_t lDBNumber,
                                 int32_t lByteAddress, int32_t lBit, const uint8_t* pValue,
                                 int16_t* pCpuError)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    if (pValue == nullptr)
        return tov::TOV_E_INVALID_PTR;
    std::uint8_t message[11];
    if (const TovResult result =
            FormatAnyPtrForDataBits(message, lArea, lDBNumber, lByteAddress, 1, lBit);
        result != tov::TOV_OK)
        return result;
    // The value byte is sent as given, not reduced to 0 or 1.
    message[10] = *pValue;
    int16_t sCpuError = 0;
    const SOutcome outcome = stub::TovRPC_WriteBit(pContextHandle, hClient, hAdapter, hLine,
                                                   sizeof message, message, &sCpuError);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    SetCpuError(pCpuError, sCpuError);
    return outcome.result;
}

// The area forms: the area fixed, DB number 0.
#define TOVCLT_READ_AREA(name, area)                                                               \
    extern "C" TovResult name(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, \
                              int32_t hLine, int32_t lStart, int32_t lCount, int32_t lBufferSize,  \
                              uint8_t* pBuffer, int16_t* pCpuError)                                \
    {                                                                                              \
        return TovReadBytes(pContextHandle, hClient, hAdapter, hLine, area, 0, lStart, lCount,     \
                            lBufferSize, pBuffer, pCpuError);                                      \
    }
#define TOVCLT_WRITE_AREA(name, area)                                                              \
    extern "C" TovResult name(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, \
                              int32_t hLine, int32_t lStart, int32_t lCount, const uint8_t* pData, \
                              int16_t* pCpuError)                                                  \
    {                                                                                              \
        return TovWriteBytes(pContextHandle, hClient, hAdapter, hLine, area, 0, lStart, lCount,    \
                             pData, pCpuError);                                                    \
    }
// Each line defines one exported function. Timers get only a read form here; counters get both a
// read and a write form.
TOVCLT_READ_AREA(TovReadPeripherieBytes, TovAreaP)
TOVCLT_READ_AREA(TovReadInputBytes, TovAreaI)
TOVCLT_READ_AREA(TovReadOutputBytes, TovAreaQ)
TOVCLT_READ_AREA(TovReadMerkerBytes, TovAreaM)
TOVCLT_READ_AREA(TovReadTimerWords, TovAreaTimer)
TOVCLT_READ_AREA(TovReadCounterWords, TovAreaCounter)
TOVCLT_WRITE_AREA(TovWritePeripherieBytes, TovAreaP)
TOVCLT_WRITE_AREA(TovWriteInputBytes, TovAreaI)
TOVCLT_WRITE_AREA(TovWriteOutputBytes, TovAreaQ)
TOVCLT_WRITE_AREA(TovWriteMerkerBytes, TovAreaM)
TOVCLT_WRITE_AREA(TovWriteCounterWords, TovAreaCounter)
#undef TOVCLT_READ_AREA
#undef TOVCLT_WRITE_AREA

extern "C" TovResult TovReadGlobalDataBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lDBNumber,
                                            int32_t lStart, int32_t lCount, int32_t lBufferSize,
                                            uint8_t* pBuffer, int16_t* pCpuError)
{
    // The DB forms pass the caller's DB number, with the area fixed to TovAreaDB.
    return TovReadBytes(pContextHandle, hClient, hAdapter, hLine, TovAreaDB, lDBNumber, lStart,
                        lCount, lBufferSize, pBuffer, pCpuError);
}

extern "C" TovResult TovWriteGlobalDataBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                             int32_t hAdapter, int32_t hLine, int32_t lDBNumber,
                                             int32_t lStart, int32_t lCount, const uint8_t* pData,
                                             int16_t* pCpuError)
{
    return TovWriteBytes(pContextHandle, hClient, hAdapter, hLine, TovAreaDB, lDBNumber, lStart,
                         lCount, pData, pCpuError);
}

TOVCLT_TWIN_DEFINE(TovWriteBit)
