// The operations of adapters, lines and raw data. Each checks its handles
// under the server lock and leaves the lock before it waits on a line.

#include "comserver/rpc/RpcOperations.h"

#include "common/TovResult.h"
#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "comserver/iso/TovAdapterISOonTCP.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
// Each operation number indexes kTovOperationChecks. That entry gives the class and method names
// used in the log, and the same number is passed to the check helpers and LogError.
constexpr std::uint16_t kOpDeleteAdapter = 4;
constexpr std::uint16_t kOpDisConnect = 6;
constexpr std::uint16_t kOpSend = 7;
constexpr std::uint16_t kOpReceive = 8;
constexpr std::uint16_t kOpGetLineState = 35;
constexpr std::uint16_t kOpISOonTCPCreateAdapter = 51;
constexpr std::uint16_t kOpISOonTCPConnect = 52;
// The highest slot that TovRPC_ISOonTCPConnect accepts. Slots 0 through 255 pass; for example, -1
// or 256 returns TOV_E_INVALID_SLOT_NUMBER before any line is made.
constexpr std::int32_t kMaxSlot = 255;
} // namespace

// Holds the server lock for the whole call, because nothing here waits on a line. A client either
// joins the ISO-on-TCP adapter already bound to LocalIPAddress, becoming one more owner, or gets a
// new adapter. *phAdapter is cleared first, so every failing path leaves 0.
TovResult CTovRpcOperations::TovRPC_ISOonTCPCreateAdapter(
    TovContextHandle* pContextHandle, int32_t hClient, const char* pszAdapterName,
    const char* pszAdapterDescription, const char* LocalIPAddress, int32_t* phAdapter)
{
    const STovOperationChecks& op = kTovOperationChecks[kOpISOonTCPCreateAdapter];
    const TovContextHandle context = ContextOf(pContextHandle);
    CTovServer& server = *TovServer();
    CServerLock lock(server);
    *phAdapter = 0;
    LogMessage('T', op.szClass, op.szMethod, context,
               "Entry, ContextHandle = %p, hClient=%ddez, LocalIPAddress='%s'", context, hClient,
               LocalIPAddress ? LocalIPAddress : "(null)");
    STovChecked checked;
    TovResult result = CheckContextAndClient(kOpISOonTCPCreateAdapter, context, hClient, checked);
    // The address is checked only after the context and client checks pass, so a bad client handle
    // is reported ahead of a null address.
    if (result == tov::TOV_OK && LocalIPAddress == nullptr)
    {
        LogError(kOpISOonTCPCreateAdapter, context, "Pointer IPAddress is NULL");
        result = tov::TOV_E_INVALID_IP_ADDRESS;
    }
    // An adapter needs an owning client. A successful check that still left checked.client empty
    // is reported as an invalid client handle.
    if (result == tov::TOV_OK && !checked.client)
        result = tov::TOV_E_INVALID_CLIENT_HANDLE;
    if (result == tov::TOV_OK)
    {
        // The lookup is by local IP address alone. When an adapter already exists, the name and
        // description of this request are not used.
        if (const auto existing = server.Adapters()->FindIsoAdapter(LocalIPAddress))
        {
            existing->AddOwner(checked.client);
            *phAdapter = existing->GetHandle();
        }
        else
        {
            const auto adapter = CTovAdapterISOonTCP::Create(
                *server.Handles(), checked.client, pszAdapterName ? pszAdapterName : "",
                pszAdapterDescription ? pszAdapterDescription : "", LocalIPAddress);
            // The handle is reported only when registration succeeded; otherwise the AddNewAdapter
            // result is returned and *phAdapter stays 0.
            result = AddNewAdapter(*server.Adapters(), adapter);
            if (result == tov::TOV_OK)
                *phAdapter = adapter->GetHandle();
        }
    }
    LogMessage('T', op.szClass, op.szMethod, context, "Exit");
    return result;
}

TovResult CTovRpcOperations::TovRPC_DeleteAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                                  int32_t hAdapter)
{
    const STovOperationChecks& op = kTovOperationChecks[kOpDeleteAdapter];
    const TovContextHandle context = ContextOf(pContextHandle);
    CTovServer& server = *TovServer();
    CServerLock lock(server);
    STovChecked checked;
    const TovResult result =
        EnterOperation(kOpDeleteAdapter, context, hClient, hAdapter, 0, checked);
    // The caller gives up its own ownership through GiveUpAdapter rather than removing the adapter
    // directly. Without a client in checked, nothing is done but the result is still returned.
    if (result == tov::TOV_OK && checked.client)
        GiveUpAdapter(server, checked.adapter, checked.client);
    LogMessage('T', op.szClass, op.szMethod, context, "Exit");
    return result;
}

// Works in two phases. The checks and CreateLine run in the inner scope under the server lock.
// Connect then runs after the lock is released, since it waits on the line. adapter and line are
// declared outside that scope so they stay alive after the lock is gone.
TovResult CTovRpcOperations::TovRPC_ISOonTCPConnect(TovContextHandle* pContextHandle,
                                                    int32_t hClient, int32_t hAdapter,
                                                    const char* pszLineName,
                                                    const char* pszRemoteIPAddress, int32_t Slot,
                                                    int32_t* phLine)
{
    const STovOperationChecks& op = kTovOperationChecks[kOpISOonTCPConnect];
    const TovContextHandle context = ContextOf(pContextHandle);
    CTovServer& server = *TovServer();
    *phLine = 0;
    std::shared_ptr<CTovAdapterISOonTCP> adapter;
    std::shared_ptr<CTovISOonTCPLine> line;
    {
        CServerLock lock(server);
        STovChecked checked;
        TovResult result =
            EnterOperation(kOpISOonTCPConnect, context, hClient, hAdapter, 0, checked);
        if (result != tov::TOV_OK)
            return result;
        // The order of these checks decides the error. A missing line name gives
        // TOV_E_INVALID_LINE_HANDLE, a missing remote address gives TOV_E_INVALID_IP_ADDRESS, and
        // a bad slot comes after both.
        if (!IsGivenText(kOpISOonTCPConnect, context, pszLineName, "pszLineName"))
            return tov::TOV_E_INVALID_LINE_HANDLE;
        if (!IsGivenText(kOpISOonTCPConnect, context, pszRemoteIPAddress, "pszRemoteIPAddress"))
            return tov::TOV_E_INVALID_IP_ADDRESS;
        if (Slot < 0 || Slot > kMaxSlot)
        {
            LogMessage('E', op.szClass, op.szMethod, context, "Invalid Slot %ddez", Slot);
            return tov::TOV_E_INVALID_SLOT_NUMBER;
        }
        // hAdapter may name any kind of adapter. Only an ISO-on-TCP adapter can create these
        // lines; any other kind is refused as not supported.
        adapter = std::dynamic_pointer_cast<CTovAdapterISOonTCP>(checked.adapter);
        if (!adapter)
        {
            LogError(kOpISOonTCPConnect, context, "hAdapter does not support this function");
            return tov::TOV_E_FUNCTION_NOT_SUPPORTED;
        }
        if (!checked.client || !(line = adapter->CreateLine(*server.Handles(), checked.client,
                                                            pszLineName, pszRemoteIPAddress, Slot)))
        {
            LogError(kOpISOonTCPConnect, context, "CreateLine failed");
            return tov::TOV_E_CREATE_LINE_FAILED;
        }
    }
    const TovResult result = line->Connect();
    if (result == tov::TOV_OK)
    {
        *phLine = line->GetHandle();
        return result;
    }
    LogMessage('E', op.szClass, op.szMethod, context, "Connect failed with error %lx",
               static_cast<unsigned long>(result));
    // The lock is taken again only to remove the line created above. A failed connect therefore
    // leaves no line behind, and *phLine stays 0.
    CServerLock lock(server);
    adapter->DeleteLine(line);
    return result;
}

// The handles are checked by EnterUnlocked. DisConnect runs with no server lock held here; only
// the removal of the line from its adapter takes the lock.
TovResult CTovRpcOperations::TovRPC_DisConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                               int32_t hAdapter, int32_t hLine)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    CTovServer& server = *TovServer();
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpDisConnect, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    checked.line->DisConnect();
    CServerLock lock(server);
    checked.adapter->DeleteLine(checked.line);
    return tov::TOV_OK;
}

// The length and handles are checked under the lock. The buffer request and the send happen after
// the lock is released. lLength must lie between 1 and the line's PDU size, and pData must be
// given. For example, with a PDU size of 240, a length of 241 or 0 returns
// TOV_E_INVALID_PARAMETER_5.
TovResult CTovRpcOperations::TovRPC_Send(TovContextHandle* pContextHandle, int32_t hClient,
                                         int32_t hAdapter, int32_t hLine, int32_t lLength,
                                         const uint8_t* pData)
{
    const STovOperationChecks& op = kTovOperationChecks[kOpSend];
    const TovContextHandle context = ContextOf(pContextHandle);
    STovChecked checked;
    {
        CServerLock lock(*TovServer());
        const TovResult result =
            EnterOperation(kOpSend, context, hClient, hAdapter, hLine, checked);
        if (result != tov::TOV_OK)
            return result;
        if (lLength < 1 || lLength > checked.line->GetPduSize() || pData == nullptr)
        {
            LogMessage('E', op.szClass, op.szMethod, context, "invalid sendlen %ddez", lLength);
            return tov::TOV_E_INVALID_PARAMETER_5;
        }
    }
    // An empty buffer pointer from the adapter is reported as out of memory.
    TovDataBufferPtr buffer = checked.adapter->RequestDataBuffer(checked.line.get());
    if (!buffer)
    {
        LogError(kOpSend, context, "get no DataBuffer");
        return tov::TOV_E_OUT_OF_MEMORY;
    }
    // A PDU larger than one data buffer cannot travel in one.
    if (!buffer->Append(pData, static_cast<std::uint32_t>(lLength)))
    {
        LogMessage('E', op.szClass, op.szMethod, context, "invalid sendlen %ddez", lLength);
        // On this path the buffer goes back to the adapter. On success, ownership moves into
        // line->Send and its result becomes the result of the call.
        checked.adapter->ReturnDataBuffer(std::move(buffer));
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    return checked.line->Send(std::move(buffer));
}

namespace
{
// A receive that waits in steps, so that a client whose connection ended
// (its calls cancelled) does not hold its call for the whole wait; it ends
// as when the line is deleted.
TovResult ReceiveUnlessCancelled(const STovChecked& checked, std::uint32_t ms,
                                 TovDataBufferPtr& buffer)
{
    using std::chrono::steady_clock;
    // The step length is read through platform::Timeout under the name RpcCancelCheck, with 200
    // passed. Cancellation is therefore noticed at most about one step late.
    const std::uint32_t stepMs = platform::Timeout("RpcCancelCheck", 200);
    const auto start = steady_clock::now();
    for (;;)
    {
        if (checked.client && checked.client->IsCancelled())
            return tov::TOV_E_TIMEOUT_CONNECT;
        const auto waited = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start)
                .count());
        // kInfinite means no end to the wait. Each pass then waits one full step.
        const bool endless = ms == CTovDataBufferList::kInfinite;
        // When the time is up with nothing received, the result is TOV_OK and buffer is empty.
        // TovRPC_Receive treats that as no data.
        if (!endless && waited >= ms)
            return tov::TOV_OK;
        // The last step is shortened to the time left. For example, with ms = 500 and a 200 ms
        // step, the steps are about 200, 200 and then the remaining 100 or less, measured on the
        // steady clock.
        const std::uint64_t left = endless ? stepMs : ms - waited;
        const TovResult result = checked.line->ReceiveUserData(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(left, stepMs)), buffer);
        // TOV_OK with no buffer only means one step timed out, so the loop goes on. An error or a
        // received buffer ends it.
        if (result != tov::TOV_OK || buffer)
            return result;
    }
}
} // namespace

// The cast turns a negative lWaitMs into a large unsigned wait. The outputs are cleared first, so
// an empty or failed receive returns length 0 and a null pointer.
TovResult CTovRpcOperations::TovRPC_Receive(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lWaitMs,
                                            int32_t* plLength, uint8_t** ppData)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    *plLength = 0;
    *ppData = nullptr;
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpReceive, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    TovDataBufferPtr buffer;
    const TovResult result =
        ReceiveUnlessCancelled(checked, static_cast<std::uint32_t>(lWaitMs), buffer);
    // Nothing received within the wait returns TOV_OK with length 0 and no data.
    if (result != tov::TOV_OK || !buffer)
        return result;
    const std::int32_t n = buffer->GetLength();
    *ppData = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n)));
    TovResult copied = tov::TOV_OK;
    if (*ppData == nullptr)
        copied = tov::TOV_E_OUT_OF_MEMORY;
    else
    {
        std::memcpy(*ppData, buffer->GetData(), static_cast<std::size_t>(n));
        *plLength = n;
    }
    // The data buffer goes back to the adapter whether or not the copy succeeded.
    checked.adapter->ReturnDataBuffer(std::move(buffer));
    return copied;
}

// Reads the line state after the handle checks, without taking the server lock.
TovResult CTovRpcOperations::TovRPC_GetLineState(TovContextHandle* pContextHandle, int32_t hClient,
                                                 int32_t hAdapter, int32_t hLine,
                                                 int32_t* plLineState)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpGetLineState, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    *plLineState = checked.line->GetLineState();
    return tov::TOV_OK;
}
