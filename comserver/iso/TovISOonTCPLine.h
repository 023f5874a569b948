#pragma once
// A line to the S7 CPU in one slot of a PLC reachable over TCP/IP, and the
// line list of an ISO-on-TCP adapter. These lines have no thread: every
// operation works on the socket in the calling RPC thread.

#include "comserver/core/TovLineBase.h"
#include "comserver/iso/TovRfc1006.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CTovISOonTCPLine : public CTovLineBase
{
public:
    static constexpr std::uint16_t kProposedPduSize = 960;

    // Registers the line (type 201); null when out of memory or no number.
    static std::shared_ptr<CTovISOonTCPLine>
    Create(CTovHandles& handles, std::shared_ptr<CTovDataBuffers> pool,
           const std::shared_ptr<CTovClient>& owner, const std::string& strName,
           const std::string& strLocalIp, const std::string& strRemoteIp, std::int32_t lSlot);
    ~CTovISOonTCPLine() override;

    TovResult Connect() override;
    TovResult DisConnect() override;
    TovResult Send(TovDataBufferPtr buffer) override;
    TovResult ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer) override;
    TovLineState GetLineState() const override;
    std::uint16_t GetPduSize() const override { return m_uPduSize; }
    const std::string& GetName() const { return m_strName; }
    CTovRFC1006& Transport() { return m_Transport; }

    // Use Create; public only for std::make_shared.
    CTovISOonTCPLine(std::shared_ptr<CTovDataBuffers> pool,
                     const std::shared_ptr<CTovClient>& owner, std::string strName,
                     std::string strLocalIp, std::string strRemoteIp, std::int32_t lSlot);

protected:
    // Closes the socket, which also wakes a receiving caller.
    void OnDeleted(std::int32_t lHandle) override;

private:
    TovResult SetupCommunication();
    // The checks of Send and ReceiveUserData, under the line lock.
    TovResult CheckUsable(const char* szMethod) const;
    bool IsValid() const { return GetHandle() != 0 && !IsDeleted(); }

    const std::shared_ptr<CTovDataBuffers> m_pPool;
    const std::string m_strName;
    const std::string m_strLocalIp;
    const std::string m_strRemoteIp;
    const std::int32_t m_lSlot;
    std::mutex m_LineLock;
    CTovRFC1006 m_Transport;
    std::atomic<std::uint16_t> m_uPduSize{kProposedPduSize};
    std::atomic<bool> m_bConnected{false};
};

class CTovISOonTCPLines
{
public:
    CTovISOonTCPLines() = default;
    CTovISOonTCPLines(const CTovISOonTCPLines&) = delete;
    CTovISOonTCPLines& operator=(const CTovISOonTCPLines&) = delete;
    ~CTovISOonTCPLines() { DeleteAll(); }

    void Add(const std::shared_ptr<CTovISOonTCPLine>& line);
    void DeleteLine(const std::shared_ptr<CTovLineBase>& line);
    void DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client);
    std::shared_ptr<CTovLineBase> GetLineOfClient(const std::shared_ptr<CTovClient>& client) const;
    void DeleteAll();

private:
    mutable std::mutex m_Lock;
    std::vector<std::shared_ptr<CTovISOonTCPLine>> m_Lines;
};
