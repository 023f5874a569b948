#include "common/rpc/PeerLogGate.h"

#include "platform/Clock.h"

namespace tov::rpc
{
bool CPeerLogGate::Pass(uid_t peer, std::string_view kind, std::string& suffix)
{
    const std::uint64_t nowMs = platform::Clock().TickMs();
    const std::uint64_t periodMs = platform::Timeout("PeerLogPeriod", 60000);
    std::uint32_t unlogged = 0;
    {
        std::lock_guard guard(m_Lock);
        tov::CFailureLogGate& gate = m_Gates[std::make_pair(peer, std::string(kind))];
        if (!gate.Failure(nowMs, periodMs, unlogged))
            return false;
    }
    suffix = unlogged == 0 ? std::string()
                           : " (" + std::to_string(unlogged) + " more from uid=" +
                                 std::to_string(peer) + " not logged)";
    return true;
}
} // namespace tov::rpc
