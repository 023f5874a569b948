/*
 * Builds ISO-on-TCP adapters and their lines, and logs their creation and destruction. Create
 * makes the adapter, asks for its handle and adds the client as owner, and it does so even when no
 * handle was had. CreateLine makes a line on this adapter's local IP with its buffer pool. It
 * keeps the line in the adapter's list only when the line was made.
 */
#include "comserver/iso/TovAdapterISOonTCP.h"

#include "comserver/core/TovLog.h"

namespace
{
constexpr const char* kClass = "CTovAdapterISOonTCP::";
}

std::shared_ptr<CTovAdapterISOonTCP>
CTovAdapterISOonTCP::Create(CTovHandles& handles, const std::shared_ptr<CTovClient>& client,
                            const std::string& strName, const std::string& strDescription,
                            const std::string& strLocalIp)
{
    auto adapter = std::make_shared<CTovAdapterISOonTCP>(strName, strDescription, strLocalIp);
    LogMessage('T', kClass, "CTovAdapterISOonTCP", adapter.get(),
               "Entry, hCLient=%ddez, szLocalIPAddress=%s", client ? client->GetHandle() : 0,
               strLocalIp.c_str());
    // A failed handle request is only logged; the adapter is still given its owner and returned.
    if (!adapter->CreateAdapterHandle(handles))
        LogMessage('E', kClass, "CTovAdapterISOonTCP", adapter.get(), "CreateAdapterHandle failed");
    adapter->AddOwner(client);
    return adapter;
}

CTovAdapterISOonTCP::CTovAdapterISOonTCP(std::string strName, std::string strDescription,
                                         std::string strLocalIp)
    : m_strName(std::move(strName)), m_strDescription(std::move(strDescription)),
      m_strLocalIp(std::move(strLocalIp))
{
}

CTovAdapterISOonTCP::~CTovAdapterISOonTCP()
{
    LogMessage('T', kClass, "~CTovAdapterISOonTCP", this, "Adapter %p deleted",
               static_cast<const void*>(this));
}

std::shared_ptr<CTovISOonTCPLine>
CTovAdapterISOonTCP::CreateLine(CTovHandles& handles, const std::shared_ptr<CTovClient>& client,
                                const std::string& strName, const std::string& strRemoteIp,
                                std::int32_t lSlot)
{
    // The line takes this adapter's local IP and pool, and the caller's remote IP and slot.
    auto line = CTovISOonTCPLine::Create(handles, Pool(), client, strName, m_strLocalIp,
                                         strRemoteIp, lSlot);
    if (line)
        m_Lines.Add(line);
    return line;
}
