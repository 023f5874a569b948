#pragma once
// The adapter of one local IP address from which ISO-on-TCP lines are made.
// It needs no thread: its lines work on their own sockets.

#include "comserver/core/TovAdapters.h"
#include "comserver/iso/TovISOonTCPLine.h"

#include <string>

class CTovAdapterISOonTCP : public CTovAdapterBase
{
public:
    // Registers the adapter (type 2) with the client as its first owner;
    // null when out of memory, an invalid adapter when no number was had.
    static std::shared_ptr<CTovAdapterISOonTCP> Create(CTovHandles& handles,
                                                       const std::shared_ptr<CTovClient>& client,
                                                       const std::string& strName,
                                                       const std::string& strDescription,
                                                       const std::string& strLocalIp);
    ~CTovAdapterISOonTCP() override;

    // A new line of the client on this adapter, not yet connected; null when
    // it could not be made.
    std::shared_ptr<CTovISOonTCPLine>
    CreateLine(CTovHandles& handles, const std::shared_ptr<CTovClient>& client,
               const std::string& strName, const std::string& strRemoteIp, std::int32_t lSlot);

    std::shared_ptr<CTovLineBase>
    GetLineOfClient(const std::shared_ptr<CTovClient>& client) const override
    {
        return m_Lines.GetLineOfClient(client);
    }
    void DeleteLine(const std::shared_ptr<CTovLineBase>& line) override
    {
        m_Lines.DeleteLine(line);
    }
    std::int32_t GetAdapterType() const override { return kTypeISOonTCP; }
    std::string GetAdapterName() const override { return m_strLocalIp; }
    void DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client) override
    {
        m_Lines.DeleteAllLinesFromThisClient(client);
    }

    // Use Create; public only for std::make_shared.
    CTovAdapterISOonTCP(std::string strName, std::string strDescription, std::string strLocalIp);

protected:
    void OnDeleted(std::int32_t) override { m_Lines.DeleteAll(); }

private:
    const std::string m_strName;
    const std::string m_strDescription;
    const std::string m_strLocalIp;
    CTovISOonTCPLines m_Lines;
};
