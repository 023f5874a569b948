// Feeds arbitrary bytes into the 3964R receiver as the bytes after an
// answered STX, and checks that every accepted frame survives being sent again.
#include "comserver/serial/Tov3964RFrame.h"

#include <cstdlib>
#include <vector>

namespace
{
constexpr std::size_t kCapacity = 2048;

// Sends the body through the frame layer and receives it again. Telegrams
// begin with 0x00 or 0x01: a body beginning with STX would read as a repeated
// STX of the frame start, so it is not one.
void CheckRoundTrip(const std::vector<std::uint8_t>& body)
{
    if (!body.empty() && body[0] == tov3964r::STX)
        return;
    std::vector<std::uint8_t> wire(body.size() * 2 + 3);
    std::uint8_t bcc = 0;
    std::size_t n = tov3964r::StuffBody(body.data(), body.size(), wire.data(), bcc);
    wire[n++] = tov3964r::DLE;
    wire[n++] = tov3964r::ETX;
    bcc ^= tov3964r::DLE ^ tov3964r::ETX;
    wire[n++] = bcc;

    C3964RReceiver receiver;
    receiver.Begin();
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < n; ++i)
    {
        const C3964RReceiver::SStep step = receiver.Feed(wire[i]);
        if (step.result == C3964RReceiver::EResult::eData)
            got.push_back(step.byte);
        else if (step.result != C3964RReceiver::EResult::eNone)
        {
            if (step.result != C3964RReceiver::EResult::eGoodBcc || i + 1 != n || got != body)
                std::abort();
            return;
        }
    }
    std::abort(); // the frame never ended
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    C3964RReceiver receiver;
    receiver.Begin();
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < size; ++i)
    {
        const C3964RReceiver::SStep step = receiver.Feed(data[i]);
        switch (step.result)
        {
        case C3964RReceiver::EResult::eNone:
            break;
        case C3964RReceiver::EResult::eData:
            if (body.size() < kCapacity)
                body.push_back(step.byte);
            break;
        case C3964RReceiver::EResult::eGoodBcc:
            if (step.byte != receiver.GetBcc())
                std::abort();
            CheckRoundTrip(body);
            [[fallthrough]];
        case C3964RReceiver::EResult::eBadBcc:
        case C3964RReceiver::EResult::eBadDle:
            receiver.Begin();
            body.clear();
            break;
        }
    }
    if (size <= kCapacity)
        CheckRoundTrip(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
