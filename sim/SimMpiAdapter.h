#pragma once
// The session side of a simulated serial MPI adapter: it answers the PC's
// initialisation, exit, status and station-list telegrams over the 3964R
// line of CSim3964R, records what the PC sent, and passes line telegrams on.
// Pulling the plug silences the line; short answers cut every answer by one
// byte, as a faulty adapter would.

#include "sim/Sim3964R.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSimMpiAdapter
{
public:
    using Telegram = CSim3964R::Telegram;
    using StationList = std::array<std::uint8_t, 129>;

    explicit CSimMpiAdapter(CSim3964R& line);
    ~CSimMpiAdapter();
    CSimMpiAdapter(const CSimMpiAdapter&) = delete;
    CSimMpiAdapter& operator=(const CSimMpiAdapter&) = delete;

    // The answer to one telegram of the PC, or none; pure apart from the
    // record of what came in.
    std::optional<Telegram> Answer(const Telegram& telegram);

    void SetVersion(const std::string& strVersion);
    void SetStatus(std::uint8_t ucStatus);
    void SetStationList(const StationList& list);
    void SetShortAnswers(bool bShort);
    // Unplugged, the adapter answers nothing, not even on the 3964R line.
    void SetUnplugged(bool bUnplugged);
    // Line telegrams (byte 0 is 0x00) of the PC; the handler may Send answers.
    void SetLineHandler(std::function<void(const Telegram&)> handler);
    // Queues a telegram for the PC.
    void Send(Telegram telegram) { m_Line.Send(std::move(telegram)); }

    int GetInitCount() const;
    int GetExitCount() const;
    std::vector<Telegram> GetSessionTelegrams() const;
    bool IsSessionOpen() const;

private:
    CSim3964R& m_Line;
    mutable std::mutex m_Lock; // everything below
    std::string m_strVersion = "V1.00";
    std::uint8_t m_ucStatus = 0x00;
    StationList m_StationList{};
    bool m_bShortAnswers = false;
    bool m_bSessionOpen = false;
    int m_nInits = 0;
    int m_nExits = 0;
    std::vector<Telegram> m_SessionTelegrams;
    std::function<void(const Telegram&)> m_LineHandler;
};
