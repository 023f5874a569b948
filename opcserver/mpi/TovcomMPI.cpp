/*
 * Adapts the TovcomClt library to the ITovcomMPI interface so that the reader and writer can call
 * either the library or a test fake. CTovcomClt has no state of its own: every override hands its
 * arguments straight to the library function of the same name. The read list and response arrive
 * as raw byte buffers and are only reinterpreted as the library's structs; the static_asserts
 * below tie those structs to the buffer sizes callers allocate. TovWriteBytes is the one method
 * that chooses among library calls, by area. CreateTovcomMPI is the only way callers obtain an
 * instance.
 */
#include "opcserver/mpi/TovcomMPI.h"

#include "comclient/TovcomClt.h"

namespace tagserver
{
namespace
{
// Has no members, so any number of instances behave alike; the overrides add no checks,
// conversions or retries of their own.
class CTovcomClt : public ITovcomMPI
{
public:
    TovResult TovServerOpen(const char* szClientName, TovContextHandle* pContext,
                            std::int32_t* phClient) override
    {
        return ::TovServerOpen(szClientName, pContext, phClient);
    }
    void TovServerClose(TovContextHandle* pContext) override { ::TovServerClose(pContext); }
    TovResult TovMpiOverComPortCreateAdapter(TovContextHandle* pContext, std::int32_t hClient,
                                             const char* szComName, std::int32_t iComBaudrate,
                                             std::int32_t iBusBaudrate, std::int32_t iPGAddress,
                                             std::int32_t iHighestMpiSlaveNo,
                                             std::int32_t* phAdapter) override
    {
        return ::TovMpiOverComPortCreateAdapter(pContext, hClient, szComName, iComBaudrate,
                                                iBusBaudrate, iPGAddress, iHighestMpiSlaveNo,
                                                phAdapter);
    }
    TovResult TovMpiOverComPortConnect(TovContextHandle* pContext, std::int32_t hClient,
                                       std::int32_t hAdapter, const char* szLineName,
                                       std::int32_t iPlcAddress, std::int32_t* phLine) override
    {
        return ::TovMpiOverComPortConnect(pContext, hClient, hAdapter, szLineName, iPlcAddress,
                                          phLine);
    }
    TovResult TovDisConnect(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                            std::int32_t hLine) override
    {
        return ::TovDisConnect(pContext, hClient, hAdapter, hLine);
    }
    // pList is the caller's kReadListBytes buffer; Init and Add work on that memory in place, and
    // the same buffer is later handed to TovReadMultipleBytes.
    TovResult Tov_MRL_Request_Init(std::uint8_t* pList) override
    {
        return ::Tov_MRL_Request_Init(ReadList(pList));
    }
    TovResult Tov_MRL_Request_Add(std::uint8_t* pList, std::int32_t iTag, TovArea eArea,
                                  std::int32_t iDBNumber, std::int32_t iStart,
                                  std::int32_t iCount) override
    {
        return ::Tov_MRL_Request_Add(ReadList(pList), iTag, eArea, iDBNumber, iStart, iCount);
    }
    TovResult TovReadMultipleBytes(TovContextHandle* pContext, std::int32_t hClient,
                                   std::int32_t hAdapter, std::int32_t hLine, std::uint8_t* pList,
                                   std::uint8_t* pResponse, std::int16_t* pwPlcError) override
    {
        // pResponse must hold kReadResponseBytes, the size the static_assert below ties to
        // TovMultipleResponse; this call writes the library's answer into it.
        return ::TovReadMultipleBytes(pContext, hClient, hAdapter, hLine, ReadList(pList),
                                      reinterpret_cast<TovMultipleResponse*>(pResponse),
                                      pwPlcError);
    }
    TovResult TovWriteBit(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                          std::int32_t hLine, TovArea eArea, std::int32_t iDBNumber,
                          std::int32_t iByte, std::int32_t iBit, const std::uint8_t* pValue,
                          std::int16_t* pwPlcError) override
    {
        return ::TovWriteBit(pContext, hClient, hAdapter, hLine, eArea, iDBNumber, iByte, iBit,
                             pValue, pwPlcError);
    }
    TovResult TovWriteBytes(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                            std::int32_t hLine, TovArea eArea, std::int32_t iDBNumber,
                            std::int32_t iStart, std::int32_t iCount, const std::uint8_t* pData,
                            std::int16_t* pwPlcError) override
    {
        // Data blocks, inputs, outputs, flags and counters each get an area-specific library call.
        // Only the data-block call receives iDBNumber; the other four drop it. Every other area
        // falls through to the generic ::TovWriteBytes, which receives both the area and the
        // data-block number.
        switch (eArea)
        {
        case TovAreaDB:
            return ::TovWriteGlobalDataBytes(pContext, hClient, hAdapter, hLine, iDBNumber, iStart,
                                             iCount, pData, pwPlcError);
        case TovAreaI:
            return ::TovWriteInputBytes(pContext, hClient, hAdapter, hLine, iStart, iCount, pData,
                                        pwPlcError);
        case TovAreaQ:
            return ::TovWriteOutputBytes(pContext, hClient, hAdapter, hLine, iStart, iCount, pData,
                                         pwPlcError);
        case TovAreaM:
            return ::TovWriteMerkerBytes(pContext, hClient, hAdapter, hLine, iStart, iCount, pData,
                                         pwPlcError);
        // iStart and iCount pass through unchanged, so the caller must already give the first
        // counter number and the byte count. In the writer tests, counters at byte 10 with 4 bytes
        // reach this point as start 5, count 4.
        case TovAreaCounter:
            return ::TovWriteCounterWords(pContext, hClient, hAdapter, hLine, iStart, iCount, pData,
                                          pwPlcError);
        default:
            return ::TovWriteBytes(pContext, hClient, hAdapter, hLine, eArea, iDBNumber, iStart,
                                   iCount, pData, pwPlcError);
        }
    }

private:
    // Only reinterprets the buffer as the library's struct. The caller's memory must therefore
    // have that layout and at least kReadListBytes.
    static TovMultipleReadList* ReadList(std::uint8_t* pList)
    {
        return reinterpret_cast<TovMultipleReadList*>(pList);
    }
};
// The build fails if the library's structs ever differ in size from the constants callers use to
// size their buffers.
static_assert(sizeof(TovMultipleReadList) == kReadListBytes);
static_assert(sizeof(TovMultipleResponse) == kReadResponseBytes);
} // namespace

// Each call returns a new instance, owned by the caller.
std::unique_ptr<ITovcomMPI> CreateTovcomMPI()
{
    return std::make_unique<CTovcomClt>();
}
} // namespace tagserver
