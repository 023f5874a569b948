/*
 * Stands in for the session's serial link in tests. Each telegram the session sends is copied into
 * m_Sent and its buffer goes straight back to the pool. Telegrams queued with Receive are handed
 * out one per call, each in a fresh pool buffer. One mutex guards both queues, so the test thread
 * and the session's thread can use them at the same time. The factory builds the link and writes
 * its address into the test's pointer.
 */
#pragma once
// Test support: a link for the adapter session that records what the
// session sends and hands over the telegrams a test queues.

#include "comserver/serial/TovBone.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CFakeBoneLink : public ITovBoneLink
{
public:
    explicit CFakeBoneLink(CTovDataBuffers& pool) : m_Pool(pool) {}
    // Always reports success, so the session never sees the link fail.
    TovResult GetErrorCode() const override { return tov::TOV_OK; }
    void SendThisDataBuffer(TovDataBufferPtr buffer) override
    {
        std::lock_guard lock(m_Lock);
        m_Sent.emplace_back(buffer->GetData(), buffer->GetData() + buffer->GetLength());
        m_Pool.ReturnDataBuffer(std::move(buffer));
    }
    // The wait time is ignored: an empty queue returns null at once.
    TovDataBufferPtr TakeReceivedTelegram(std::uint32_t) override
    {
        std::lock_guard lock(m_Lock);
        if (m_Received.empty())
            return nullptr;
        // The new buffer's owner is the link, and the taker must return it to the pool.
        TovDataBufferPtr buffer = m_Pool.RequestDataBuffer(this);
        buffer->Append(m_Received.front().data(),
                       static_cast<std::uint32_t>(m_Received.front().size()));
        m_Received.pop_front();
        return buffer;
    }
    const std::string& GetComName() const override { return m_strName; }
    std::int32_t GetComBaudrate() const override { return 38400; }

    void Receive(const std::vector<std::uint8_t>& telegram)
    {
        std::lock_guard lock(m_Lock);
        m_Received.push_back(telegram);
    }
    std::vector<std::vector<std::uint8_t>> TakeSent()
    {
        std::lock_guard lock(m_Lock);
        // Hands over everything recorded so far and leaves the record empty, so each call returns
        // only what was sent since the last one.
        return std::exchange(m_Sent, {});
    }
    std::size_t Pending()
    {
        std::lock_guard lock(m_Lock);
        return m_Received.size();
    }

private:
    CTovDataBuffers& m_Pool;
    const std::string m_strName = "COM3";
    std::mutex m_Lock;
    std::vector<std::vector<std::uint8_t>> m_Sent;
    std::deque<std::vector<std::uint8_t>> m_Received;
};

// A factory of the session's link that makes a CFakeBoneLink and tells the
// test where it is.
inline CTovBone::LinkFactory FakeBoneLinkFactory(CFakeBoneLink** ppLink)
{
    return [ppLink](const std::string&, std::int32_t, CTovDataBuffers& pool, ITovLinkSession*)
    {
        auto link = std::make_unique<CFakeBoneLink>(pool);
        *ppLink = link.get();
        return std::unique_ptr<ITovBoneLink>(std::move(link));
    };
}
