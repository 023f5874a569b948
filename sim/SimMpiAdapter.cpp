/*
 * Answers a PC's session telegrams on a simulated 3964R line and passes line telegrams to a
 * separate handler. The constructor hooks Answer into the line, and the destructor unhooks it.
 * Every setter and getter shares m_Lock with Answer, so a test can change the answers or read the
 * record while the line runs.
 */
#include "sim/SimMpiAdapter.h"

#include <algorithm>

namespace
{
constexpr std::uint8_t kSession = 0x01;
constexpr std::uint8_t kInit = 0x03;
constexpr std::uint8_t kExit = 0x04;
constexpr std::uint8_t kStationList = 0x07;
constexpr std::uint8_t kStatus = 0x08;
constexpr std::size_t kVersionLength = 7;
} // namespace

CSimMpiAdapter::CSimMpiAdapter(CSim3964R& line) : m_Line(line)
{
    // Stations 0 (a PG) and 2 (a CPU) answer on the bus.
    m_StationList.fill(0x00);
    m_StationList[0] = 0x30;
    m_StationList[2] = 0x30;
    m_Line.SetTelegramHandler(
        [this](const Telegram& telegram)
        {
            if (std::optional<Telegram> answer = Answer(telegram))
                m_Line.Send(std::move(*answer));
        });
}

CSimMpiAdapter::~CSimMpiAdapter()
{
    // Removes the hook so the line no longer calls into a destroyed adapter.
    m_Line.SetTelegramHandler(nullptr);
}

std::optional<CSimMpiAdapter::Telegram> CSimMpiAdapter::Answer(const Telegram& telegram)
{
    // Copied under the lock and called after the lock is released, so the handler may call methods
    // of this adapter that take m_Lock.
    std::function<void(const Telegram&)> lineHandler;
    Telegram answer;
    {
        std::lock_guard lock(m_Lock);
        if (telegram.empty())
            return std::nullopt;
        if (telegram[0] != kSession)
        {
            lineHandler = m_LineHandler;
        }
        else if (telegram.size() >= 2)
        {
            // Every session telegram of at least two bytes is recorded, even one with an unknown
            // command that gets no answer.
            m_SessionTelegrams.push_back(telegram);
            switch (telegram[1])
            {
            case kInit:
                ++m_nInits;
                m_bSessionOpen = true;
                answer = {kSession, kInit};
                // The version text fills 7 bytes after the two header bytes, zero-padded or cut;
                // "V1.00" gives 5 text bytes and 2 zeros, 9 bytes in all.
                answer.resize(2 + kVersionLength, 0x00);
                std::copy_n(m_strVersion.begin(), std::min(m_strVersion.size(), kVersionLength),
                            answer.begin() + 2);
                break;
            case kExit:
                ++m_nExits;
                m_bSessionOpen = false;
                answer = {kSession, kExit, 0x20};
                break;
            case kStatus:
                // The status byte sits at index 5 of the 7-byte answer.
                answer = {kSession, kStatus, 0x00, 0x00, 0x00, m_ucStatus, 0x00};
                break;
            case kStationList:
                answer = {kSession, kStationList, 0x00, 0x00};
                // 4 header bytes plus the 129 station entries make 133 bytes.
                answer.insert(answer.end(), m_StationList.begin(), m_StationList.end());
                break;
            default:
                return std::nullopt;
            }
            // Drops the last byte of whichever answer was built; the 9-byte init answer goes out
            // with 8.
            if (m_bShortAnswers)
                answer.pop_back();
        }
    }
    if (lineHandler)
        lineHandler(telegram);
    // Line telegrams and one-byte session telegrams end here with no answer; line answers go out
    // through the handler's own Send.
    if (answer.empty())
        return std::nullopt;
    return answer;
}

void CSimMpiAdapter::SetVersion(const std::string& strVersion)
{
    std::lock_guard lock(m_Lock);
    m_strVersion = strVersion;
}

void CSimMpiAdapter::SetStatus(std::uint8_t ucStatus)
{
    std::lock_guard lock(m_Lock);
    m_ucStatus = ucStatus;
}

void CSimMpiAdapter::SetStationList(const StationList& list)
{
    std::lock_guard lock(m_Lock);
    m_StationList = list;
}

void CSimMpiAdapter::SetShortAnswers(bool bShort)
{
    std::lock_guard lock(m_Lock);
    m_bShortAnswers = bShort;
}

void CSimMpiAdapter::SetUnplugged(bool bUnplugged)
{
    {
        std::lock_guard lock(m_Lock);
        // Plugging back in leaves the session closed; only an init telegram reopens it.
        if (bUnplugged)
            m_bSessionOpen = false;
    }
    m_Line.SetSilent(bUnplugged);
}

void CSimMpiAdapter::SetLineHandler(std::function<void(const Telegram&)> handler)
{
    std::lock_guard lock(m_Lock);
    m_LineHandler = std::move(handler);
}

int CSimMpiAdapter::GetInitCount() const
{
    std::lock_guard lock(m_Lock);
    return m_nInits;
}

int CSimMpiAdapter::GetExitCount() const
{
    std::lock_guard lock(m_Lock);
    return m_nExits;
}

std::vector<CSimMpiAdapter::Telegram> CSimMpiAdapter::GetSessionTelegrams() const
{
    std::lock_guard lock(m_Lock);
    return m_SessionTelegrams;
}

bool CSimMpiAdapter::IsSessionOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_bSessionOpen;
}
