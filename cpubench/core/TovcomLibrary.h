/*
 * Declares one pure virtual member per client-library function, so callers hold an ITovcomLibrary
 * reference and never call the library directly. Every member except TovServerClose returns a
 * TovResult. The handles form a chain: TovServerOpen yields a client handle, the create-adapter
 * calls take it and yield an adapter handle, and the connect calls take both and yield a line
 * handle. Every later call takes all three. Results come back through the pointer arguments.
 */
#pragma once
// The functions of the communication client library that Cpubench calls,
// behind an interface so that the connection and the worker can run against
// a scripted fake. Same names and argument order as the library; the
// production form forwards each call to the function of the same name.

#include "common/TovResult.h"
#include "common/rpc/TovRpcTypes.h"

#include <cstdint>

namespace cpubench
{
// A scripted fake derives from this class and overrides every member, since none has a default
// body.
class ITovcomLibrary
{
public:
    // The virtual destructor lets a fake be destroyed through an ITovcomLibrary pointer.
    virtual ~ITovcomLibrary() = default;

    // pContext and phClient are outputs; the context then goes to every later call and finally to
    // TovServerClose.
    virtual TovResult TovServerOpen(const char* szClientName, TovContextHandle* pContext,
                                    std::int32_t* phClient) = 0;
    virtual void TovServerClose(TovContextHandle* pContext) = 0;
    // The two baud rates are separate arguments: one for the COM port, one for the bus behind it.
    // iPGAddress and iHighestMpiSlaveNo are bus addresses.
    virtual TovResult
    TovMpiOverComPortCreateAdapterEx(TovContextHandle* pContext, std::int32_t hClient,
                                     const char* szAdapterName, const char* szDescription,
                                     const char* szComName, std::int32_t lComBaudrate,
                                     std::int32_t lBusBaudrate, std::int32_t iPGAddress,
                                     std::int32_t iHighestMpiSlaveNo, std::int32_t* phAdapter) = 0;
    // iPlcAddress selects the CPU on the bus; the line handle written to phLine identifies the
    // connection from then on.
    virtual TovResult TovMpiOverComPortConnect(TovContextHandle* pContext, std::int32_t hClient,
                                               std::int32_t hAdapter, const char* szLineName,
                                               std::int32_t iPlcAddress, std::int32_t* phLine) = 0;
    virtual TovResult TovISOonTCPCreateAdapter(TovContextHandle* pContext, std::int32_t hClient,
                                               const char* szAdapterName, const char* szDescription,
                                               const char* szLocalIPAddress,
                                               std::int32_t* phAdapter) = 0;
    // Over ISO on TCP the CPU is chosen by remote IP address and slot instead of a bus address.
    virtual TovResult TovISOonTCPConnect(TovContextHandle* pContext, std::int32_t hClient,
                                         std::int32_t hAdapter, const char* szLineName,
                                         const char* szRemoteIPAddress, std::int32_t iSlot,
                                         std::int32_t* phLine) = 0;
    // The state is written to plLineState; the TovResult only says whether the query itself
    // worked.
    virtual TovResult TovGetLineState(TovContextHandle* pContext, std::int32_t hClient,
                                      std::int32_t hAdapter, std::int32_t hLine,
                                      std::int32_t* plLineState) = 0;
    // The header words of the answer in host order, the records as the CPU sent them.
    virtual TovResult TovSZLRead(TovContextHandle* pContext, std::int32_t hClient,
                                 std::int32_t hAdapter, std::int32_t hLine, std::int16_t sSzlId,
                                 std::int16_t sSzlIndex, std::int32_t lBufferSize,
                                 std::int32_t* plLength, std::uint8_t* pBuffer,
                                 std::int16_t* pCpuError) = 0;
    // Start, stop and memory reset share one signature: the three handles plus an out-parameter
    // for the CPU's error word.
    virtual TovResult TovCpuStart(TovContextHandle* pContext, std::int32_t hClient,
                                  std::int32_t hAdapter, std::int32_t hLine,
                                  std::int16_t* pCpuError) = 0;
    virtual TovResult TovCpuStop(TovContextHandle* pContext, std::int32_t hClient,
                                 std::int32_t hAdapter, std::int32_t hLine,
                                 std::int16_t* pCpuError) = 0;
    virtual TovResult TovCpuMRes(TovContextHandle* pContext, std::int32_t hClient,
                                 std::int32_t hAdapter, std::int32_t hLine,
                                 std::int16_t* pCpuError) = 0;
    // Raw request and answer buffers with 16-bit lengths. pusAnswerLength is a pointer because the
    // length of the answer comes back through it.
    virtual TovResult TovDoBackup(TovContextHandle* pContext, std::int32_t hClient,
                                  std::int32_t hAdapter, std::int32_t hLine,
                                  const std::uint8_t* pRequest, std::uint16_t usRequestLength,
                                  std::uint8_t* pAnswer, std::uint16_t* pusAnswerLength,
                                  std::int16_t* pCpuError) = 0;
    // lCount entries are read from pEntries.
    virtual TovResult TovDeleteBlocksType(TovContextHandle* pContext, std::int32_t hClient,
                                          std::int32_t hAdapter, std::int32_t hLine,
                                          std::int32_t lCount, const TovBlockEntry* pEntries) = 0;
    virtual TovResult TovCompress(TovContextHandle* pContext, std::int32_t hClient,
                                  std::int32_t hAdapter, std::int32_t hLine) = 0;
    // A WLD file into the CPU, and the CPU's blocks into a new WLD file.
    virtual TovResult TovWLDSchreiben(TovContextHandle* pContext, std::int32_t hClient,
                                      std::int32_t hAdapter, std::int32_t hLine,
                                      const char* szFilePath, TovProgressCallback callback) = 0;
    // Takes the same arguments as TovWLDSchreiben, only in the other direction.
    virtual TovResult TovWLDLesen(TovContextHandle* pContext, std::int32_t hClient,
                                  std::int32_t hAdapter, std::int32_t hLine, const char* szFilePath,
                                  TovProgressCallback callback) = 0;
};

// The client library itself, one for the process.
ITovcomLibrary& TovcomLibrary();
} // namespace cpubench
