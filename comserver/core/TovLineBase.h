#pragma once
// What every line offers, whatever carries it: the RPC operations connect,
// disconnect, send and receive through this interface without the server
// lock, holding a strong reference.

#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "comserver/core/TovClients.h"
#include "comserver/core/TovDataBuffer.h"
#include "comserver/core/TovHandles.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CTovLineBase : public CTovObject
{
public:
    // The smallest PDU in which a write job still carries a piece of data
    // (a write request takes 28 bytes around its data).
    static constexpr std::uint16_t kMinPduSize = 30;

    static bool IsOfHandleType(TovHandleType type) { return type == TovHandleLine; }

    virtual TovResult Connect() = 0;
    virtual TovResult DisConnect() = 0;
    // Takes the buffer; it goes back to the adapter's pool in every case.
    virtual TovResult Send(TovDataBufferPtr buffer) = 0;
    // One received message, or 0 with no buffer when none came within ms.
    virtual TovResult ReceiveUserData(std::uint32_t ms, TovDataBufferPtr& buffer) = 0;
    virtual TovLineState GetLineState() const = 0;
    // The most user data one message may carry.
    virtual std::uint16_t GetPduSize() const = 0;

    // The PDU reference of the next S7 request on this line: 1 to 65535, then
    // 1 again (0 is never used). Each line counts on its own, so a late answer
    // to an earlier request never carries the reference of the current one.
    std::uint16_t NextPduReference()
    {
        std::uint16_t current = m_uPduReference.load();
        std::uint16_t next = 0;
        do
            next = static_cast<std::uint16_t>(current % 65535 + 1);
        while (!m_uPduReference.compare_exchange_weak(current, next));
        return next;
    }

    bool IsOwner(const std::shared_ptr<CTovClient>& client) const
    {
        return !m_Owner.owner_before(client) && !client.owner_before(m_Owner);
    }

protected:
    explicit CTovLineBase(const std::shared_ptr<CTovClient>& owner) : m_Owner(owner) {}

private:
    const std::weak_ptr<CTovClient> m_Owner; // identity only
    std::atomic<std::uint16_t> m_uPduReference{0};
};
