// The variable services: reads and writes of areas through the job framework
// (operations 17 and 18, without the server lock) and the operations that
// build their S7 message themselves and run one direct exchange (16, 30, 31,
// 32, 50, 53). Each waits for its answer outside the server lock.

#include "comserver/rpc/RpcOperations.h"

#include "common/IsoS7Codec.h"
#include "common/TovResult.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/core/TovSettings.h"
#include "comserver/jobs/TovS7Answer.h"
#include "comserver/jobs/TovS7Exchange.h"
#include "comserver/jobs/TovTelegramm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr std::uint16_t kOpReadDataTypes = 16;
constexpr std::uint16_t kOpReadBytes = 17;
constexpr std::uint16_t kOpWriteBytes = 18;
constexpr std::uint16_t kOpWriteDataTypes = 30;
constexpr std::uint16_t kOpReadBit = 31;
constexpr std::uint16_t kOpWriteBit = 32;
constexpr std::uint16_t kOpReadMultiple = 50;
constexpr std::uint16_t kOpWriteMultiple = 53;
// An any-pointer is 10 bytes, read by the helpers below as: bytes 2-3 the count, 4-5 the DB
// number, byte 6 the area and bytes 7-9 the bit address.
constexpr std::int32_t kPointerSize = 10;
// With items of 14 bytes, 252 bytes allow at most 18 items, which also keeps the item count within
// the uint8_t it is cast to later.
constexpr std::int32_t kMaxItemsLength = 252;
// LogRefusedAnswer logs this text ahead of the answer's bytes for every operation here, the writes
// included, not only Read Data Types.
constexpr const char* kAwaitText = "await Read Data Types confirmation msg, but receiving: ";

// Bytes that go back to the client, allocated as the interface releases them.
TovResult HandOut(isos7::ByteView bytes, TovResult noMemory, int32_t* pLength, uint8_t** ppData)
{
    *pLength = 0;
    *ppData = nullptr;
    // An empty result is success with a null pointer and a zero length, so the client then has
    // nothing to release.
    if (bytes.empty())
        return tov::TOV_OK;
    *ppData = static_cast<uint8_t*>(std::malloc(bytes.size()));
    // noMemory lets each caller pick its code: the direct operations return TOV_E_OUT_OF_MEMORY
    // and TovRPC_ReadBytes returns TOV_E_TOO_MANY_DATA. The outputs stay zero and null in that
    // case.
    if (*ppData == nullptr)
        return noMemory;
    std::memcpy(*ppData, bytes.data(), bytes.size());
    *pLength = static_cast<int32_t>(bytes.size());
    return tov::TOV_OK;
}

// Copies exactly one pointer's worth of bytes, so the caller must have at least kPointerSize
// readable bytes at pBytes.
isos7::AnyPointer PointerAt(const uint8_t* pBytes)
{
    isos7::AnyPointer pointer;
    std::memcpy(pointer.data(), pBytes, pointer.size());
    return pointer;
}

// The pointers of the request items (tag and pointer, 14 bytes each).
std::vector<isos7::AnyPointer> ItemPointers(isos7::ByteView items)
{
    std::vector<isos7::AnyPointer> pointers;
    // The pointer follows each item's 4-byte tag. A trailing piece shorter than an item is
    // skipped, and IsValidItemsLength keeps callers from passing one.
    for (std::size_t i = 0; i + tovs7::kRequestItemSize <= items.size();
         i += tovs7::kRequestItemSize)
        pointers.push_back(PointerAt(items.data() + i + 4));
    return pointers;
}

bool IsValidItemsLength(std::int32_t n)
{
    // Accepts 14, 28, and so on up to 252. For example, 20 fails the multiple test and 0 fails the
    // minimum.
    return n >= static_cast<std::int32_t>(tovs7::kRequestItemSize) && n <= kMaxItemsLength &&
           n % static_cast<std::int32_t>(tovs7::kRequestItemSize) == 0;
}

// Every length refusal returns the fifth-parameter error, with the refused value logged in
// decimal. This includes the data length of the multiple write.
TovResult RefuseLength(std::uint16_t nOperation, TovContextHandle context, std::int32_t n)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    LogMessage('E', op.szClass, op.szMethod, context, "invalid sendlen %ddez", n);
    return tov::TOV_E_INVALID_PARAMETER_5;
}

// Sends the request and takes the answer to it.
TovResult Exchange(CTovS7Exchange& exchange, const isos7::Bytes& request)
{
    // Receive runs only after a successful Send. A send failure is returned unchanged, without
    // waiting for an answer.
    const TovResult result = exchange.Send(request);
    return result == tov::TOV_OK ? exchange.Receive() : result;
}

// A refused or malformed answer is logged with its bytes; one too short to
// be an acknowledgement, and a failure of the line, are not.
void LogRefusedAnswer(std::uint16_t nOperation, TovContextHandle context, TovResult result,
                      const CTovS7Exchange& exchange)
{
    const isos7::Bytes& answer = exchange.Answer();
    if (result == tov::TOV_OK || answer.size() < isos7::kAckHeaderSize)
        return;
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    LogMessageDump('E', op.szClass, op.szMethod, context, answer.data(),
                   static_cast<std::uint32_t>(answer.size()), "%s", kAwaitText);
}

// The services trace: a line per variable, the data bytes appended.
bool IsTracing()
{
    // The trace helpers do not test this themselves, so each caller checks it first and formats no
    // line while the trace is closed.
    return ServicesTrace().IsOpen();
}

// The name of the area from the low three bits of the pointer's area byte.
constexpr std::uint8_t kAreaBitsDB = 4;
// Example: an area byte of 0x84 gives 0x84 & 7 = 4, which is "DB". Low bits of 5 to 7 print "?".
const char* AreaName(const isos7::AnyPointer& pointer)
{
    static constexpr const char* kNames[] = {"P", "E", "A", "M", "DB", "?", "?", "?"};
    return kNames[pointer[6] & 7];
}

bool IsDbArea(const isos7::AnyPointer& pointer)
{
    return (pointer[6] & 7) == kAreaBitsDB;
}

// Bytes 7-9 are read as a big-endian 24-bit bit address, and shifting by 3 drops the bit number.
// Example: 00 00 50 is bit address 80, which is byte 10.
std::uint32_t StartByte(const isos7::AnyPointer& pointer)
{
    return ((std::uint32_t{pointer[7]} << 16) | (std::uint32_t{pointer[8]} << 8) | pointer[9]) >> 3;
}

// Big-endian, read the same way as the count in bytes 2-3.
std::uint16_t DbNumber(const isos7::AnyPointer& pointer)
{
    return static_cast<std::uint16_t>((pointer[4] << 8) | pointer[5]);
}

void TraceReadLine(const isos7::AnyPointer& pointer)
{
    // This is the count the pointer asks for, not the number of bytes the answer delivered.
    const std::uint16_t count = static_cast<std::uint16_t>((pointer[2] << 8) | pointer[3]);
    // A line longer than 128 bytes is cut off by snprintf rather than written past the array.
    char text[128];
    if (IsDbArea(pointer))
        std::snprintf(text, sizeof text,
                      "Read OP-Data %s%d von %d(dez) Anzahl %d(dez) Data: ", AreaName(pointer),
                      DbNumber(pointer), static_cast<int>(StartByte(pointer)), count);
    else
        std::snprintf(text, sizeof text,
                      "Read OP-Data %s von %d(dez) Anzahl %d(dez) Data: ", AreaName(pointer),
                      static_cast<int>(StartByte(pointer)), count);
    ServicesTrace().WriteLine(false, text);
}

void TraceWriteLine(const isos7::AnyPointer& pointer, std::int32_t nCount)
{
    char text[128];
    // The DB form adds the DB number. nCount is the length of the data after the pointer, not the
    // pointer's own count.
    if (IsDbArea(pointer))
        std::snprintf(text, sizeof text,
                      "Write OP-Data %s, %d von %d(dez) Anzahl %d(dez) Data: ", AreaName(pointer),
                      DbNumber(pointer), static_cast<int>(StartByte(pointer)), nCount);
    else
        std::snprintf(text, sizeof text,
                      "Write OP-Data %s von %d(dez) Anzahl %d(dez) Data:", AreaName(pointer),
                      static_cast<int>(StartByte(pointer)), nCount);
    ServicesTrace().WriteLine(false, text);
}

void TraceBytes(isos7::ByteView bytes)
{
    std::string text;
    char hex[8];
    for (std::uint8_t byte : bytes)
    {
        // Each byte becomes two hex digits and a space. For example, the bytes 0a and ff give "0a
        // ff ".
        std::snprintf(hex, sizeof hex, "%02x ", byte);
        text += hex;
    }
    ServicesTrace().WriteLine(true, text.c_str());
}

// The items of a multiple read, each with its record's bytes, or "failed".
void TraceReadRecords(isos7::ByteView items, isos7::ByteView records, bool bFailed)
{
    // offset walks the records in step with the items. Each record has an 8-byte head, with the
    // status at byte 4 and the count at byte 6 copied in host byte order, followed by count data
    // bytes.
    std::size_t offset = 0;
    for (const isos7::AnyPointer& pointer : ItemPointers(items))
    {
        TraceReadLine(pointer);
        std::uint16_t status = tov::kItemStatusFailed;
        std::uint16_t count = 0;
        // When the records end before the items, or the read failed, the item keeps the failed
        // status and gets "failed" with no data line.
        if (!bFailed && offset + 8 <= records.size())
        {
            std::memcpy(&status, records.data() + offset + 4, sizeof status);
            std::memcpy(&count, records.data() + offset + 6, sizeof count);
            TraceBytes(records.subspan(offset + 8, count));
            offset += 8u + count;
        }
        // A record with a nonzero status is also reported as failed, after its data bytes.
        if (bFailed || status != 0)
            ServicesTrace().WriteLine(true, "failed");
    }
}

// The opening of the operations that answer with a block: the answer is
// cleared before anything can fail, then the handles are checked.
TovResult EnterForBlock(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                        std::int32_t hAdapter, std::int32_t hLine, int32_t* plLength,
                        uint8_t** ppBlock, int16_t* pCpuError, STovChecked& checked)
{
    *plLength = 0;
    *ppBlock = nullptr;
    *pCpuError = 0;
    // The outputs are cleared before EnterUnlocked, so a refusal of the handles still leaves zero,
    // null and CPU error 0 for the client.
    return EnterUnlocked(nOperation, context, hClient, hAdapter, hLine, checked);
}

// Operations 16 and 31: one variable read with a pointer that the caller built.
TovResult ReadOneItem(std::uint16_t nOperation, TovContextHandle* pContextHandle,
                      std::int32_t hClient, std::int32_t hAdapter, std::int32_t hLine,
                      std::int32_t lAnyLength, const uint8_t* pAnyPointer, int32_t* plDataLength,
                      uint8_t** ppData, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    STovChecked checked;
    if (const TovResult result = EnterForBlock(nOperation, context, hClient, hAdapter, hLine,
                                               plDataLength, ppData, pCpuError, checked);
        result != tov::TOV_OK)
        return result;
    // The pointer must be exactly 10 bytes. Any other length, or a null pointer, is refused after
    // the handles have been checked.
    if (lAnyLength != kPointerSize || pAnyPointer == nullptr)
        return RefuseLength(nOperation, context, lAnyLength);
    const isos7::AnyPointer pointer = PointerAt(pAnyPointer);
    // Only operation 16 writes to the services trace; a bit read never does.
    const bool bTrace = nOperation == kOpReadDataTypes && IsTracing();
    if (bTrace)
        TraceReadLine(pointer);
    // Uses the adapter and line found by the handle check, and waits the direct-answer time rather
    // than the job time used by operations 17 and 18.
    CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::DirectAnswerMs());
    // The single pointer is passed as a span of length one.
    TovResult result = Exchange(exchange, isos7::BuildReadRequest(0, {&pointer, 1}));
    std::uint16_t uCpuError = 0;
    isos7::ByteView bytes;
    if (result == tov::TOV_OK)
        result = tovs7::CheckVarAnswer(exchange.Answer(), isos7::kFuncReadVar, 1, uCpuError);
    if (result == tov::TOV_OK)
        result = nOperation == kOpReadBit ? tovs7::TakeBitItem(exchange.Answer(), bytes)
                                          : tovs7::TakeDataTypesItem(exchange.Answer(), bytes);
    if (result == tov::TOV_OK)
        result = HandOut(bytes, tov::TOV_E_OUT_OF_MEMORY, plDataLength, ppData);
    *pCpuError = static_cast<int16_t>(uCpuError);
    // Called while the exchange still holds the answer, so a refused answer can be logged with its
    // bytes.
    LogRefusedAnswer(nOperation, context, result, exchange);
    if (bTrace)
    {
        if (result == tov::TOV_OK)
            TraceBytes(bytes);
        else
            ServicesTrace().WriteLine(true, "failed");
    }
    return result;
}

// Operations 30 and 32: one variable written with a pointer that the caller
// built, followed by the data.
TovResult WriteOneItem(std::uint16_t nOperation, TovContextHandle* pContextHandle,
                       std::int32_t hClient, std::int32_t hAdapter, std::int32_t hLine,
                       std::int32_t lLength, const uint8_t* pAnyAndData, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    *pCpuError = 0;
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(nOperation, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    const bool bBit = nOperation == kOpWriteBit;
    // A write needs its pointer and, for a bit, the value byte.
    if (lLength < kPointerSize + (bBit ? 1 : 0) || pAnyAndData == nullptr)
        return RefuseLength(nOperation, context, lLength);
    const isos7::AnyPointer pointer = PointerAt(pAnyAndData);
    // Everything after the 10 pointer bytes is data. For example, an lLength of 14 gives 4 data
    // bytes.
    const isos7::ByteView data(pAnyAndData + kPointerSize,
                               static_cast<std::size_t>(lLength - kPointerSize));
    // Only operation 30 is traced. The data lines are written before the request goes out, so they
    // appear even when the exchange fails.
    const bool bTrace = !bBit && IsTracing();
    if (bTrace)
    {
        TraceWriteLine(pointer, lLength - kPointerSize);
        TraceBytes(data);
    }
    isos7::Bytes request;
    // A bit write always declares length 1. Area bytes 0x80 to 0x85 declare the length in bits, so
    // 4 data bytes give 32. Any other area byte declares it in octets, here 4.
    if (bBit)
        request = isos7::BuildWriteRequest(pointer, isos7::kDataBit, 1, data);
    else if (pointer[6] >= 0x80 && pointer[6] <= 0x85)
        request = isos7::BuildWriteRequest(pointer, isos7::kDataByte,
                                           static_cast<std::uint16_t>(data.size() * 8), data);
    else
        request = isos7::BuildWriteRequest(pointer, isos7::kDataOctets,
                                           static_cast<std::uint16_t>(data.size()), data);
    CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::DirectAnswerMs());
    TovResult result = Exchange(exchange, request);
    std::uint16_t uCpuError = 0;
    if (result == tov::TOV_OK)
        result = tovs7::CheckVarAnswer(exchange.Answer(), isos7::kFuncWriteVar, 1, uCpuError);
    // TakeWriteResult runs only on an answer that CheckVarAnswer accepted, and its code becomes
    // the operation's result.
    if (result == tov::TOV_OK)
        result = tovs7::TakeWriteResult(exchange.Answer());
    *pCpuError = static_cast<int16_t>(uCpuError);
    LogRefusedAnswer(nOperation, context, result, exchange);
    if (bTrace)
        ServicesTrace().WriteLine(true, result == tov::TOV_OK ? "Write ok" : "Write failed");
    return result;
}
} // namespace

TovResult CTovRpcOperations::TovRPC_ReadDataTypes(TovContextHandle* pContextHandle, int32_t hClient,
                                                  int32_t hAdapter, int32_t hLine,
                                                  int32_t lAnyLength, const uint8_t* pAnyPointer,
                                                  int32_t* plDataLength, uint8_t** ppData,
                                                  int16_t* pCpuError)
{
    return ReadOneItem(kOpReadDataTypes, pContextHandle, hClient, hAdapter, hLine, lAnyLength,
                       pAnyPointer, plDataLength, ppData, pCpuError);
}

TovResult CTovRpcOperations::TovRPC_ReadBit(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lAnyLength,
                                            const uint8_t* pAnyPointer, int32_t* plDataLength,
                                            uint8_t** ppData, int16_t* pCpuError)
{
    return ReadOneItem(kOpReadBit, pContextHandle, hClient, hAdapter, hLine, lAnyLength,
                       pAnyPointer, plDataLength, ppData, pCpuError);
}

TovResult CTovRpcOperations::TovRPC_WriteDataTypes(TovContextHandle* pContextHandle,
                                                   int32_t hClient, int32_t hAdapter, int32_t hLine,
                                                   int32_t lLength, const uint8_t* pAnyAndData,
                                                   int16_t* pCpuError)
{
    return WriteOneItem(kOpWriteDataTypes, pContextHandle, hClient, hAdapter, hLine, lLength,
                        pAnyAndData, pCpuError);
}

TovResult CTovRpcOperations::TovRPC_WriteBit(TovContextHandle* pContextHandle, int32_t hClient,
                                             int32_t hAdapter, int32_t hLine, int32_t lLength,
                                             const uint8_t* pAnyAndData, int16_t* pCpuError)
{
    return WriteOneItem(kOpWriteBit, pContextHandle, hClient, hAdapter, hLine, lLength, pAnyAndData,
                        pCpuError);
}

TovResult CTovRpcOperations::TovRPC_ReadMultipleDataTypes(TovContextHandle* pContextHandle,
                                                          int32_t hClient, int32_t hAdapter,
                                                          int32_t hLine, int32_t lItemsLength,
                                                          const uint8_t* pItems,
                                                          int32_t* plRecordsLength,
                                                          uint8_t** ppRecords, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    STovChecked checked;
    if (const TovResult result = EnterForBlock(kOpReadMultiple, context, hClient, hAdapter, hLine,
                                               plRecordsLength, ppRecords, pCpuError, checked);
        result != tov::TOV_OK)
        return result;
    // The items are checked as a whole before anything is sent. A null pItems with a valid length
    // is refused, with that length in the log.
    if (!IsValidItemsLength(lItemsLength) || pItems == nullptr)
        return RefuseLength(kOpReadMultiple, context, lItemsLength);
    const isos7::ByteView items(pItems, static_cast<std::size_t>(lItemsLength));
    // At most 18 once the length check has passed, so the cast cannot wrap.
    const auto nItems = static_cast<std::uint8_t>(lItemsLength / tovs7::kRequestItemSize);
    CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::DirectAnswerMs());
    // The request carries only the items' pointers. The whole items, tags included, are passed to
    // BuildReadRecords below.
    TovResult result = Exchange(exchange, isos7::BuildReadRequest(0, ItemPointers(items)));
    std::uint16_t uCpuError = 0;
    isos7::Bytes records;
    if (result == tov::TOV_OK)
        result = tovs7::CheckVarAnswer(exchange.Answer(), isos7::kFuncReadVar, nItems, uCpuError);
    if (result == tov::TOV_OK)
        result = tovs7::BuildReadRecords(exchange.Answer(), items, records);
    if (result == tov::TOV_OK)
        result = HandOut(records, tov::TOV_E_OUT_OF_MEMORY, plRecordsLength, ppRecords);
    *pCpuError = static_cast<int16_t>(uCpuError);
    LogRefusedAnswer(kOpReadMultiple, context, result, exchange);
    // Traced after the outcome is known. On failure, records may be empty, and every item is then
    // marked "failed".
    if (IsTracing())
        TraceReadRecords(items, records, result != tov::TOV_OK);
    return result;
}

TovResult CTovRpcOperations::TovRPC_WriteMultipleDataTypes(
    TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, int32_t hLine,
    int32_t lItemsLength, const uint8_t* pItems, int32_t lDataLength, const uint8_t* pData,
    int32_t* plRecordsLength, uint8_t** ppRecords, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    STovChecked checked;
    if (const TovResult result = EnterForBlock(kOpWriteMultiple, context, hClient, hAdapter, hLine,
                                               plRecordsLength, ppRecords, pCpuError, checked);
        result != tov::TOV_OK)
        return result;
    if (!IsValidItemsLength(lItemsLength) || pItems == nullptr)
        return RefuseLength(kOpWriteMultiple, context, lItemsLength);
    // Zero data bytes are accepted, even with a null pData. A negative length, or a positive one
    // without data, is refused.
    if (lDataLength < 0 || (lDataLength > 0 && pData == nullptr))
        return RefuseLength(kOpWriteMultiple, context, lDataLength);
    const isos7::ByteView items(pItems, static_cast<std::size_t>(lItemsLength));
    const auto nItems = static_cast<std::uint8_t>(lItemsLength / tovs7::kRequestItemSize);
    const std::vector<isos7::AnyPointer> pointers = ItemPointers(items);
    CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::DirectAnswerMs());
    // pData is passed whole; BuildWriteItemsRequest decides how it is divided among the pointers.
    TovResult result = Exchange(
        exchange,
        isos7::BuildWriteItemsRequest(pointers, {pData, static_cast<std::size_t>(lDataLength)}));
    std::uint16_t uCpuError = 0;
    if (result == tov::TOV_OK)
        result = tovs7::CheckVarAnswer(exchange.Answer(), isos7::kFuncWriteVar, nItems, uCpuError);
    if (result == tov::TOV_OK)
    {
        isos7::Bytes records;
        tovs7::BuildWriteRecords(exchange.Answer(), items, records);
        result = HandOut(records, tov::TOV_E_OUT_OF_MEMORY, plRecordsLength, ppRecords);
    }
    *pCpuError = static_cast<int16_t>(uCpuError);
    LogRefusedAnswer(kOpWriteMultiple, context, result, exchange);
    // Each item's pointer is traced in the read-line format. "failed" follows only when the whole
    // operation failed.
    if (IsTracing())
        for (const isos7::AnyPointer& pointer : pointers)
        {
            TraceReadLine(pointer);
            if (result != tov::TOV_OK)
                ServicesTrace().WriteLine(true, "failed");
        }
    return result;
}

TovResult CTovRpcOperations::TovRPC_ReadBytes(TovContextHandle ContextHandle, int32_t hClient,
                                              int32_t hAdapter, int32_t hLine, uint8_t uArea,
                                              int16_t sDBNumber, int16_t sStart, int16_t sCount,
                                              int32_t* plLength, uint8_t** ppData,
                                              int16_t* pCpuError)
{
    *plLength = 0;
    *ppData = nullptr;
    *pCpuError = 0;
    // Without the server lock: the handle table has a lock of its own.
    STovChecked checked;
    // The outputs were cleared above, so a refusal here returns zero length, null data and CPU
    // error 0.
    if (const TovResult result =
            CheckHandles(kOpReadBytes, ContextHandle, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    // Unknown area bytes are refused before the cast to TovArea, so the job only ever sees known
    // areas.
    if (!isos7::IsKnownArea(uArea))
        return tov::TOV_E_INVALID_ANYPTR_REGION;
    // Negative int16 arguments become large uint16 values; for example, an sCount of -1 becomes
    // 65535. The job, not this function, judges the amount.
    CReadData job(static_cast<TovArea>(uArea), static_cast<std::uint16_t>(sDBNumber),
                  static_cast<std::uint16_t>(sStart), static_cast<std::uint16_t>(sCount));
    // Each wait of the job is bounded by the job-answer time rather than the direct-answer time.
    CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::JobAnswerMs());
    const TovResult result = job.Run(exchange);
    if (result != tov::TOV_OK)
        return result;
    // If the client copy cannot be allocated, the result is TOV_E_TOO_MANY_DATA. On every path of
    // this operation, pCpuError stays 0.
    return HandOut(job.Data(), tov::TOV_E_TOO_MANY_DATA, plLength, ppData);
}

TovResult CTovRpcOperations::TovRPC_WriteBytes(TovContextHandle ContextHandle, int32_t hClient,
                                               int32_t hAdapter, int32_t hLine, uint8_t uArea,
                                               int16_t sDBNumber, int16_t sStart, int16_t sCount,
                                               const uint8_t* pData, int16_t* pCpuError)
{
    *pCpuError = 0;
    // Without the server lock: the handle table has a lock of its own.
    STovChecked checked;
    if (const TovResult result =
            CheckHandles(kOpWriteBytes, ContextHandle, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    if (!isos7::IsKnownArea(uArea))
        return tov::TOV_E_INVALID_ANYPTR_REGION;
    const auto eArea = static_cast<TovArea>(uArea);
    const auto nCount = static_cast<std::uint16_t>(sCount);
    // Timers and counters are written whole: 2 bytes each.
    if ((isos7::IsTimerOrCounter(eArea) && nCount % 2 != 0) || (nCount > 0 && pData == nullptr))
        return tov::TOV_E_INVALID_AMOUNT;
    // The job receives nCount bytes from pData, runs the exchange itself, and its result is
    // returned unchanged.
    CWriteData job(eArea, static_cast<std::uint16_t>(sDBNumber), static_cast<std::uint16_t>(sStart),
                   {pData, nCount});
    CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::JobAnswerMs());
    return job.Run(exchange);
}
