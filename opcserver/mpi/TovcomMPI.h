#pragma once
// The TovcomClt functions that the MPI driver calls, behind an interface so
// that the reader and the writer can run against a scripted fake. The
// production form forwards each call to the function of the same name.
// The read list and the response block are the caller's memory in the
// layouts of TovMultipleReadList and TovMultipleResponse.

#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "common/rpc/TovRpcTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tagserver
{
constexpr std::size_t kReadListBytes = 260;
// 8 bytes of cursor and length, then the answer of up to 18 records.
constexpr std::size_t kReadResponseBytes = 304;

class ITovcomMPI
{
public:
    virtual ~ITovcomMPI() = default;

    virtual TovResult TovServerOpen(const char* szClientName, TovContextHandle* pContext,
                                    std::int32_t* phClient) = 0;
    virtual void TovServerClose(TovContextHandle* pContext) = 0;
    virtual TovResult
    TovMpiOverComPortCreateAdapter(TovContextHandle* pContext, std::int32_t hClient,
                                   const char* szComName, std::int32_t iComBaudrate,
                                   std::int32_t iBusBaudrate, std::int32_t iPGAddress,
                                   std::int32_t iHighestMpiSlaveNo, std::int32_t* phAdapter) = 0;
    virtual TovResult TovMpiOverComPortConnect(TovContextHandle* pContext, std::int32_t hClient,
                                               std::int32_t hAdapter, const char* szLineName,
                                               std::int32_t iPlcAddress, std::int32_t* phLine) = 0;
    virtual TovResult TovDisConnect(TovContextHandle* pContext, std::int32_t hClient,
                                    std::int32_t hAdapter, std::int32_t hLine) = 0;

    // Local functions on the caller's read list.
    virtual TovResult Tov_MRL_Request_Init(std::uint8_t* pList) = 0;
    virtual TovResult Tov_MRL_Request_Add(std::uint8_t* pList, std::int32_t iTag, TovArea eArea,
                                          std::int32_t iDBNumber, std::int32_t iStart,
                                          std::int32_t iCount) = 0;
    virtual TovResult TovReadMultipleBytes(TovContextHandle* pContext, std::int32_t hClient,
                                           std::int32_t hAdapter, std::int32_t hLine,
                                           std::uint8_t* pList, std::uint8_t* pResponse,
                                           std::int16_t* pwPlcError) = 0;

    virtual TovResult TovWriteBit(TovContextHandle* pContext, std::int32_t hClient,
                                  std::int32_t hAdapter, std::int32_t hLine, TovArea eArea,
                                  std::int32_t iDBNumber, std::int32_t iByte, std::int32_t iBit,
                                  const std::uint8_t* pValue, std::int16_t* pwPlcError) = 0;
    // Bytes of data blocks, inputs, outputs and flags; counters from the
    // first counter with the byte count.
    virtual TovResult TovWriteBytes(TovContextHandle* pContext, std::int32_t hClient,
                                    std::int32_t hAdapter, std::int32_t hLine, TovArea eArea,
                                    std::int32_t iDBNumber, std::int32_t iStart,
                                    std::int32_t iCount, const std::uint8_t* pData,
                                    std::int16_t* pwPlcError) = 0;
};

// The TovcomClt library itself.
std::unique_ptr<ITovcomMPI> CreateTovcomMPI();
} // namespace tagserver
