/*
 * Keeps the clients sharing an adapter as weak references under one mutex. A client added several
 * times stands in the list that many times, and each removal takes away one entry, so IsEmpty
 * turns true only once every entry is gone.
 */
#include "comserver/core/TovOwners.h"

#include "comserver/core/TovLog.h"

#include <algorithm>
#include <new>

namespace
{
constexpr const char* kOwners = "CTovOwners::";

// Same client object, also after it was freed: compares ownership, not addresses.
bool IsSameClient(const std::weak_ptr<CTovClient>& entry, const std::shared_ptr<CTovClient>& client)
{
    // Two pointers are equivalent under owner_before when they share a control block, which an
    // expired weak_ptr still has, so a new client at a reused address never matches.
    return !entry.owner_before(client) && !client.owner_before(entry);
}
} // namespace

void CTovOwners::AddClient(const std::shared_ptr<CTovClient>& client)
{
    LogMessage('T', kOwners, "AddClient", this, "Entry");
    // A null client is never listed, and RemoveClient and IsClient answer false for it.
    if (client)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        try
        {
            // push_back may throw bad_alloc; then the client is not listed and the failure is only
            // logged.
            m_Clients.push_back(client);
            LogMessage('T', kOwners, "AddClient", this, "Client %p der Ownerliste hinzugefügt",
                       static_cast<const void*>(client.get()));
        }
        catch (const std::bad_alloc&)
        {
            LogMessage('E', kOwners, "AddClient", this, "out of memory");
        }
    }
    LogMessage('T', kOwners, "AddClient", this, "Exit");
}

bool CTovOwners::RemoveClient(const std::shared_ptr<CTovClient>& client)
{
    LogMessage('T', kOwners, "RemoveClient", this, "Entry");
    bool bRemoved = false;
    if (client)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Stops at the first match, so one call removes one of several entries of the same client.
        auto it = std::find_if(m_Clients.begin(), m_Clients.end(),
                               [&](const auto& entry) { return IsSameClient(entry, client); });
        if (it != m_Clients.end())
        {
            m_Clients.erase(it);
            bRemoved = true;
            LogMessage('T', kOwners, "RemoveClient", this, "Owner %p removed",
                       static_cast<const void*>(client.get()));
        }
    }
    LogMessage('T', kOwners, "RemoveClient", this, "Exit");
    return bRemoved;
}

bool CTovOwners::IsClient(const std::shared_ptr<CTovClient>& client) const
{
    LogMessage('T', kOwners, "IsClient", this, "Entry");
    bool bFound = false;
    if (client)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        bFound = std::any_of(m_Clients.begin(), m_Clients.end(),
                             [&](const auto& entry) { return IsSameClient(entry, client); });
        if (bFound)
            LogMessage('T', kOwners, "IsClient", this, "Owner %p founded",
                       static_cast<const void*>(client.get()));
    }
    LogMessage('T', kOwners, "IsClient", this, "Exit");
    return bFound;
}

bool CTovOwners::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Clients.empty();
}
