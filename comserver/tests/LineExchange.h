#pragma once
// Raw S7 messages over a line through the client library, for the tests of
// both line kinds.

#include "comclient/TovcomClt.h"
#include "common/TovResult.h"

#include <cstdint>
#include <vector>

namespace tovcom::test
{
// A read of count bytes from DB1 at byte 0.
inline std::vector<std::uint8_t> ReadDb1Request(std::uint8_t count)
{
    return {0x32, 0x01, 0x00, 0x00, 0x00, 0x01,  0x00, 0x0E, 0x00, 0x00, 0x04, 0x01,
            0x12, 0x0A, 0x10, 0x02, 0x00, count, 0x00, 0x01, 0x84, 0x00, 0x00, 0x00};
}

// Sends the request and takes its answer, waiting up to waitMs.
inline TovResult Exchange(TovContextHandle& context, std::int32_t hClient, std::int32_t hAdapter,
                          std::int32_t hLine, const std::vector<std::uint8_t>& request,
                          std::vector<std::uint8_t>& answer, std::int32_t waitMs)
{
    const TovResult sent = TovSend(&context, hClient, hAdapter, hLine,
                                   static_cast<std::int32_t>(request.size()), request.data());
    if (sent != tov::TOV_OK)
        return sent;
    answer.assign(2048, 0);
    std::int32_t count = 0;
    const TovResult result =
        TovReceive(&context, hClient, hAdapter, hLine, waitMs,
                   static_cast<std::int32_t>(answer.size()), &count, answer.data());
    answer.resize(static_cast<std::size_t>(count));
    return result;
}
} // namespace tovcom::test
