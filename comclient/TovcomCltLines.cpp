// The functions of adapters, lines and raw data: each is the wrapper of one
// operation, with the null-context code and the local checks of its own.

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "comclient/TovcomClt.h"
#include "common/TovResult.h"

using namespace tovclt;

namespace
{
// Client entry points for adapters, lines and raw data, each forwarding one operation to its
// stub::TovRPC_ function with the context handle and the caller's client, adapter and line
// handles. Most of them first reject a null context through IsNullContext and return whatever
// Settle makes of the stub's outcome. The three that hand back bytes keep the answer in a
// CRpcBuffer instead. They return TransportFailed's result when the outcome was not delivered, and
// only then copy into the caller's memory. Handles build on each other: a create call turns
// hClient into an adapter handle, a connect turns that into a line handle, and send and receive
// name all three.
constexpr std::int32_t kMaxRawBytes = 240;
constexpr std::int32_t kLineDataUnitSize = 210;
constexpr std::int32_t kPlcListLength = 130;
constexpr std::int32_t kMpiStatusLength = 33;
} // namespace

// A null context is rejected locally as the first parameter, before any stub call; every other
// argument, ComName included, goes to the stub unchecked.
extern "C" TovResult TovMpiOverComPortCreateAdapter(TovContextHandle* pContextHandle,
                                                    int32_t hClient, const char* ComName,
                                                    int32_t ComBaudrate, int32_t BusBaudrate,
                                                    int32_t PGAddress, int32_t iHighestMpiSlaveNo,
                                                    int32_t* phAdapter)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    // Settle receives both the context and the outcome, so the value returned is Settle's, not the
    // stub's result as such.
    return Settle(pContextHandle, stub::TovRPC_MpiOverComPortCreateAdapter(
                                      pContextHandle, hClient, ComName, ComBaudrate, BusBaudrate,
                                      PGAddress, iHighestMpiSlaveNo, phAdapter));
}

// Same checks as the plain creator; the adapter name and description are the only added arguments.
extern "C" TovResult
TovMpiOverComPortCreateAdapterEx(TovContextHandle* pContextHandle, int32_t hClient,
                                 const char* pszAdapterName, const char* pszAdapterDescription,
                                 const char* ComName, int32_t ComBaudrate, int32_t BusBaudrate,
                                 int32_t PGAddress, int32_t iHighestMpiSlaveNo, int32_t* phAdapter)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_MpiOverComPortCreateAdapterEx(
                      pContextHandle, hClient, pszAdapterName, pszAdapterDescription, ComName,
                      ComBaudrate, BusBaudrate, PGAddress, iHighestMpiSlaveNo, phAdapter));
}

extern "C" TovResult TovGetPlcList(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, uint8_t* pBuffer)
{
    // No null-context check is made here; the context goes straight to the stub, which fills
    // answer.n and answer.p.
    CRpcBuffer answer;
    const SOutcome outcome =
        stub::TovRPC_GetPlcList(pContextHandle, hClient, hAdapter, &answer.n, &answer.p);
    // When the request did not arrive, pBuffer is left untouched and the result comes from
    // TransportFailed, not from the stub.
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    // pBuffer carries no size, so CopyFixed is given the fixed list length of 130 instead; it runs
    // even when outcome.result reports an error.
    CopyFixed(answer, kPlcListLength, pBuffer);
    return outcome.result;
}

extern "C" TovResult TovGetMpiStatus(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t lWaitMs, uint8_t* pBuffer)
{
    CRpcBuffer answer;
    // lWaitMs goes to the stub as given; the status answer follows the same delivered-then-copy
    // path as the PLC list.
    const SOutcome outcome = stub::TovRPC_MpiOverComPortGetAdapterStatus(
        pContextHandle, hClient, hAdapter, lWaitMs, &answer.n, &answer.p);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    // The status copy uses the fixed length of 33, again with no size from the caller.
    CopyFixed(answer, kMpiStatusLength, pBuffer);
    return outcome.result;
}

extern "C" TovResult TovISOonTCPCreateAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                              const char* pszAdapterName,
                                              const char* pszAdapterDescription,
                                              const char* LocalIPAddress, int32_t* phAdapter)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle, stub::TovRPC_ISOonTCPCreateAdapter(
                                      pContextHandle, hClient, pszAdapterName,
                                      pszAdapterDescription, LocalIPAddress, phAdapter));
}

extern "C" TovResult TovDeleteAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle, stub::TovRPC_DeleteAdapter(pContextHandle, hClient, hAdapter));
}

extern "C" TovResult TovISOonTCPConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                        int32_t hAdapter, const char* pszLineName,
                                        const char* pszRemoteIPAddress, int32_t Slot,
                                        int32_t* phLine)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_ISOonTCPConnect(pContextHandle, hClient, hAdapter, pszLineName,
                                               pszRemoteIPAddress, Slot, phLine));
}

extern "C" TovResult TovDisConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_DisConnect(pContextHandle, hClient, hAdapter, hLine));
}

extern "C" TovResult TovGetLineState(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine, int32_t* plLineState)
{
    // This function and the line-size one report a null context as TOV_E_INVALID_CONTEXT_HANDLE,
    // where the create, connect, delete, disconnect and send wrappers report
    // TOV_E_INVALID_PARAMETER_1.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    return Settle(pContextHandle,
                  stub::TovRPC_GetLineState(pContextHandle, hClient, hAdapter, hLine, plLineState));
}

extern "C" TovResult TovGetLineDataUnitSize(TovContextHandle* pContextHandle, int32_t, int32_t,
                                            int32_t, int32_t* plSize)
{
    // Answered locally with no stub call: the three handles are ignored and any non-null context
    // gets 210 in plSize.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    *plSize = kLineDataUnitSize;
    return tov::TOV_OK;
}

extern "C" TovResult TovSend(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int32_t lLength, const uint8_t* pData)
{
    // The length is tested before the context, so a bad length wins even with a null context: 0
    // and 241 give TOV_E_INVALID_PARAMETER_5, while 1 to 240 pass on.
    if (lLength < 1 || lLength > kMaxRawBytes)
        return tov::TOV_E_INVALID_PARAMETER_5;
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_Send(pContextHandle, hClient, hAdapter, hLine, lLength, pData));
}

extern "C" TovResult TovReceive(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int32_t lWaitMs, int32_t lBufferSize,
                                int32_t* plCount, uint8_t* pBuffer)
{
    CRpcBuffer answer;
    // lBufferSize is not sent to the stub; plCount and pBuffer go to CopyCounted together with the
    // stub's result, and its return value is the function's.
    const SOutcome outcome = stub::TovRPC_Receive(pContextHandle, hClient, hAdapter, hLine, lWaitMs,
                                                  &answer.n, &answer.p);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    return CopyCounted(outcome.result, answer, lBufferSize, plCount, pBuffer);
}

// Only five of these wrappers get a twin definition: the Ex creator, the ISO-on-TCP creator,
// delete, connect and disconnect.
TOVCLT_TWIN_DEFINE(TovMpiOverComPortCreateAdapterEx)
TOVCLT_TWIN_DEFINE(TovISOonTCPCreateAdapter)
TOVCLT_TWIN_DEFINE(TovDeleteAdapter)
TOVCLT_TWIN_DEFINE(TovISOonTCPConnect)
TOVCLT_TWIN_DEFINE(TovDisConnect)
