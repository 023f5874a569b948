/*
 * Production implementation of ITovcomLibrary: each override forwards its arguments unchanged to
 * the global client-library function of the same name and returns that function's result
 * unchanged. The class keeps no state of its own. The one instance lives in a function-local
 * static handed out by TovcomLibrary(), so the connection code and the worker share it.
 */
#include "cpubench/core/TovcomLibrary.h"

#include "comclient/TovcomClt.h"

namespace cpubench
{
namespace
{
// Final and in an anonymous namespace, so code outside this unit reaches it only through the
// ITovcomLibrary reference from TovcomLibrary().
class CTovcomLibrary final : public ITovcomLibrary
{
public:
    TovResult TovServerOpen(const char* szClientName, TovContextHandle* pContext,
                            std::int32_t* phClient) override
    {
        // The leading "::" is required throughout. Without it the unqualified name would find this
        // member function itself and the call would recurse forever instead of reaching the
        // library.
        return ::TovServerOpen(szClientName, pContext, phClient);
    }
    // The only call with no result to hand back; it forwards the context filled by TovServerOpen.
    void TovServerClose(TovContextHandle* pContext) override { ::TovServerClose(pContext); }
    TovResult TovMpiOverComPortCreateAdapterEx(TovContextHandle* pContext, std::int32_t hClient,
                                               const char* szAdapterName, const char* szDescription,
                                               const char* szComName, std::int32_t lComBaudrate,
                                               std::int32_t lBusBaudrate, std::int32_t iPGAddress,
                                               std::int32_t iHighestMpiSlaveNo,
                                               std::int32_t* phAdapter) override
    {
        // The COM-port, baud-rate and address arguments pass through untouched; any range checking
        // is left to the library.
        return ::TovMpiOverComPortCreateAdapterEx(pContext, hClient, szAdapterName, szDescription,
                                                  szComName, lComBaudrate, lBusBaudrate, iPGAddress,
                                                  iHighestMpiSlaveNo, phAdapter);
    }
    TovResult TovMpiOverComPortConnect(TovContextHandle* pContext, std::int32_t hClient,
                                       std::int32_t hAdapter, const char* szLineName,
                                       std::int32_t iPlcAddress, std::int32_t* phLine) override
    {
        // The handle written to phLine here comes straight from the library, as do the handles of
        // the other connect and create calls.
        return ::TovMpiOverComPortConnect(pContext, hClient, hAdapter, szLineName, iPlcAddress,
                                          phLine);
    }
    TovResult TovISOonTCPCreateAdapter(TovContextHandle* pContext, std::int32_t hClient,
                                       const char* szAdapterName, const char* szDescription,
                                       const char* szLocalIPAddress,
                                       std::int32_t* phAdapter) override
    {
        // Same shape as the MPI variant, but the adapter is bound to a local IP address string
        // instead of a COM port.
        return ::TovISOonTCPCreateAdapter(pContext, hClient, szAdapterName, szDescription,
                                          szLocalIPAddress, phAdapter);
    }
    TovResult TovISOonTCPConnect(TovContextHandle* pContext, std::int32_t hClient,
                                 std::int32_t hAdapter, const char* szLineName,
                                 const char* szRemoteIPAddress, std::int32_t iSlot,
                                 std::int32_t* phLine) override
    {
        return ::TovISOonTCPConnect(pContext, hClient, hAdapter, szLineName, szRemoteIPAddress,
                                    iSlot, phLine);
    }
    TovResult TovGetLineState(TovContextHandle* pContext, std::int32_t hClient,
                              std::int32_t hAdapter, std::int32_t hLine,
                              std::int32_t* plLineState) override
    {
        return ::TovGetLineState(pContext, hClient, hAdapter, hLine, plLineState);
    }
    TovResult TovSZLRead(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                         std::int32_t hLine, std::int16_t sSzlId, std::int16_t sSzlIndex,
                         std::int32_t lBufferSize, std::int32_t* plLength, std::uint8_t* pBuffer,
                         std::int16_t* pCpuError) override
    {
        // SZL id and index travel as signed 16-bit values. The list ids in SzlAnswers.h are all
        // below 0x8000, so converting them keeps their value. lBufferSize is the capacity of
        // pBuffer, and plLength receives what the library reports.
        return ::TovSZLRead(pContext, hClient, hAdapter, hLine, sSzlId, sSzlIndex, lBufferSize,
                            plLength, pBuffer, pCpuError);
    }
    TovResult TovCpuStart(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                          std::int32_t hLine, std::int16_t* pCpuError) override
    {
        // Start, stop and memory reset each report the CPU's own error word through pCpuError,
        // separately from the returned TovResult.
        return ::TovCpuStart(pContext, hClient, hAdapter, hLine, pCpuError);
    }
    TovResult TovCpuStop(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                         std::int32_t hLine, std::int16_t* pCpuError) override
    {
        return ::TovCpuStop(pContext, hClient, hAdapter, hLine, pCpuError);
    }
    TovResult TovCpuMRes(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                         std::int32_t hLine, std::int16_t* pCpuError) override
    {
        return ::TovCpuMRes(pContext, hClient, hAdapter, hLine, pCpuError);
    }
    TovResult TovDoBackup(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                          std::int32_t hLine, const std::uint8_t* pRequest,
                          std::uint16_t usRequestLength, std::uint8_t* pAnswer,
                          std::uint16_t* pusAnswerLength, std::int16_t* pCpuError) override
    {
        // Request and answer lengths are 16-bit, so neither buffer can be described as longer than
        // 65535 bytes.
        return ::TovDoBackup(pContext, hClient, hAdapter, hLine, pRequest, usRequestLength, pAnswer,
                             pusAnswerLength, pCpuError);
    }
    TovResult TovDeleteBlocksType(TovContextHandle* pContext, std::int32_t hClient,
                                  std::int32_t hAdapter, std::int32_t hLine, std::int32_t lCount,
                                  const TovBlockEntry* pEntries) override
    {
        return ::TovDeleteBlocksType(pContext, hClient, hAdapter, hLine, lCount, pEntries);
    }
    TovResult TovCompress(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                          std::int32_t hLine) override
    {
        return ::TovCompress(pContext, hClient, hAdapter, hLine);
    }
    TovResult TovWLDSchreiben(TovContextHandle* pContext, std::int32_t hClient,
                              std::int32_t hAdapter, std::int32_t hLine, const char* szFilePath,
                              TovProgressCallback callback) override
    {
        // The progress callback is handed over as is; when and on which thread it runs is up to
        // the library.
        return ::TovWLDSchreiben(pContext, hClient, hAdapter, hLine, szFilePath, callback);
    }
    TovResult TovWLDLesen(TovContextHandle* pContext, std::int32_t hClient, std::int32_t hAdapter,
                          std::int32_t hLine, const char* szFilePath,
                          TovProgressCallback callback) override
    {
        return ::TovWLDLesen(pContext, hClient, hAdapter, hLine, szFilePath, callback);
    }
};
} // namespace

ITovcomLibrary& TovcomLibrary()
{
    // A function-local static is constructed on the first call, and C++11 makes that
    // initialization thread-safe. Since the object holds no state, one shared instance is enough
    // for the process.
    static CTovcomLibrary library;
    return library;
}
} // namespace cpubench
