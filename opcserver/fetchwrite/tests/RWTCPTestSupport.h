#pragma once
// Test support of the fetch/write driver: items that record what the
// driver reports, a connection that is fed bytes, and the server log in a
// test folder.

#include "opcserver/base/Log.h"
#include "opcserver/fetchwrite/RWTCPLink.h"
#include "opcserver/fetchwrite/RWTCPRequestList.h"
#include "platform/tests/TestFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace rwtcptest
{
using tagserver::OpcQuality;

// An item at a fixed address that keeps its own bytes of each delivery
// (4 bytes per timer, as the driver delivers them).
class CFakeItem : public tagserver::IRWTCPItem
{
public:
    CFakeItem(S7ItemArea eArea, std::uint32_t ulByteNr, std::uint32_t ulSize,
              std::uint32_t ulDB = 0, std::uint32_t ulUpdateTime = 0)
        : m_eArea(eArea), m_ulDB(ulDB), m_ulByteNr(ulByteNr), m_ulSize(ulSize),
          m_ulUpdateTime(ulUpdateTime)
    {
    }
    S7ItemArea GetArea() const override { return m_eArea; }
    std::uint32_t GetDBNumber() const override { return m_ulDB; }
    std::uint32_t GetByteNumber() const override
    {
        ++m_nByteNumberReads;
        return m_ulByteNr;
    }
    std::uint32_t GetByteSize() const override { return m_ulSize; }
    std::uint32_t GetUpdateTime() const override { return m_ulUpdateTime; }
    void SetOpcReadQuality(OpcQuality wQuality) override { m_Qualities.push_back(wQuality); }
    void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                         std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                         std::uint32_t ulCountBytes) override
    {
        if (eS7Object != m_eArea || ulBstNr != m_ulDB || m_ulByteNr < ulByteNr ||
            m_ulByteNr + m_ulSize > ulByteNr + ulCountBytes)
            return;
        const std::uint32_t unit = m_eArea == S7AreaTimer ? 2 : 1;
        const auto own = data.subspan((m_ulByteNr - ulByteNr) * unit, m_ulSize * unit);
        m_Values.emplace_back(own.begin(), own.end());
        m_Qualities.push_back(0xC0);
    }

    std::uint32_t TimerMs(std::size_t delivery = 0) const
    {
        std::uint32_t ms = 0;
        std::memcpy(&ms, m_Values.at(delivery).data(), sizeof ms);
        return ms;
    }
    std::uint16_t Counter(std::size_t delivery = 0) const
    {
        std::uint16_t count = 0;
        std::memcpy(&count, m_Values.at(delivery).data(), sizeof count);
        return count;
    }
    OpcQuality LastQuality() const { return m_Qualities.empty() ? 0xFFFF : m_Qualities.back(); }

    std::vector<OpcQuality> m_Qualities;
    std::vector<std::vector<std::uint8_t>> m_Values;
    // How often the request list looked at the item's address.
    mutable std::size_t m_nByteNumberReads = 0;

private:
    S7ItemArea m_eArea;
    std::uint32_t m_ulDB;
    std::uint32_t m_ulByteNr;
    std::uint32_t m_ulSize;
    std::uint32_t m_ulUpdateTime;
};

// A connection whose received bytes the test queues as the pieces TCP would
// bring; it records what was sent and how much each receive asked for.
class CFakeLink : public tagserver::IRWTCPLink
{
public:
    bool bIsConnected() override { return m_bConnected; }
    bool bSendBusy() override { return m_bBusy; }
    bool bSend(const std::uint8_t* pData, std::uint32_t nCount) override
    {
        if (!m_bSendWorks)
            return false;
        m_Sent.emplace_back(pData, pData + nCount);
        return true;
    }
    bool bReceive(std::uint8_t* pBuffer, std::uint32_t& nCount) override
    {
        m_ReceiveSizes.push_back(nCount);
        if (m_Pieces.empty())
        {
            nCount = 0;
            return false;
        }
        std::vector<std::uint8_t>& piece = m_Pieces.front();
        const std::uint32_t n = std::min<std::uint32_t>(nCount, piece.size());
        std::copy_n(piece.begin(), n, pBuffer);
        piece.erase(piece.begin(), piece.begin() + n);
        if (piece.empty())
            m_Pieces.pop_front();
        nCount = n;
        return n > 0;
    }
    bool bIsClosedByPeer() override { return m_bClosedByPeer; }
    void Reconnect() override
    {
        ++m_nReconnects;
        m_Pieces.clear();
        m_bClosedByPeer = false;
    }

    void Arrive(std::vector<std::uint8_t> piece) { m_Pieces.push_back(std::move(piece)); }

    bool m_bConnected = true;
    bool m_bBusy = false;
    bool m_bSendWorks = true;
    bool m_bClosedByPeer = false;
    int m_nReconnects = 0;
    std::vector<std::vector<std::uint8_t>> m_Sent;
    std::vector<std::uint32_t> m_ReceiveSizes;
    std::deque<std::vector<std::uint8_t>> m_Pieces;
};

// The server log in a test folder, every letter written; once the folder
// is gone, lines are dropped.
class CTestLog
{
public:
    CTestLog() : m_Folder("rwtcp")
    {
        tagserver::SetLogFolder(m_Folder.Path());
        tagserver::ServerLog().ApplySettings(true, true, 100000);
    }
    std::string Text() const { return platform::test::ReadFile(m_Folder.Path() / "Log1.txt"); }
    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
    const std::filesystem::path& Folder() const { return m_Folder.Path(); }

private:
    platform::test::CTestFolder m_Folder;
};

// Answer headers as a PLC sends them.
inline std::vector<std::uint8_t> FetchAnswer(std::uint8_t error,
                                             const std::vector<std::uint8_t>& data = {})
{
    std::vector<std::uint8_t> bytes = {'S',   '5',  16, 1, 3, 6, 0x0F, 3,
                                       error, 0xFF, 7,  0, 0, 0, 0,    0};
    for (std::uint8_t byte : data)
        bytes.push_back(byte);
    return bytes;
}
inline std::vector<std::uint8_t> WriteAck(std::uint8_t error)
{
    return {'S', '5', 16, 1, 3, 4, 0x0F, 3, error, 0xFF, 7, 0, 0, 0, 0, 0};
}
} // namespace rwtcptest
