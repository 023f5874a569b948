// The operations of MPI adapters: creating or joining one by its COM port,
// and the adapter commands (station list, status) that wait for the adapter
// without the server lock.

#include "comserver/rpc/RpcOperations.h"

#include "common/TovResult.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/serial/TovAdapterMpiOverComPort.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// Each operation number indexes kTovOperationChecks for the log names and the check helpers.
constexpr std::uint16_t kOpCreateAdapterEx = 3;
constexpr std::uint16_t kOpGetPlcList = 36;
constexpr std::uint16_t kOpGetAdapterStatus = 37;
// The default length of one polling step in the status wait. platform::Timeout may replace it
// under the name TovAdapterStatusStep.
constexpr std::uint32_t kStatusStepMs = 50;
// The PLC list answer is one status byte followed by the station list.
constexpr std::size_t kPlcListLength = 1 + tovbone::kStationListLength;

// The adapter status record: packed, little-endian.
constexpr std::size_t kStatusLength = 33;
// The status record holds: byte 0, the connected flag; bytes 1 to 16, the version text; then four
// 32-bit values at offsets 17, 21, 25 and 29. That gives 1 + 16 + 4 × 4 = 33 bytes.
constexpr std::size_t kStatusVersionLength = 16;

// The order of the checks decides which parameter error is returned: ComName gives 3, the COM baud
// rate 4, the bus baud rate 5, the highest slave number 7, and PGAddress 6. PGAddress comes last
// because it is bounded by iHighestMpiSlaveNo. For example, with 31 as the highest slave, 0 to 31
// pass and 32 fails. A bad highest slave number is returned without a log line here.
TovResult CheckAdapterParameters(TovContextHandle context, const char* ComName,
                                 std::int32_t ComBaudrate, std::int32_t BusBaudrate,
                                 std::int32_t PGAddress, std::int32_t iHighestMpiSlaveNo)
{
    const STovOperationChecks& op = kTovOperationChecks[kOpCreateAdapterEx];
    if (!IsGivenText(kOpCreateAdapterEx, context, ComName, "ComName"))
        return tov::TOV_E_INVALID_PARAMETER_3;
    if (!CTovAdapterMpiOverComPort::IsValidComBaudrate(ComBaudrate))
    {
        LogMessage('E', op.szClass, op.szMethod, context, "Invalid Com-Baudrate %lddez",
                   static_cast<long>(ComBaudrate));
        return tov::TOV_E_INVALID_PARAMETER_4;
    }
    if (!CTovAdapterMpiOverComPort::IsValidBusBaudrate(BusBaudrate))
    {
        LogMessage('E', op.szClass, op.szMethod, context, "Invalid Bus-Baudrate %lddez",
                   static_cast<long>(BusBaudrate));
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    if (!CTovAdapterMpiOverComPort::IsValidHighestMpiSlaveNo(iHighestMpiSlaveNo))
        return tov::TOV_E_INVALID_PARAMETER_7;
    if (PGAddress < 0 || PGAddress > iHighestMpiSlaveNo)
    {
        LogMessage('E', op.szClass, op.szMethod, context, "Invalid PGAddress %ddez", PGAddress);
        return tov::TOV_E_INVALID_PARAMETER_6;
    }
    return tov::TOV_OK;
}

// The checks of an adapter command, then the MPI adapter of the handle;
// another kind is refused with 0xE0000043.
TovResult EnterMpiAdapter(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                          std::int32_t hAdapter,
                          std::shared_ptr<CTovAdapterMpiOverComPort>& adapter)
{
    STovChecked checked;
    if (const TovResult result = EnterUnlocked(nOperation, context, hClient, hAdapter, 0, checked);
        result != tov::TOV_OK)
        return result;
    // On a non-MPI adapter, the cast leaves adapter empty and the call is refused as not
    // supported.
    adapter = std::dynamic_pointer_cast<CTovAdapterMpiOverComPort>(checked.adapter);
    if (adapter)
        return tov::TOV_OK;
    LogError(nOperation, context, "hAdapter does not support this function");
    return tov::TOV_E_FUNCTION_NOT_SUPPORTED;
}

// Writes lValue little-endian, lowest byte first. For example, 19200 (0x4B00) becomes 00 4B 00 00.
// A negative value is stored as its two's complement bit pattern.
void PutInt32(std::uint8_t* pRecord, std::int32_t lValue)
{
    const auto u = static_cast<std::uint32_t>(lValue);
    for (int i = 0; i < 4; ++i)
        pRecord[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Expects a record of kStatusLength bytes that is already zeroed. Version text shorter than 16
// bytes leaves the rest zero; longer text is cut at 16 bytes with no terminator.
void FillStatusRecord(const CTovBone& bone, std::uint8_t* pRecord)
{
    pRecord[0] = bone.IsConnected() ? 1 : 0;
    const std::string strVersion = bone.GetVersionText();
    std::memcpy(pRecord + 1, strVersion.data(), std::min(strVersion.size(), kStatusVersionLength));
    PutInt32(pRecord + 17, bone.GetComBaudrate());
    PutInt32(pRecord + 21, bone.GetBusBaudrate());
    PutInt32(pRecord + 25, bone.GetOwnAddress());
    PutInt32(pRecord + 29, bone.GetHighestStation());
}
} // namespace

// Forwards to the Ex form, using ComName as the adapter name and the description as well.
TovResult CTovRpcOperations::TovRPC_MpiOverComPortCreateAdapter(
    TovContextHandle* pContextHandle, int32_t hClient, const char* ComName, int32_t ComBaudrate,
    int32_t BusBaudrate, int32_t PGAddress, int32_t iHighestMpiSlaveNo, int32_t* phAdapter)
{
    return TovRPC_MpiOverComPortCreateAdapterEx(pContextHandle, hClient, ComName, ComName, ComName,
                                                ComBaudrate, BusBaudrate, PGAddress,
                                                iHighestMpiSlaveNo, phAdapter);
}

// Holds the server lock for the whole call. The context and client are checked first, then the
// adapter parameters, so a bad handle is reported ahead of a bad parameter. *phAdapter is cleared
// first, so failure leaves 0.
TovResult CTovRpcOperations::TovRPC_MpiOverComPortCreateAdapterEx(
    TovContextHandle* pContextHandle, int32_t hClient, const char* pszAdapterName,
    const char* pszAdapterDescription, const char* ComName, int32_t ComBaudrate,
    int32_t BusBaudrate, int32_t PGAddress, int32_t iHighestMpiSlaveNo, int32_t* phAdapter)
{
    const STovOperationChecks& op = kTovOperationChecks[kOpCreateAdapterEx];
    const TovContextHandle context = ContextOf(pContextHandle);
    CTovServer& server = *TovServer();
    CServerLock lock(server);
    *phAdapter = 0;
    LogMessage('T', op.szClass, op.szMethod, context,
               "Entry, ContextHandle = %p, hClient=%ddez, ComName='%s', ComBaudrate=%lddez, "
               "BusBaudrate=%lddez, PGAddress=%ddez",
               context, hClient, ComName ? ComName : "(null)", static_cast<long>(ComBaudrate),
               static_cast<long>(BusBaudrate), PGAddress);
    STovChecked checked;
    TovResult result = CheckContextAndClient(kOpCreateAdapterEx, context, hClient, checked);
    if (result == tov::TOV_OK)
        result = CheckAdapterParameters(context, ComName, ComBaudrate, BusBaudrate, PGAddress,
                                        iHighestMpiSlaveNo);
    // Creating or joining needs an owning client. An empty checked.client is reported as an
    // invalid client handle.
    if (result == tov::TOV_OK && !checked.client)
        result = tov::TOV_E_INVALID_CLIENT_HANDLE;
    if (result == tov::TOV_OK)
    {
        // A second request for the port joins the adapter as it is: its
        // rates and addresses are neither compared nor applied.
        if (const auto existing = server.Adapters()->FindMpiAdapter(ComName))
        {
            existing->AddOwner(checked.client);
            *phAdapter = existing->GetHandle();
        }
        else
        {
            const CTovAdapterMpiOverComPort::SParameters parameters{
                pszAdapterName ? pszAdapterName : "",
                pszAdapterDescription ? pszAdapterDescription : "",
                ComName,
                ComBaudrate,
                BusBaudrate,
                PGAddress,
                iHighestMpiSlaveNo};
            const auto adapter = CTovAdapterMpiOverComPort::Create(
                *server.Handles(), checked.client, parameters, &server);
            result = AddNewAdapter(*server.Adapters(), adapter);
            // The adapter thread is started only after the adapter is registered. If it cannot
            // start, the adapter is taken out of the list and marked deleted, so no handle to it
            // is handed out.
            if (result == tov::TOV_OK && !adapter->CreateThread())
            {
                server.Adapters()->RemoveAdapter(adapter->GetHandle());
                adapter->MarkDeleted();
                result = tov::TOV_E_CANNOT_CREATE_OBJECT;
            }
            if (result == tov::TOV_OK)
                *phAdapter = adapter->GetHandle();
        }
    }
    LogMessage('T', op.szClass, op.szMethod, context, "Exit");
    return result;
}

// Runs without the server lock, since the adapter requests wait on the bone. The status is
// requested before the station list. Either failure returns its own result before any memory is
// allocated, leaving length 0 and a null list.
TovResult CTovRpcOperations::TovRPC_GetPlcList(TovContextHandle* pContextHandle, int32_t hClient,
                                               int32_t hAdapter, int32_t* plLength,
                                               uint8_t** ppList)
{
    *plLength = 0;
    *ppList = nullptr;
    std::shared_ptr<CTovAdapterMpiOverComPort> adapter;
    if (const TovResult result =
            EnterMpiAdapter(kOpGetPlcList, ContextOf(pContextHandle), hClient, hAdapter, adapter);
        result != tov::TOV_OK)
        return result;
    CTovBone* pBone = adapter->GetBone();
    if (pBone == nullptr)
        return tov::TOV_E_NO_BONE_PTR;
    std::uint8_t ucStatus = 0xFF;
    if (const TovResult result = pBone->RequestStatus(ucStatus); result != tov::TOV_OK)
        return result;
    tovbone::StationList stations{};
    if (const TovResult result = pBone->RequestStationList(stations); result != tov::TOV_OK)
        return result;
    *ppList = static_cast<std::uint8_t*>(std::malloc(kPlcListLength));
    if (*ppList == nullptr)
        return tov::TOV_E_OUT_OF_MEMORY;
    (*ppList)[0] = ucStatus;
    std::memcpy(*ppList + 1, stations.data(), stations.size());
    *plLength = static_cast<std::int32_t>(kPlcListLength);
    return tov::TOV_OK;
}

TovResult CTovRpcOperations::TovRPC_MpiOverComPortGetAdapterStatus(
    TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, int32_t lWaitMs,
    int32_t* plLength, uint8_t** ppStatus)
{
    *plLength = 0;
    *ppStatus = nullptr;
    std::shared_ptr<CTovAdapterMpiOverComPort> adapter;
    if (const TovResult result = EnterMpiAdapter(kOpGetAdapterStatus, ContextOf(pContextHandle),
                                                 hClient, hAdapter, adapter);
        result != tov::TOV_OK)
        return result;
    // A missing bone is reported as TOV_E_NO_BONE_PTR before any memory is allocated.
    const CTovBone* pBone = adapter->GetBone();
    if (pBone == nullptr)
        return tov::TOV_E_NO_BONE_PTR;
    *ppStatus = static_cast<std::uint8_t*>(std::calloc(1, kStatusLength));
    if (*ppStatus == nullptr)
        return tov::TOV_E_OUT_OF_MEMORY;
    *plLength = static_cast<std::int32_t>(kStatusLength);
    // Polls the bone's connection in steps. Each WaitDeleted call both spends the step and reports
    // whether the adapter was deleted meanwhile.
    const std::uint32_t dwStepMs = platform::Timeout("TovAdapterStatusStep", kStatusStepMs);
    std::int64_t llWaited = 0;
    // The client is looked up only to see whether its calls were cancelled. If no client is found,
    // only deletion of the adapter or the time limit can end the wait.
    const auto client = TovServer()->Handles()->Find<CTovClient>(hClient);
    while (!pBone->IsConnected())
    {
        // A deleted adapter will not connect again: the wait ends with it,
        // and with the client's cancelled calls.
        if (adapter->WaitDeleted(dwStepMs) || (client && client->IsCancelled()))
            return tov::TOV_E_NO_MPI_ADAPTER;
        // The wait is counted in whole steps, not read from a clock. With 50 ms steps and lWaitMs
        // = 120, the wait gives up after three steps, since 150 > 120. With lWaitMs = 0 or less,
        // one step is still taken before giving up.
        llWaited += dwStepMs;
        if (llWaited > lWaitMs)
            return tov::TOV_E_NO_MPI_ADAPTER;
    }
    // The record is filled only after the bone was seen connected. The zeroed allocation covers
    // any unused version bytes.
    FillStatusRecord(*pBone, *ppStatus);
    return tov::TOV_OK;
}
