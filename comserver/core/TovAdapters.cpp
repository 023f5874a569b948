/*
 * Keeps the server's list of adapters and takes a client off them when it leaves. Each
 * CTovAdapterBase makes its own buffer pool when constructed and registers under a handle type
 * whose number is its adapter type. CTovAdapters guards its vector with one mutex for adding,
 * removing and every lookup. GiveUpAdapter and GiveUpAllAdapters run a client's departure: lines
 * are disconnected with the server lock released, the client leaves the owners, and an adapter
 * with no owners left is taken off the list, stopped and marked deleted. Their callers must
 * already hold the server lock, since both leave and retake it.
 */
#include "comserver/core/TovAdapters.h"

#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"

#include <algorithm>
#include <strings.h>

namespace
{
constexpr const char* kListClass = "CTovAdapters::";
}

// The pool is built first so that m_bValid can copy its validity. This works only because m_pPool
// is declared before m_bValid in the class.
CTovAdapterBase::CTovAdapterBase()
    : m_pPool(std::make_shared<CTovDataBuffers>(CTovDataBuffers::kBufferSize)),
      m_bValid(m_pPool->IsValid())
{
}

// Register returning 0 means no handle was obtained, so the adapter reports false.
bool CTovAdapterBase::CreateAdapterHandle(CTovHandles& handles)
{
    // The handle types of the two kinds have the numbers of the kinds.
    return Register(handles, static_cast<TovHandleType>(GetAdapterType())) != 0;
}

// The owner entry goes first, so a HasOwners check made right after this call already sees the
// removal.
void CTovAdapterBase::RemoveOwner(const std::shared_ptr<CTovClient>& client)
{
    m_Owners.RemoveClient(client);
    DeleteAllLinesFromThisClient(client);
}

// Each adapter still listed is marked deleted under the lock. The shared pointers themselves are
// released when the vector is destroyed after this body.
CTovAdapters::~CTovAdapters()
{
    std::lock_guard lock(m_Lock);
    for (const auto& adapter : m_Adapters)
        adapter->MarkDeleted();
}

// Null is refused. Nothing checks for duplicates, so the same adapter can be listed twice.
bool CTovAdapters::AddAdapter(const std::shared_ptr<CTovAdapterBase>& adapter)
{
    if (!adapter)
        return false;
    std::lock_guard lock(m_Lock);
    m_Adapters.push_back(adapter);
    return true;
}

// Every entry with that handle is erased, but none is marked deleted. GiveUpAdapter does that
// itself after StopAdapter.
void CTovAdapters::RemoveAdapter(std::int32_t hAdapter)
{
    std::lock_guard lock(m_Lock);
    std::erase_if(m_Adapters,
                  [&](const auto& adapter) { return adapter->GetHandle() == hAdapter; });
}

// Returns the first owned adapter in list order. GiveUpAllAdapters calls this repeatedly until it
// gets null.
std::shared_ptr<CTovAdapterBase>
CTovAdapters::GetAdapterOfClient(const std::shared_ptr<CTovClient>& client) const
{
    std::lock_guard lock(m_Lock);
    for (const auto& adapter : m_Adapters)
        if (adapter->IsOwner(client))
            return adapter;
    return nullptr;
}

std::shared_ptr<CTovAdapterBase> CTovAdapters::FindMpiAdapter(const std::string& strComName) const
{
    return FindAdapter(CTovAdapterBase::kTypeMpiOverComPort, strComName);
}

std::shared_ptr<CTovAdapterBase> CTovAdapters::FindIsoAdapter(const std::string& strLocalIp) const
{
    return FindAdapter(CTovAdapterBase::kTypeISOonTCP, strLocalIp);
}

// Both the type and the name must match, so an MPI adapter and an ISO adapter with the same name
// stay apart. strcasecmp makes "COM1" equal "com1".
std::shared_ptr<CTovAdapterBase> CTovAdapters::FindAdapter(std::int32_t lType,
                                                           const std::string& strName) const
{
    std::lock_guard lock(m_Lock);
    for (const auto& adapter : m_Adapters)
        if (adapter->GetAdapterType() == lType &&
            ::strcasecmp(adapter->GetAdapterName().c_str(), strName.c_str()) == 0)
            return adapter;
    return nullptr;
}

// This works in two passes. First every adapter loses the client and its lines. Then those left
// with no owners are erased and marked deleted. Unlike GiveUpAdapter, this neither calls
// StopAdapter nor releases any lock.
void CTovAdapters::DeleteAllAdaptersFromThisClient(const std::shared_ptr<CTovClient>& client)
{
    std::lock_guard lock(m_Lock);
    for (const auto& adapter : m_Adapters)
        adapter->RemoveOwner(client);
    std::erase_if(m_Adapters,
                  [&](const std::shared_ptr<CTovAdapterBase>& adapter)
                  {
                      if (adapter->HasOwners())
                          return false;
                      LogMessage('T', kListClass, "DeleteAllAdaptersFromThisClient", this,
                                 "pAdapter %p from pClient %p deleted",
                                 static_cast<const void*>(adapter.get()),
                                 static_cast<const void*>(client.get()));
                      adapter->MarkDeleted();
                      return true;
                  });
}

// On any failure the adapter is marked deleted here, so the caller must not use it after a non-OK
// result. IsValid also needs a nonzero handle, so CreateAdapterHandle must run before this.
TovResult AddNewAdapter(CTovAdapters& adapters, const std::shared_ptr<CTovAdapterBase>& adapter)
{
    if (!adapter)
        return tov::TOV_E_OUT_OF_MEMORY;
    if (!adapter->IsValid() || !adapters.AddAdapter(adapter))
    {
        adapter->MarkDeleted();
        return tov::TOV_E_CANNOT_CREATE_OBJECT;
    }
    return tov::TOV_OK;
}

void GiveUpAdapter(CTovServer& server, const std::shared_ptr<CTovAdapterBase>& adapter,
                   const std::shared_ptr<CTovClient>& client)
{
    // Each pass looks up the client's first line again, because the line list can change while the
    // server lock is released around DisConnect.
    while (const std::shared_ptr<CTovLineBase> line = adapter->GetLineOfClient(client))
    {
        server.LeaveServerLock();
        line->DisConnect();
        server.EnterServerLock();
        adapter->DeleteLine(line);
    }
    adapter->RemoveOwner(client);
    // The adapter is still shared by another client, so it stays listed and running.
    if (adapter->HasOwners())
        return;
    // It leaves the list before being stopped without the lock, so no lookup can find it while it
    // stops.
    server.Adapters()->RemoveAdapter(adapter->GetHandle());
    server.LeaveServerLock();
    adapter->StopAdapter();
    server.EnterServerLock();
    adapter->MarkDeleted();
}

// The loop ends once the client owns no adapter. The final call then erases any adapter left with
// no owners.
void GiveUpAllAdapters(CTovServer& server, const std::shared_ptr<CTovClient>& client)
{
    while (const std::shared_ptr<CTovAdapterBase> adapter =
               server.Adapters()->GetAdapterOfClient(client))
        GiveUpAdapter(server, adapter, client);
    server.Adapters()->DeleteAllAdaptersFromThisClient(client);
}
