/*
 * Looks up or creates the gate for a peer and kind of line under the lock, and returns the line
 * only when that gate lets it through, adding how many lines it held back since the last one.
 */
#include "common/rpc/PeerLogGate.h"

#include "platform/Clock.h"

namespace tov::rpc
{
std::optional<std::string> CPeerLogGate::Line(uid_t peer, std::string_view kind,
                                              const std::string& text)
{
    const std::uint64_t nowMs = platform::Clock().TickMs();
    const std::uint64_t periodMs = platform::Timeout("PeerLogPeriod", 60000);
    std::uint32_t unlogged = 0;
    {
        std::lock_guard guard(m_Lock);
        tov::CFailureLogGate& gate = m_Gates[std::make_pair(peer, std::string(kind))];
        if (!gate.Failure(nowMs, periodMs, unlogged))
            return std::nullopt;
    }
    // With nothing held back, the text goes out as it is.
    if (unlogged == 0)
        return text;
    return text + " (" + std::to_string(unlogged) + " more from uid=" + std::to_string(peer) +
           " not logged)";
}
} // namespace tov::rpc
