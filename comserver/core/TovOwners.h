#pragma once
// The clients that share one adapter. A client stands in it once for every
// time it created or joined the adapter; the adapter goes when the list
// becomes empty.

#include "comserver/core/TovClients.h"

#include <memory>
#include <mutex>
#include <vector>

class CTovOwners
{
public:
    CTovOwners() = default;
    CTovOwners(const CTovOwners&) = delete;
    CTovOwners& operator=(const CTovOwners&) = delete;

    // Appends the client; null is ignored.
    void AddClient(const std::shared_ptr<CTovClient>& client);
    // Removes one entry of the client; true when there was one.
    bool RemoveClient(const std::shared_ptr<CTovClient>& client);
    bool IsClient(const std::shared_ptr<CTovClient>& client) const;
    bool IsEmpty() const;

private:
    mutable std::mutex m_Lock;
    // Identities only: an owner list never keeps a client alive, and a
    // client's entry never matches a later client at the same address.
    std::vector<std::weak_ptr<CTovClient>> m_Clients;
};
