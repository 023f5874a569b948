#pragma once
// The adapters (the server's access points to one PLC network each) and the
// server's list of them. Clients share an adapter: every client that created
// or joined it stands in its owner list, and it goes with the last owner.

#include "common/TovResult.h"
#include "comserver/core/TovDataBuffer.h"
#include "comserver/core/TovHandles.h"
#include "comserver/core/TovLineBase.h"
#include "comserver/core/TovOwners.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CTovAdapterBase : public CTovObject
{
public:
    static constexpr std::int32_t kTypeMpiOverComPort = 1;
    static constexpr std::int32_t kTypeISOonTCP = 2;

    static bool IsOfHandleType(TovHandleType type)
    {
        return type == TovHandleMpiAdapter || type == TovHandleIsoAdapter;
    }

    // Registers the adapter under the handle type of its kind.
    bool CreateAdapterHandle(CTovHandles& handles);
    // Lets the adapter's worker end; runs without the server lock.
    virtual void StopAdapter() {}
    // The first line of the adapter that the client created, or null.
    virtual std::shared_ptr<CTovLineBase>
    GetLineOfClient(const std::shared_ptr<CTovClient>& client) const = 0;
    // Takes the line out of the adapter's line list and deletes it.
    virtual void DeleteLine(const std::shared_ptr<CTovLineBase>& line) = 0;
    virtual std::int32_t GetAdapterType() const = 0;
    // What the server finds the adapter by: the COM port of an MPI adapter,
    // the local address of an ISO-on-TCP adapter.
    virtual std::string GetAdapterName() const { return {}; }
    virtual void DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client) = 0;
    TovDataBufferPtr RequestDataBuffer(const void* pOwner)
    {
        return m_pPool->RequestDataBuffer(pOwner);
    }
    void ReturnDataBuffer(TovDataBufferPtr buffer) { m_pPool->ReturnDataBuffer(std::move(buffer)); }

    bool IsValid() const { return m_bValid && GetHandle() != 0; }
    void AddOwner(const std::shared_ptr<CTovClient>& client) { m_Owners.AddClient(client); }
    // Removes one entry of the client, then every line of the client.
    void RemoveOwner(const std::shared_ptr<CTovClient>& client);
    bool HasOwners() const { return !m_Owners.IsEmpty(); }
    bool IsOwner(const std::shared_ptr<CTovClient>& client) const
    {
        return m_Owners.IsClient(client);
    }

protected:
    CTovAdapterBase();
    const std::shared_ptr<CTovDataBuffers>& Pool() const { return m_pPool; }
    // A step of the construction failed; set before the adapter is shared.
    void SetInvalid() { m_bValid = false; }

private:
    const std::shared_ptr<CTovDataBuffers> m_pPool; // lines keep it while they work
    bool m_bValid;
    CTovOwners m_Owners;
};

class CTovAdapters
{
public:
    CTovAdapters() = default;
    ~CTovAdapters();
    CTovAdapters(const CTovAdapters&) = delete;
    CTovAdapters& operator=(const CTovAdapters&) = delete;

    bool AddAdapter(const std::shared_ptr<CTovAdapterBase>& adapter);
    // Takes the adapter out of the list without deleting it.
    void RemoveAdapter(std::int32_t hAdapter);
    std::shared_ptr<CTovAdapterBase>
    GetAdapterOfClient(const std::shared_ptr<CTovClient>& client) const;
    // The first MPI adapter on the COM port, without regard to case.
    std::shared_ptr<CTovAdapterBase> FindMpiAdapter(const std::string& strComName) const;
    // The first ISO-on-TCP adapter of the local address, without regard to case.
    std::shared_ptr<CTovAdapterBase> FindIsoAdapter(const std::string& strLocalIp) const;
    // Removes the client from every adapter; an adapter left without owners
    // is taken out and deleted.
    void DeleteAllAdaptersFromThisClient(const std::shared_ptr<CTovClient>& client);

private:
    std::shared_ptr<CTovAdapterBase> FindAdapter(std::int32_t lType,
                                                 const std::string& strName) const;

    mutable std::mutex m_Lock;
    std::vector<std::shared_ptr<CTovAdapterBase>> m_Adapters;
};

class CTovServer;

// A newly made adapter joins the list: 0; null (no memory) 0xE0000003; one
// that is not valid or not taken by the list is deleted, 0xE0000001.
TovResult AddNewAdapter(CTovAdapters& adapters, const std::shared_ptr<CTovAdapterBase>& adapter);

// The client gives up the adapter (the caller holds the server lock, which
// is left around every wait): each line of the client on it is disconnected
// and deleted, the client leaves the owners, and an adapter without owners
// is taken out of the list, stopped and deleted.
void GiveUpAdapter(CTovServer& server, const std::shared_ptr<CTovAdapterBase>& adapter,
                   const std::shared_ptr<CTovClient>& client);
// The same for every adapter the client owns, then the list drops every
// adapter left without owners.
void GiveUpAllAdapters(CTovServer& server, const std::shared_ptr<CTovClient>& client);
