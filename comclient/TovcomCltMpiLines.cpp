// The functions of MPI lines: creating and connecting them, and the
// connection parameters. Each is the wrapper of one operation.

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "comclient/TovcomClt.h"
#include "common/TovResult.h"

using namespace tovclt;

namespace
{
// Client wrappers for MPI lines: creating and connecting them, setting connection parameters and
// strings, and reading back received strings. The plain wrappers reject a null context and return
// Settle's value for their stub's outcome. The string setters share SetString, which tests the
// length first. The two readers share GetReceived, which copies a counted answer. Each of these
// passes its own stub as a function pointer, so a stub must match that pointer type exactly.
constexpr std::int32_t kMaxStringLength = 240;

// The set-string functions: 0 to 240 bytes, checked before the context.
using SetStringStub = SOutcome (*)(TovContextHandle*, int32_t, int32_t, int32_t, int32_t,
                                   const uint8_t*);
TovResult SetString(SetStringStub stub, TovContextHandle* pContextHandle, int32_t hClient,
                    int32_t hAdapter, int32_t hLine, int32_t lLength, const uint8_t* pData)
{
    // 0 is accepted, so a string can be set empty; 241 returns TOV_E_INVALID_PARAMETER_5 even when
    // the context is null, because the length is tested first.
    if (lLength < 0 || lLength > kMaxStringLength)
        return tov::TOV_E_INVALID_PARAMETER_5;
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    // pData goes to the stub together with lLength; the shown code makes no demand on pData.
    return Settle(pContextHandle, stub(pContextHandle, hClient, hAdapter, hLine, lLength, pData));
}

using ReceivedStub = SOutcome (*)(TovContextHandle*, int32_t, int32_t, int32_t, int32_t*,
                                  uint8_t**);
TovResult GetReceived(ReceivedStub stub, TovContextHandle* pContextHandle, int32_t hClient,
                      int32_t hAdapter, int32_t hLine, int32_t lBufferSize, int32_t* plCount,
                      uint8_t* pBuffer)
{
    CRpcBuffer answer;
    // No context check is made here; the stub receives the context as given and fills the answer
    // buffer.
    const SOutcome outcome = stub(pContextHandle, hClient, hAdapter, hLine, &answer.n, &answer.p);
    // On a failed delivery nothing is copied and the result is TransportFailed's.
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    // CopyCounted gets the stub's result along with lBufferSize, plCount and pBuffer, and its
    // return value is the function's.
    return CopyCounted(outcome.result, answer, lBufferSize, plCount, pBuffer);
}
} // namespace

extern "C" TovResult TovMpiOverComPortConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                              int32_t hAdapter, const char* pszLineName,
                                              int32_t PlcAddress, int32_t* phLine)
{
    // The one-step connect reports a null context as TOV_E_INVALID_PARAMETER_1, as does the line
    // creator below.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_MpiOverComPortConnect(pContextHandle, hClient, hAdapter, pszLineName,
                                                     PlcAddress, phLine));
}

extern "C" TovResult TovMpiOverComPortCreateLine(TovContextHandle* pContextHandle, int32_t hClient,
                                                 int32_t hAdapter, const char* pszLineName,
                                                 int32_t PlcAddress, int32_t* phLine)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_MpiOverComPortCreateLine(pContextHandle, hClient, hAdapter,
                                                        pszLineName, PlcAddress, phLine));
}

extern "C" TovResult TovConnectLine(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine)
{
    // ConnectLine and the parameter setters report a null context as TOV_E_INVALID_CONTEXT_HANDLE
    // instead.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    return Settle(pContextHandle,
                  stub::TovRPC_ConnectLine(pContextHandle, hClient, hAdapter, hLine));
}

extern "C" TovResult TovSetPDUSize(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lPduSize)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    // lPduSize is forwarded with no local range check.
    return Settle(pContextHandle,
                  stub::TovRPC_SetPDUSize(pContextHandle, hClient, hAdapter, hLine, lPduSize));
}

extern "C" TovResult TovNegotiatePDUSize(TovContextHandle* pContextHandle, int32_t hClient,
                                         int32_t hAdapter, int32_t hLine, int32_t lSwitch)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    // lSwitch is forwarded as given; no value is checked locally.
    return Settle(pContextHandle,
                  stub::TovRPC_NegotiatePDUSize(pContextHandle, hClient, hAdapter, hLine, lSwitch));
}

extern "C" TovResult TovSendCTAfterCR(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, int32_t lSwitch)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_CONTEXT_HANDLE;
    return Settle(pContextHandle,
                  stub::TovRPC_SendCTAfterCR(pContextHandle, hClient, hAdapter, hLine, lSwitch));
}

extern "C" TovResult TovSetCRString(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pData)
{
    // Each setter differs only in the stub it passes to SetString.
    return SetString(stub::TovRPC_SetCRString, pContextHandle, hClient, hAdapter, hLine, lLength,
                     pData);
}

extern "C" TovResult TovSetCROptionString(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, int32_t hLine, int32_t lLength,
                                          const uint8_t* pData)
{
    return SetString(stub::TovRPC_SetCROptionString, pContextHandle, hClient, hAdapter, hLine,
                     lLength, pData);
}

extern "C" TovResult TovSetCTString(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pData)
{
    return SetString(stub::TovRPC_SetCTString, pContextHandle, hClient, hAdapter, hLine, lLength,
                     pData);
}

extern "C" TovResult TovSetDRString(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pData)
{
    return SetString(stub::TovRPC_SetDRString, pContextHandle, hClient, hAdapter, hLine, lLength,
                     pData);
}

extern "C" TovResult TovGetCCReceivedString(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lBufferSize,
                                            int32_t* plCount, uint8_t* pBuffer)
{
    // The two readers differ only in the stub they pass to GetReceived.
    return GetReceived(stub::TovRPC_GetCCReceivedString, pContextHandle, hClient, hAdapter, hLine,
                       lBufferSize, plCount, pBuffer);
}

extern "C" TovResult TovGetCTReceivedString(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lBufferSize,
                                            int32_t* plCount, uint8_t* pBuffer)
{
    return GetReceived(stub::TovRPC_GetCTReceivedString, pContextHandle, hClient, hAdapter, hLine,
                       lBufferSize, plCount, pBuffer);
}

// Only the one-step connect gets a twin definition in this file.
TOVCLT_TWIN_DEFINE(TovMpiOverComPortConnect)
