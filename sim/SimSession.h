#pragma once
// What a front end's connection state machine hands its socket loop: the
// writes to make (with their delays) and the decision to close.

#include "sim/S7Codes.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sim
{
class CSimLatch;

struct SSendAction
{
    ByteVector bytes;
    std::uint32_t uDelayMs = 0;   // wait before writing
    std::uint32_t uChunkSize = 0; // write in TCP pieces of this size (0: at once)
    bool bClose = false;          // close the connection after writing
    // Wait until it is released before writing (none: at once).
    std::shared_ptr<const CSimLatch> latch;
};

// The last action of a connection: send the bytes, if any, then close.
inline SSendAction CloseAction(ByteVector lastBytes = {})
{
    SSendAction action;
    action.bytes = std::move(lastBytes);
    action.bClose = true;
    return action;
}

// One connection of a TCP front end as a pure state machine: bytes received
// from the socket go in, the actions come out.
class ISimSession
{
public:
    virtual ~ISimSession() = default;
    virtual std::vector<SSendAction> Feed(ByteSpan bytes) = 0;
};
} // namespace sim
