// The operations of MPI lines: creating and connecting them, and their
// connection parameters. Each checks under the server lock and leaves it
// before it touches the line.

#include "comserver/rpc/RpcOperations.h"

#include "common/TovResult.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/serial/TovAdapterMpiOverComPort.h"
#include "comserver/serial/TovMpiLine.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Each operation number indexes kTovOperationChecks for the log names and the check helpers.
constexpr std::uint16_t kOpConnect = 5;
constexpr std::uint16_t kOpCreateLine = 38;
constexpr std::uint16_t kOpSetPDUSize = 39;
constexpr std::uint16_t kOpNegotiatePDUSize = 40;
constexpr std::uint16_t kOpConnectLine = 41;
constexpr std::uint16_t kOpSetCRString = 42;
constexpr std::uint16_t kOpSetCROptionString = 43;
constexpr std::uint16_t kOpSetCTString = 44;
constexpr std::uint16_t kOpSetDRString = 45;
constexpr std::uint16_t kOpSendCTAfterCR = 46;
constexpr std::uint16_t kOpGetCCReceivedString = 47;
constexpr std::uint16_t kOpGetCTReceivedString = 48;

// Shared by every refusal of a non-MPI adapter or line: it logs and returns
// TOV_E_FUNCTION_NOT_SUPPORTED.
TovResult NotSupported(std::uint16_t nOperation, TovContextHandle context)
{
    LogError(nOperation, context, "hAdapter does not support this function");
    return tov::TOV_E_FUNCTION_NOT_SUPPORTED;
}

// The checks of an operation on an MPI line, under the server lock: the
// handles, the length of the bytes where there are any (before the kind),
// then an MPI adapter and a line of that adapter.
TovResult EnterMpiLine(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                       std::int32_t hAdapter, std::int32_t hLine,
                       std::shared_ptr<CTovMpiLine>& line, const std::int32_t* plLength = nullptr)
{
    // The lock lives only as long as this function. OnMpiLine therefore runs its action on the
    // line after the lock is released.
    CServerLock lock(*TovServer());
    STovChecked checked;
    if (const TovResult result =
            EnterOperation(nOperation, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    // The length is checked before the kinds of adapter and line are checked. An out-of-range
    // length therefore gives TOV_E_INVALID_PARAMETER_5 even on a non-MPI line. The allowed range
    // is 0 up to and including the PDU size; unlike Send, 0 is allowed.
    if (plLength != nullptr && (*plLength < 0 || *plLength > checked.line->GetPduSize()))
    {
        const STovOperationChecks& op = kTovOperationChecks[nOperation];
        LogMessage('E', op.szClass, op.szMethod, context, "invalid sendlen %ddez", *plLength);
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    const auto adapter = std::dynamic_pointer_cast<CTovAdapterMpiOverComPort>(checked.adapter);
    line = std::dynamic_pointer_cast<CTovMpiLine>(checked.line);
    // The line must still be the very object listed in this adapter under its local SAP. A line
    // found by its handle that is not listed there, or a different line listed under that SAP, is
    // refused as not supported.
    if (!adapter || !line || adapter->GetLines().FindLine(line->GetLocalSap()) != line)
        return NotSupported(nOperation, context);
    return tov::TOV_OK;
}

// The checks of the operation, then the action on the line without the server lock.
template <class TAction>
TovResult OnMpiLine(std::uint16_t nOperation, TovContextHandle* pContextHandle,
                    std::int32_t hClient, std::int32_t hAdapter, std::int32_t hLine, TAction action,
                    const std::int32_t* plLength = nullptr)
{
    // This shared pointer keeps the line alive while the action runs without the lock.
    std::shared_ptr<CTovMpiLine> line;
    const TovResult result = EnterMpiLine(nOperation, ContextOf(pContextHandle), hClient, hAdapter,
                                          hLine, line, plLength);
    // The action runs only when every check passed; otherwise the check result is returned
    // unchanged.
    return result != tov::TOV_OK ? result : action(*line);
}

// Step 1 of operations 5 and 38, under the server lock: the checks and a
// new line of the caller on the MPI adapter.
TovResult CreateLine(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                     std::int32_t hAdapter, const char* pszLineName, std::int32_t PlcAddress,
                     std::shared_ptr<CTovAdapterMpiOverComPort>& adapter,
                     std::shared_ptr<CTovMpiLine>& line)
{
    // Must be called with the server lock held; both callers take it. The checks run in order: the
    // handles, then the line name (parameter 4), then an MPI adapter with a bone, then PlcAddress
    // (parameter 5). The new line belongs to the calling client.
    CTovServer& server = *TovServer();
    STovChecked checked;
    if (const TovResult result = EnterOperation(nOperation, context, hClient, hAdapter, 0, checked);
        result != tov::TOV_OK)
        return result;
    if (!IsGivenText(nOperation, context, pszLineName, "pszLineName"))
        return tov::TOV_E_INVALID_PARAMETER_4;
    adapter = std::dynamic_pointer_cast<CTovAdapterMpiOverComPort>(checked.adapter);
    if (!adapter || adapter->GetBone() == nullptr)
        return NotSupported(nOperation, context);
    // PlcAddress is bounded by the bone's highest station. For example, with 31 as the highest
    // station, 31 passes and 32 fails.
    if (PlcAddress < 0 || PlcAddress > adapter->GetBone()->GetHighestStation())
    {
        const STovOperationChecks& op = kTovOperationChecks[nOperation];
        LogMessage('E', op.szClass, op.szMethod, context, "Invalid PlcAddress %ddez", PlcAddress);
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    // Without a client, or when CreateMpiLine returns nothing, the result is
    // TOV_E_CREATE_LINE_FAILED, and line is left empty or unset for the caller.
    if (!checked.client ||
        !(line = CreateMpiLine(adapter->GetLines(), *server.Handles(), *adapter,
                               adapter->GetSharedPool(), checked.client, pszLineName, PlcAddress)))
    {
        LogError(nOperation, context, "CreateLine failed");
        return tov::TOV_E_CREATE_LINE_FAILED;
    }
    return tov::TOV_OK;
}

// Logs a failed Connect with the result as a hex number, under the log names of the given
// operation.
void LogConnectFailed(std::uint16_t nOperation, TovContextHandle context, TovResult result)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    LogMessage('E', op.szClass, op.szMethod, context, "Connect failed with error %lx",
               static_cast<unsigned long>(result));
}

// The received CC or CT bytes, allocated for the answer; none: 0 with no bytes.
TovResult CopyOut(const std::vector<std::uint8_t>& bytes, std::int32_t* plLength,
                  std::uint8_t** ppData)
{
    *plLength = 0;
    *ppData = nullptr;
    // Empty received bytes give TOV_OK with length 0 and no allocation. Otherwise the copy is
    // malloc'd and must be released with free.
    if (bytes.empty())
        return tov::TOV_OK;
    *ppData = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (*ppData == nullptr)
        return tov::TOV_E_OUT_OF_MEMORY;
    std::memcpy(*ppData, bytes.data(), bytes.size());
    *plLength = static_cast<std::int32_t>(bytes.size());
    return tov::TOV_OK;
}
} // namespace

// Works in two phases. The line is created under the lock, then Connect waits on it after the lock
// is released. *phLine stays 0 unless the connect succeeds.
TovResult CTovRpcOperations::TovRPC_MpiOverComPortConnect(TovContextHandle* pContextHandle,
                                                          int32_t hClient, int32_t hAdapter,
                                                          const char* pszLineName,
                                                          int32_t PlcAddress, int32_t* phLine)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    CTovServer& server = *TovServer();
    *phLine = 0;
    std::shared_ptr<CTovAdapterMpiOverComPort> adapter;
    std::shared_ptr<CTovMpiLine> line;
    {
        CServerLock lock(server);
        if (const TovResult result = CreateLine(kOpConnect, context, hClient, hAdapter, pszLineName,
                                                PlcAddress, adapter, line);
            result != tov::TOV_OK)
            return result;
    }
    const TovResult result = line->Connect();
    if (result == tov::TOV_OK)
    {
        *phLine = line->GetHandle();
        return result;
    }
    LogConnectFailed(kOpConnect, context, result);
    // A failed connect takes the lock again to remove the new line, so no unconnected line stays
    // behind.
    CServerLock lock(server);
    adapter->DeleteLine(line);
    return result;
}

// Only creates the line, under the lock for the whole call; it stays unconnected until
// TovRPC_ConnectLine. Unlike TovRPC_MpiOverComPortConnect, a line created here is kept whatever
// happens later.
TovResult CTovRpcOperations::TovRPC_MpiOverComPortCreateLine(TovContextHandle* pContextHandle,
                                                             int32_t hClient, int32_t hAdapter,
                                                             const char* pszLineName,
                                                             int32_t PlcAddress, int32_t* phLine)
{
    *phLine = 0;
    CServerLock lock(*TovServer());
    std::shared_ptr<CTovAdapterMpiOverComPort> adapter;
    std::shared_ptr<CTovMpiLine> line;
    const TovResult result = CreateLine(kOpCreateLine, ContextOf(pContextHandle), hClient, hAdapter,
                                        pszLineName, PlcAddress, adapter, line);
    if (result == tov::TOV_OK)
        *phLine = line->GetHandle();
    return result;
}

// Connect runs on the checked line without the server lock. A failure is logged and returned, but
// unlike the Connect operations the line is not deleted.
TovResult CTovRpcOperations::TovRPC_ConnectLine(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine)
{
    return OnMpiLine(kOpConnectLine, pContextHandle, hClient, hAdapter, hLine,
                     [&](CTovMpiLine& line)
                     {
                         const TovResult result = line.Connect();
                         if (result != tov::TOV_OK)
                             LogConnectFailed(kOpConnectLine, ContextOf(pContextHandle), result);
                         return result;
                     });
}

// The size is cut to 16 bits without a range check. For example, 70000 becomes 70000 − 65536 =
// 4464.
TovResult CTovRpcOperations::TovRPC_SetPDUSize(TovContextHandle* pContextHandle, int32_t hClient,
                                               int32_t hAdapter, int32_t hLine, int32_t lPduSize)
{
    return OnMpiLine(kOpSetPDUSize, pContextHandle, hClient, hAdapter, hLine,
                     [&](CTovMpiLine& line)
                     {
                         line.SetPDUSize(static_cast<std::uint16_t>(lPduSize));
                         return tov::TOV_OK;
                     });
}

TovResult CTovRpcOperations::TovRPC_NegotiatePDUSize(TovContextHandle* pContextHandle,
                                                     int32_t hClient, int32_t hAdapter,
                                                     int32_t hLine, int32_t lSwitch)
{
    // Any nonzero lSwitch turns negotiation on, and 0 turns it off.
    return OnMpiLine(kOpNegotiatePDUSize, pContextHandle, hClient, hAdapter, hLine,
                     [&](CTovMpiLine& line)
                     {
                         line.SetNegotiatePDUSize(lSwitch != 0);
                         return tov::TOV_OK;
                     });
}

TovResult CTovRpcOperations::TovRPC_SendCTAfterCR(TovContextHandle* pContextHandle, int32_t hClient,
                                                  int32_t hAdapter, int32_t hLine, int32_t lSwitch)
{
    // Any nonzero lSwitch turns sending CT after CR on, and 0 turns it off.
    return OnMpiLine(kOpSendCTAfterCR, pContextHandle, hClient, hAdapter, hLine,
                     [&](CTovMpiLine& line)
                     {
                         line.SetSendCTAfterCR(lSwitch != 0);
                         return tov::TOV_OK;
                     });
}

TovResult CTovRpcOperations::TovRPC_SetCRString(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine, int32_t lLength,
                                                const uint8_t* pData)
{
    // The length is passed to EnterMpiLine, so it is checked against the PDU size under the lock
    // before SetCRString runs. The other string setters below work the same way.
    return OnMpiLine(
        kOpSetCRString, pContextHandle, hClient, hAdapter, hLine,
        [&](CTovMpiLine& line) { return line.SetCRString(pData, lLength); }, &lLength);
}

TovResult CTovRpcOperations::TovRPC_SetCROptionString(TovContextHandle* pContextHandle,
                                                      int32_t hClient, int32_t hAdapter,
                                                      int32_t hLine, int32_t lLength,
                                                      const uint8_t* pData)
{
    return OnMpiLine(
        kOpSetCROptionString, pContextHandle, hClient, hAdapter, hLine,
        [&](CTovMpiLine& line) { return line.SetCROptionString(pData, lLength); }, &lLength);
}

TovResult CTovRpcOperations::TovRPC_SetCTString(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine, int32_t lLength,
                                                const uint8_t* pData)
{
    return OnMpiLine(
        kOpSetCTString, pContextHandle, hClient, hAdapter, hLine,
        [&](CTovMpiLine& line) { return line.SetCTString(pData, lLength); }, &lLength);
}

TovResult CTovRpcOperations::TovRPC_SetDRString(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine, int32_t lLength,
                                                const uint8_t* pData)
{
    return OnMpiLine(
        kOpSetDRString, pContextHandle, hClient, hAdapter, hLine,
        [&](CTovMpiLine& line) { return line.SetDRString(pData, lLength); }, &lLength);
}

// The outputs are cleared before the checks, so a failed check returns length 0 and a null
// pointer. CopyOut clears them again before it copies.
TovResult CTovRpcOperations::TovRPC_GetCCReceivedString(TovContextHandle* pContextHandle,
                                                        int32_t hClient, int32_t hAdapter,
                                                        int32_t hLine, int32_t* plLength,
                                                        uint8_t** ppData)
{
    *plLength = 0;
    *ppData = nullptr;
    return OnMpiLine(kOpGetCCReceivedString, pContextHandle, hClient, hAdapter, hLine,
                     [&](CTovMpiLine& line)
                     { return CopyOut(line.GetCCReceivedString(), plLength, ppData); });
}

TovResult CTovRpcOperations::TovRPC_GetCTReceivedString(TovContextHandle* pContextHandle,
                                                        int32_t hClient, int32_t hAdapter,
                                                        int32_t hLine, int32_t* plLength,
                                                        uint8_t** ppData)
{
    *plLength = 0;
    *ppData = nullptr;
    // Works like TovRPC_GetCCReceivedString, but for the received CT bytes.
    return OnMpiLine(kOpGetCTReceivedString, pContextHandle, hClient, hAdapter, hLine,
                     [&](CTovMpiLine& line)
                     { return CopyOut(line.GetCTReceivedString(), plLength, ppData); });
}
