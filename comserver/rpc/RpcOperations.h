/*
 * Declares the manager object of the RPC interface: one overriding virtual per operation, grouped
 * into sessions, adapters and lines, CPU services, block services, MPI lines and variable
 * services, plus the stored shutdown callable. The session routines, the client list, rundown and
 * cancel have their bodies in RpcOperations.cpp. The listener owns one instance and builds its
 * server stub from it.
 */
#pragma once
// The manager routines of the RPC interface: the session operations and the
// context rundown. The context of a client designates its CTovClient.
// An operation gets its body by overriding its routine here; the body starts
// with CheckContextAndClient under the server lock (RpcChecks.h). Until then
// CTovRpcCheckedDefaults runs the checks and answers "function not supported".

#include "comserver/rpc/RpcChecks.h"

#include <functional>
#include <utility>

// Every routine is marked override, so each signature has to match its virtual in
// CTovRpcCheckedDefaults exactly. A changed parameter type fails to compile instead of adding a
// new overload.
class CTovRpcOperations : public CTovRpcCheckedDefaults
{
public:
    // shutdown: the program's stop, which the shutdown operation runs.
    explicit CTovRpcOperations(std::function<void()> shutdown) : m_Shutdown(std::move(shutdown)) {}

    // Creates a client named Clientname and returns its context and handle. A null or empty name,
    // or a failed creation, returns an error with a null context and handle 0 and leaves no client
    // registered.
    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char* Clientname,
                                int32_t* phClient) override;
    // Runs the rundown on *pContextHandle, then sets it to null.
    void TovRPC_ServerClose(TovContextHandle* pContextHandle) override;
    // Runs the stored shutdown callable and nothing else.
    void TovRPC_Shutdown() override;
    // Fills *plLength from the registry and *ppList with a malloc'd copy of the client record, or
    // null when the record is empty; the caller frees the copy.
    TovResult TovRPC_GetListOfClients(TovContextHandle* pContextHandle, int32_t* plLength,
                                      uint8_t** ppList) override;
    // Gives up the client's adapters and deletes the client. A null or unknown context is only
    // logged.
    void TovRPC_rundown(TovContextHandle context) override;
    // Cancels the calls of the context's client. Unknown contexts are ignored without a log line.
    void TovRPC_cancel(TovContextHandle context) override;

    // Adapters, lines and raw data.
    TovResult TovRPC_MpiOverComPortCreateAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                                 const char* ComName, int32_t ComBaudrate,
                                                 int32_t BusBaudrate, int32_t PGAddress,
                                                 int32_t iHighestMpiSlaveNo,
                                                 int32_t* phAdapter) override;
    // Takes the same serial and bus settings as the plain variant, plus an adapter name and a
    // description.
    TovResult TovRPC_MpiOverComPortCreateAdapterEx(TovContextHandle* pContextHandle,
                                                   int32_t hClient, const char* pszAdapterName,
                                                   const char* pszAdapterDescription,
                                                   const char* ComName, int32_t ComBaudrate,
                                                   int32_t BusBaudrate, int32_t PGAddress,
                                                   int32_t iHighestMpiSlaveNo,
                                                   int32_t* phAdapter) override;
    // Returns a list as a length and a buffer through out pointers, the same pair of outputs as
    // the client list.
    TovResult TovRPC_GetPlcList(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t* plLength, uint8_t** ppList) override;
    // The only adapter-level routine with a wait time, lWaitMs.
    TovResult TovRPC_MpiOverComPortGetAdapterStatus(TovContextHandle* pContextHandle,
                                                    int32_t hClient, int32_t hAdapter,
                                                    int32_t lWaitMs, int32_t* plLength,
                                                    uint8_t** ppStatus) override;
    // Takes no line handle; it addresses the adapter as a whole.
    TovResult TovRPC_DeleteAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter) override;
    // Addresses the line by three handles: client, adapter and line.
    TovResult TovRPC_DisConnect(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine) override;
    // Takes lLength bytes at pData. The data is const, so the routine only reads it.
    TovResult TovRPC_Send(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                          int32_t hLine, int32_t lLength, const uint8_t* pData) override;
    // The counterpart of Send, with a wait time. The received bytes come back through ppData, with
    // their count in plLength.
    TovResult TovRPC_Receive(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int32_t lWaitMs, int32_t* plLength,
                             uint8_t** ppData) override;
    // The state comes back as a single int32 through plLineState.
    TovResult TovRPC_GetLineState(TovContextHandle* pContextHandle, int32_t hClient,
                                  int32_t hAdapter, int32_t hLine, int32_t* plLineState) override;
    // Binds the adapter to LocalIPAddress and names and describes it like the Ex MPI variant.
    TovResult TovRPC_ISOonTCPCreateAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                           const char* pszAdapterName,
                                           const char* pszAdapterDescription,
                                           const char* LocalIPAddress, int32_t* phAdapter) override;
    // Creates a line to a remote address and slot on an ISO-on-TCP adapter and returns its handle
    // in phLine.
    TovResult TovRPC_ISOonTCPConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, const char* pszLineName,
                                     const char* pszRemoteIPAddress, int32_t Slot,
                                     int32_t* phLine) override;

    // CPU services.
    TovResult TovRPC_CpuStart(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                              int32_t hLine, int16_t* pCpuError) override;
    // Like CpuStart and CpuMRes, it keeps two results apart: the TovResult, and a 16-bit CPU error
    // through pCpuError.
    TovResult TovRPC_CpuStop(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int16_t* pCpuError) override;
    TovResult TovRPC_CpuMRes(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int16_t* pCpuError) override;
    // The SZL id and index are 16-bit signed values. The data comes back as a length and a buffer.
    TovResult TovRPC_SZLRead(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int16_t sSzlId, int16_t sSzlIndex, int32_t* plLength,
                             uint8_t** ppData, int16_t* pCpuError) override;
    // The date and time travel as lLength raw bytes; DateTimeGet returns the same shape.
    TovResult TovRPC_DateTimeSet(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t lLength,
                                 const uint8_t* pDateTime, int16_t* pCpuError) override;
    TovResult TovRPC_DateTimeGet(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t* plLength,
                                 uint8_t** ppDateTime, int16_t* pCpuError) override;
    // Takes parameter bytes in and returns answer bytes out, together with the CPU error.
    TovResult TovRPC_DoBackup(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                              int32_t hLine, int32_t lLength, const uint8_t* pParameters,
                              int32_t* plAnswerLength, uint8_t** ppAnswer,
                              int16_t* pCpuError) override;
    // Has no outputs beyond the TovResult.
    TovResult TovRPC_CheckCpuType(TovContextHandle* pContextHandle, int32_t hClient,
                                  int32_t hAdapter, int32_t hLine) override;

    // Block services.
    TovResult TovRPC_Compress(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                              int32_t hLine) override;
    // lMakeValid is passed as an int32 flag together with the block record.
    TovResult TovRPC_BausteinSchreiben(TovContextHandle* pContextHandle, int32_t hClient,
                                       int32_t hAdapter, int32_t hLine, int32_t lLength,
                                       const uint8_t* pBlockRecord, int32_t lMakeValid) override;
    // Unlike the other reads, it writes into the caller's buffer pBuffer of lBufferSize bytes and
    // reports the length in plLength, so the caller owns the memory.
    TovResult TovRPC_BausteinLesen(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lBlockNumber,
                                   int32_t lBlockType, int32_t lBufferSize, uint8_t* pBuffer,
                                   int32_t* plLength) override;
    // Same shape as BausteinLesen, but it selects the block by lListIndex instead of lBlockNumber.
    TovResult TovRPC_BausteinLesenIndex(TovContextHandle* pContextHandle, int32_t hClient,
                                        int32_t hAdapter, int32_t hLine, int32_t lListIndex,
                                        int32_t lBlockType, int32_t lBufferSize, uint8_t* pBuffer,
                                        int32_t* plLength) override;
    // The block is given by number and letter, each as an int32.
    TovResult TovRPC_BausteinGueltigSetzen(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, int32_t hLine, int32_t lBlockNumber,
                                           int32_t lBlockLetter) override;
    // In C++ this array parameter is a plain int16_t pointer, and the bound 7 is not checked by
    // the compiler.
    TovResult TovRPC_BausteinUebersicht(TovContextHandle* pContextHandle, int32_t hClient,
                                        int32_t hAdapter, int32_t hLine,
                                        int16_t psCounts[7]) override;
    // Reads lCount TovBlockEntry records at pEntries; the entries are const.
    TovResult TovRPC_BausteinGueltigSetzenBlock(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine, int32_t lCount,
                                                const TovBlockEntry* pEntries) override;
    // Shares its parameter list with BausteinGueltigSetzenBlock and DeleteBlocksType.
    TovResult TovRPC_DeleteBlocks(TovContextHandle* pContextHandle, int32_t hClient,
                                  int32_t hAdapter, int32_t hLine, int32_t lCount,
                                  const TovBlockEntry* pEntries) override;
    TovResult TovRPC_DeleteBlocksType(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, int32_t lCount,
                                      const TovBlockEntry* pEntries) override;
    // Takes a path string rather than byte buffers, as WLDSchreiben does.
    TovResult TovRPC_WLDLesen(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                              int32_t hLine, const char* pszFilePath) override;
    TovResult TovRPC_WLDSchreiben(TovContextHandle* pContextHandle, int32_t hClient,
                                  int32_t hAdapter, int32_t hLine,
                                  const char* pszFilePath) override;
    // MPI lines.
    TovResult TovRPC_MpiOverComPortConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, const char* pszLineName,
                                           int32_t PlcAddress, int32_t* phLine) override;
    // Takes the same parameters as MpiOverComPortConnect.
    TovResult TovRPC_MpiOverComPortCreateLine(TovContextHandle* pContextHandle, int32_t hClient,
                                              int32_t hAdapter, const char* pszLineName,
                                              int32_t PlcAddress, int32_t* phLine) override;
    // Takes an existing line handle instead of a line name and address.
    TovResult TovRPC_ConnectLine(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine) override;
    TovResult TovRPC_SetPDUSize(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int32_t lPduSize) override;
    // lSwitch is an int32 flag, as in SendCTAfterCR.
    TovResult TovRPC_NegotiatePDUSize(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, int32_t lSwitch) override;
    TovResult TovRPC_SendCTAfterCR(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lSwitch) override;
    // The four Set...String routines share one shape: lLength bytes at pData.
    TovResult TovRPC_SetCRString(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t lLength,
                                 const uint8_t* pData) override;
    TovResult TovRPC_SetCROptionString(TovContextHandle* pContextHandle, int32_t hClient,
                                       int32_t hAdapter, int32_t hLine, int32_t lLength,
                                       const uint8_t* pData) override;
    TovResult TovRPC_SetCTString(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t lLength,
                                 const uint8_t* pData) override;
    TovResult TovRPC_SetDRString(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t lLength,
                                 const uint8_t* pData) override;
    // This routine and GetCTReceivedString return bytes through a length and a buffer out pointer.
    TovResult TovRPC_GetCCReceivedString(TovContextHandle* pContextHandle, int32_t hClient,
                                         int32_t hAdapter, int32_t hLine, int32_t* plLength,
                                         uint8_t** ppData) override;
    TovResult TovRPC_GetCTReceivedString(TovContextHandle* pContextHandle, int32_t hClient,
                                         int32_t hAdapter, int32_t hLine, int32_t* plLength,
                                         uint8_t** ppData) override;

    // Variable services.
    TovResult TovRPC_ReadDataTypes(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lAnyLength,
                                   const uint8_t* pAnyPointer, int32_t* plDataLength,
                                   uint8_t** ppData, int16_t* pCpuError) override;
    // Takes the context by value, as WriteBytes does; the other routines take a pointer to it.
    TovResult TovRPC_ReadBytes(TovContextHandle ContextHandle, int32_t hClient, int32_t hAdapter,
                               int32_t hLine, uint8_t uArea, int16_t sDBNumber, int16_t sStart,
                               int16_t sCount, int32_t* plLength, uint8_t** ppData,
                               int16_t* pCpuError) override;
    // No separate byte length comes with pData, unlike WriteDataTypes.
    TovResult TovRPC_WriteBytes(TovContextHandle ContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, uint8_t uArea, int16_t sDBNumber, int16_t sStart,
                                int16_t sCount, const uint8_t* pData, int16_t* pCpuError) override;
    // Takes one buffer with its length, where ReadDataTypes takes the any-pointer in and returns
    // the data separately.
    TovResult TovRPC_WriteDataTypes(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pAnyAndData, int16_t* pCpuError) override;
    TovResult TovRPC_ReadBit(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int32_t lAnyLength, const uint8_t* pAnyPointer,
                             int32_t* plDataLength, uint8_t** ppData, int16_t* pCpuError) override;
    TovResult TovRPC_WriteBit(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                              int32_t hLine, int32_t lLength, const uint8_t* pAnyAndData,
                              int16_t* pCpuError) override;
    // Takes item bytes in and returns record bytes out, each with its own length.
    TovResult TovRPC_ReadMultipleDataTypes(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, int32_t hLine, int32_t lItemsLength,
                                           const uint8_t* pItems, int32_t* plRecordsLength,
                                           uint8_t** ppRecords, int16_t* pCpuError) override;
    // Has two inputs, items and data, each with its own length, and returns records like
    // ReadMultipleDataTypes.
    TovResult TovRPC_WriteMultipleDataTypes(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lItemsLength,
                                            const uint8_t* pItems, int32_t lDataLength,
                                            const uint8_t* pData, int32_t* plRecordsLength,
                                            uint8_t** ppRecords, int16_t* pCpuError) override;

private:
    // Called by TovRPC_Shutdown; it is set once by the constructor.
    std::function<void()> m_Shutdown;
};
