/*
 * Implements the session operations of the RPC interface: opening a client session, closing it,
 * the rundown of a context whose caller is gone, cancelling a client's calls, shutdown and the
 * client list. Open, rundown and cancel hold the server lock for their whole body, and close takes
 * it through rundown. A context is the raw address of the client object that ServerOpen hands out.
 * Rundown and cancel turn it back into a handle through the handle table and reach the client only
 * through that handle.
 */
#include "comserver/rpc/RpcOperations.h"

#include "common/TovResult.h"
#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovClients.h"
#include "comserver/core/TovHandles.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"
#include "platform/EscapedText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Class prefix written into the log lines of these routines.
constexpr const char* kClass = "TovRPC::";

// The context is the client object's identity; it is compared, never
// dereferenced, so a context whose client is gone finds nothing.
const CTovObject* ClientOfContext(TovContextHandle context)
{
    return static_cast<const CTovObject*>(context);
}
} // namespace

TovResult CTovRpcOperations::TovRPC_ServerOpen(TovContextHandle* pContextHandle,
                                               const char* Clientname, int32_t* phClient)
{
    static constexpr const char* kMethod = "TovRPC_ServerOpen";
    CTovServer& server = *TovServer();
    // The lock spans creation, lookup and any undo, so the registry does not change between them.
    // Both outputs are cleared first, so every failure path returns a null context and handle 0.
    CServerLock lock(server);
    *pContextHandle = nullptr;
    *phClient = 0;
    LogMessage('T', kClass, kMethod, nullptr, "Entry, Clientname = '%s' ",
               Clientname ? platform::EscapedText(Clientname).c_str() : "(null)");

    TovResult result = tov::TOV_OK;
    // hClient stays 0 unless CreateClient ran, and the cleanup below relies on that.
    std::int32_t hClient = 0;
    // Checks run in order: null name, empty name, then creation. Both name faults give the
    // parameter-2 error.
    if (Clientname == nullptr)
    {
        LogMessage('E', kClass, kMethod, nullptr, "Pointer Clientname is NULL");
        result = tov::TOV_E_INVALID_PARAMETER_2;
    }
    else if (Clientname[0] == '\0')
    {
        LogMessage('E', kClass, kMethod, nullptr, "Len of Clientname is 0");
        result = tov::TOV_E_INVALID_PARAMETER_2;
    }
    else if ((hClient = server.Clients()->CreateClient(Clientname)) == 0)
    {
        LogMessage('E', kClass, kMethod, nullptr, "Creation of Client-Object failed");
        result = tov::TOV_E_CANNOT_CREATE_OBJECT;
    }
    else if (const auto client = server.Handles()->Find<CTovClient>(hClient))
    {
        *pContextHandle = static_cast<CTovObject*>(client.get());
        *phClient = hClient;
    }
    else
    {
        // The client was created but is not found under its own handle. hClient is nonzero here,
        // so the cleanup still removes it.
        LogMessage('E', kClass, kMethod, nullptr, "No Pointer found for hClient %ddez", hClient);
        result = tov::TOV_E_INVALID_PTR_FOR_HANDLE;
    }
    // Example: CreateClient returns 5 and Find yields nothing. The result is
    // TOV_E_INVALID_PTR_FOR_HANDLE with hClient 5, so DeleteClient(5) runs and the outputs stay
    // null and 0.
    if (result != tov::TOV_OK && hClient != 0)
        server.Clients()->DeleteClient(hClient);
    LogMessage('T', kClass, kMethod, nullptr,
               "Exit, Clientname = '%s', ContextHandle = %p, hClient=%ddez ",
               Clientname ? platform::EscapedText(Clientname).c_str() : "(null)", *pContextHandle,
               *phClient);
    return result;
}

// Also serves as the body of ServerClose. It resolves the context to a handle, gives up the
// client's adapters and deletes the client.
void CTovRpcOperations::TovRPC_rundown(TovContextHandle context)
{
    static constexpr const char* kMethod = "rundown";
    CTovServer& server = *TovServer();
    CServerLock lock(server);
    LogMessage('T', kClass, kMethod, context, "Entry, ContextHandle = %p ", context);
    std::int32_t hClient = 0;
    // A null or unknown context is only logged. hClient stays 0, so nothing is deleted.
    if (context == nullptr)
        LogMessage('E', kClass, kMethod, context, "ContextHandle is NULL");
    else if ((hClient = server.Handles()->GetHandleOfObject(ClientOfContext(context))) == 0)
        LogMessage('E', kClass, kMethod, context, "No Handle found for ptr (ContextHandle) %p",
                   context);
    if (hClient != 0)
    {
        // Adapters are given up while the client is still registered. If Find yields no
        // CTovClient, the client is deleted anyway.
        if (const auto client = server.Handles()->Find<CTovClient>(hClient))
            GiveUpAllAdapters(server, client);
        LogMessage('T', kClass, kMethod, context, "Delete Client %p", context);
        server.Clients()->DeleteClient(hClient);
    }
    LogMessage('T', kClass, kMethod, context, "Exit, , ContextHandle = %p ", context);
}

void CTovRpcOperations::TovRPC_cancel(TovContextHandle context)
{
    CTovServer& server = *TovServer();
    CServerLock lock(server);
    // A context with no handle, or a handle that names no CTovClient, makes the call do nothing
    // and log nothing.
    const std::int32_t hClient = server.Handles()->GetHandleOfObject(ClientOfContext(context));
    if (const auto client = hClient != 0 ? server.Handles()->Find<CTovClient>(hClient) : nullptr)
    {
        LogMessage('T', kClass, "cancel", context, "Calls of client %ddez cancelled", hClient);
        client->Cancel();
    }
}

void CTovRpcOperations::TovRPC_ServerClose(TovContextHandle* pContextHandle)
{
    static constexpr const char* kMethod = "TovRPC_ServerClose";
    // The copy keeps the context for the exit log after the caller's value has been cleared.
    const TovContextHandle context = *pContextHandle;
    LogMessage('T', kClass, kMethod, context, "Entry, ContextHandle = %p", context);
    // The server lock is taken inside rundown, not here. Afterwards the caller's context is set to
    // null, so it no longer holds the deleted client's address.
    TovRPC_rundown(context);
    *pContextHandle = nullptr;
    LogMessage('T', kClass, kMethod, context, "Exit");
}

void CTovRpcOperations::TovRPC_Shutdown()
{
    // No lock and no context check. The callable given to the constructor has to be non-empty,
    // because an empty std::function throws std::bad_function_call when called.
    m_Shutdown();
}

// The context is ignored and every client in the registry is reported.
TovResult CTovRpcOperations::TovRPC_GetListOfClients(TovContextHandle*, int32_t* plLength,
                                                     uint8_t** ppList)
{
    // The length comes from GetClientList's return value, not from record.size().
    std::vector<std::uint8_t> record;
    *plLength = static_cast<std::int32_t>(TovServer()->Clients()->GetClientList(record));
    *ppList = nullptr;
    // An empty record leaves the list null.
    if (!record.empty())
    {
        *ppList = static_cast<std::uint8_t*>(std::malloc(record.size()));
        if (*ppList != nullptr)
            std::memcpy(*ppList, record.data(), record.size());
    }
    return tov::TOV_OK;
}
