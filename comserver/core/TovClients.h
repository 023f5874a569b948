#pragma once
// The clients connected through the RPC interface, and the record in which
// the interface lists them.

#include "comserver/core/TovHandles.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One connected client context. Its address is the client's identity: the
// RPC context designates it, lines and owner lists record it.
class CTovClient : public CTovObject
{
public:
    // Stores the name and the time and registers the client as type 101; the
    // client is invalid when no number could be had. Null when out of memory.
    static std::shared_ptr<CTovClient> Create(CTovHandles& handles, const std::string& strName);
    static bool IsOfHandleType(TovHandleType type) { return type == TovHandleClient; }

    bool IsValid() const { return m_bValid; }
    const std::string& GetName() const { return m_strName; }
    const platform::SLocalTime& GetCreationTime() const { return m_CreationTime; }
    // The client's connection ended during a call: its waits end, and it
    // waits no more until its rundown deletes it.
    void Cancel() { m_bCancelled = true; }
    bool IsCancelled() const { return m_bCancelled; }

    // Use Create; public only for std::make_shared.
    explicit CTovClient(std::string strName);

protected:
    void OnDeleted(std::int32_t lHandle) override;

private:
    bool m_bValid = false;
    std::atomic<bool> m_bCancelled{false};
    const platform::SLocalTime m_CreationTime;
    const std::string m_strName;
};

class CTovClients
{
public:
    // Size of one client in the client list record, and of its name field.
    static constexpr std::size_t kRecordHeader = 8;
    static constexpr std::size_t kRecordEntry = 280;
    static constexpr std::size_t kNameField = 256;

    explicit CTovClients(CTovHandles& handles) : m_Handles(handles) {}
    CTovClients(const CTovClients&) = delete;
    CTovClients& operator=(const CTovClients&) = delete;
    // Deletes every client.
    ~CTovClients();

    // Creates and lists a client; its number, 0 when it could not be made.
    std::int32_t CreateClient(const std::string& strName);
    // Removes the client of that number from the list and deletes it.
    void DeleteClient(std::int32_t lNumber);
    // The client list record (little-endian, packed, in order of creation).
    // Returns its length; the record stays empty when no memory could be had.
    std::uint32_t GetClientList(std::vector<std::uint8_t>& record) const;

private:
    CTovHandles& m_Handles;
    mutable std::mutex m_Lock;
    std::vector<std::shared_ptr<CTovClient>> m_Clients;
};
