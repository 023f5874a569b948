#pragma once
// Keeps the lines of one peer's flood (connects, refused connects, dropped
// connections) from rotating a server's whole log away: per peer user and
// kind of line, the first line and then at most one a period
// ("PeerLogPeriod", 60000 ms), which tells how many went unlogged since the
// line before. The lines of other users, and every other line, stay.

#include "common/FailureLogGate.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace tov::rpc
{
class CPeerLogGate
{
public:
    // True when the line is to be logged; suffix then holds "" or
    // " (n more from uid=U not logged)".
    bool Pass(uid_t peer, std::string_view kind, std::string& suffix);

private:
    std::mutex m_Lock;
    std::map<std::pair<uid_t, std::string>, tov::CFailureLogGate> m_Gates;
};
} // namespace tov::rpc
