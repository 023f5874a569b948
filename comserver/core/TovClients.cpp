/*
 * Creates, deletes and lists the clients of the RPC interface. CTovClients keeps them in a vector,
 * in creation order, under one mutex. A new client registers for a handle, and only one with a
 * nonzero handle is listed. GetClientList serializes the list through CRecordWriter: an 8-byte
 * header holding the value 1 and the count, then one 280-byte little-endian entry per client.
 * Deleting takes the client out under the lock and marks it deleted.
 */
#include "comserver/core/TovClients.h"

#include "comserver/core/TovLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace
{
constexpr const char* kClient = "CTovClient::";
constexpr const char* kClients = "CTovClients::";

// Writes little-endian values and fixed-size text fields at an advancing position, with no bounds
// check. The caller must size the array for everything written. One entry is 4 + 8×2 + 256 + 4 =
// 280 bytes, matching kRecordEntry.
class CRecordWriter
{
public:
    explicit CRecordWriter(std::uint8_t* pData) : m_pData(pData) {}
    // The low byte goes first: 0x1234 is written as 34 12.
    void Put16(std::uint16_t v)
    {
        m_pData[m_Pos++] = static_cast<std::uint8_t>(v);
        m_pData[m_Pos++] = static_cast<std::uint8_t>(v >> 8);
    }
    // The unsigned cast makes the shift logical. Put32(-1) writes four 0xFF bytes.
    void Put32(std::int32_t v)
    {
        Put16(static_cast<std::uint16_t>(v));
        Put16(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) >> 16));
    }
    // Copies the text up to its end, padded with zero bytes; a text that does
    // not fit fills the field without a terminating zero.
    void PutText(const std::string& str, std::size_t field)
    {
        // Example with a 256-byte field: "PLC" gives 3 bytes and 253 zeros, while a 300-character
        // name keeps only its first 256 bytes.
        std::size_t n = std::min(str.size(), field);
        std::memcpy(m_pData + m_Pos, str.data(), n);
        std::memset(m_pData + m_Pos + n, 0, field - n);
        m_Pos += field;
    }

private:
    std::uint8_t* m_pData;
    std::size_t m_Pos = 0;
};

// Day of the week as Windows counts it: 0 is Sunday.
std::uint16_t DayOfWeek(const platform::SLocalTime& t)
{
    using namespace std::chrono;
    // The year, month and day form a calendar date. c_encoding numbers its weekday from 0 for
    // Sunday to 6 for Saturday.
    const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)},
                              day{static_cast<unsigned>(t.day)}};
    return static_cast<std::uint16_t>(weekday{sys_days{date}}.c_encoding());
}
} // namespace

// The creation time is read once, as local time from the millisecond clock, and never changes
// afterwards.
CTovClient::CTovClient(std::string strName)
    : m_CreationTime(platform::ToLocalTime(platform::Clock().UnixMs())),
      m_strName(std::move(strName))
{
}

// Only a failed allocation yields null. A failed registration still returns the client, with
// m_bValid false, so callers must check IsValid.
std::shared_ptr<CTovClient> CTovClient::Create(CTovHandles& handles, const std::string& strName)
{
    std::shared_ptr<CTovClient> client;
    try
    {
        client = std::make_shared<CTovClient>(strName);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    LogMessage('T', kClient, "CTovClient", client.get(), "Entry");
    std::int32_t lHandle = client->Register(handles, TovHandleClient);
    client->m_bValid = lHandle != 0;
    if (client->m_bValid)
        LogMessage('T', kClient, "CTovClient", client.get(),
                   "Client '%s' created, Handle is %ddez created as HandleType %ddez",
                   strName.c_str(), lHandle, static_cast<int>(TovHandleClient));
    else
        LogMessage('E', kClient, "CTovClient", client.get(),
                   "Client '%s' created, aber kein Handle erhalten. HandleType %ddez",
                   strName.c_str(), static_cast<int>(TovHandleClient));
    LogMessage('T', kClient, "CTovClient", client.get(), "Exit");
    return client;
}

// Runs with the handle the client had. It only logs.
void CTovClient::OnDeleted(std::int32_t lHandle)
{
    LogMessage('T', kClient, "~CTovClient", this,
               "Client '%s' deleted, Handle is %ddez created as HandleType %ddez",
               m_strName.c_str(), lHandle, static_cast<int>(TovHandleClient));
}

// Remaining clients are marked deleted under the lock before the list drops them.
CTovClients::~CTovClients()
{
    LogMessage('T', kClients, "~CTovClients", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto& client : m_Clients)
        client->MarkDeleted();
    m_Clients.clear();
    LogMessage('T', kClients, "~CTovClients", this, "Exit");
}

std::int32_t CTovClients::CreateClient(const std::string& strName)
{
    LogMessage('T', kClients, "CreateClient", this, "Entry");
    // The lock is held through creation and registration, so list order is creation order.
    std::lock_guard<std::mutex> lock(m_Lock);
    std::int32_t lNumber = 0;
    std::shared_ptr<CTovClient> client = CTovClient::Create(m_Handles, strName);
    if (client && client->IsValid())
    {
        try
        {
            m_Clients.push_back(client);
            lNumber = client->GetHandle();
            LogMessage('T', kClients, "CreateClient", this,
                       "Neuen Client '%s' Pointer %p der Clientliste hinzugefügt", strName.c_str(),
                       static_cast<const void*>(client.get()));
        }
        catch (const std::bad_alloc&)
        {
            LogMessage('E', kClients, "CreateClient", this, "out of memory");
        }
    }
    // A client that was made but not listed (invalid, or push_back threw) is marked deleted, and
    // the result stays 0.
    if (client && lNumber == 0)
        client->MarkDeleted();
    LogMessage('T', kClients, "CreateClient", this, "Exit");
    return lNumber;
}

// An unknown number changes nothing.
void CTovClients::DeleteClient(std::int32_t lNumber)
{
    LogMessage('T', kClients, "DeleteClient", this, "Entry");
    std::shared_ptr<CTovClient> client;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = std::find_if(m_Clients.begin(), m_Clients.end(),
                               [&](const auto& c) { return c->GetHandle() == lNumber; });
        if (it != m_Clients.end())
        {
            // Moving the pointer out before erasing keeps the client alive for MarkDeleted and
            // until this function returns.
            client = std::move(*it);
            m_Clients.erase(it);
            client->MarkDeleted();
        }
    }
    LogMessage('T', kClients, "DeleteClient", this, "Exit");
}

std::uint32_t CTovClients::GetClientList(std::vector<std::uint8_t>& record) const
{
    LogMessage('T', kClients, "GetClientList", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    // The length is worked out before allocating. With three clients it is 8 + 3×280 = 848. It is
    // returned even when resize failed and the record is empty.
    const std::size_t length = kRecordHeader + kRecordEntry * m_Clients.size();
    record.clear();
    try
    {
        record.resize(length);
    }
    catch (const std::bad_alloc&)
    {
        LogMessage('E', kClients, "GetClientList", this, "out of memory");
    }
    if (!record.empty())
    {
        CRecordWriter writer(record.data());
        writer.Put32(1);
        writer.Put32(static_cast<std::int32_t>(m_Clients.size()));
        for (const auto& client : m_Clients)
        {
            const platform::SLocalTime& t = client->GetCreationTime();
            writer.Put32(client->IsValid() ? 1 : 0);
            // Eight 16-bit fields follow, in the order of a Windows SYSTEMTIME: year, month,
            // weekday, day, hour, minute, second, millisecond.
            for (int v : {t.year, t.month, static_cast<int>(DayOfWeek(t)), t.day, t.hour, t.minute,
                          t.second, t.millisecond})
                writer.Put16(static_cast<std::uint16_t>(v));
            writer.PutText(client->GetName(), kNameField);
            // The handle closes the entry, after the 256-byte name.
            writer.Put32(client->GetHandle());
        }
    }
    LogMessage('T', kClients, "GetClientList", this, "Exit");
    return static_cast<std::uint32_t>(length);
}
