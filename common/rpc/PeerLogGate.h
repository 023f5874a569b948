#pragma once
// Keeps the lines of one peer's flood (connects, refused connects, dropped
// connections) from rotating a server's whole log away: per peer user and
// kind of line, the first line and then at most one a period
// ("PeerLogPeriod", 60000 ms), which tells how many went unlogged since the
// line before. The lines of other users, and every other line, stay.

#include "common/FailureLogGate.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace tov::rpc
{
class CPeerLogGate
{
public:
    // The line to log, with " (n more from uid=U not logged)" after a
    // period in which some were not; nothing while the line is held back.
    std::optional<std::string> Line(uid_t peer, std::string_view kind, const std::string& text);

private:
    std::mutex m_Lock;
    std::map<std::pair<uid_t, std::string>, tov::CFailureLogGate> m_Gates;
};
} // namespace tov::rpc
