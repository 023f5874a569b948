#pragma once
// The loaded project: its networks (none yet) and the timer thread that
// drives them.

#include "opcserver/TimerThread.h"

#include <filesystem>
#include <memory>

namespace tagserver
{
class COPCSrv
{
public:
    COPCSrv() = default;
    // Stops the timer thread first, then deletes the networks.
    ~COPCSrv();
    COPCSrv(const COPCSrv&) = delete;
    COPCSrv& operator=(const COPCSrv&) = delete;

    // Loads the project file and starts the timer thread with CyclicTime; the
    // project is initialised exactly when the thread runs.
    void Load(const std::filesystem::path& projectFile, std::int32_t nCyclicTime);
    bool IsInitOk() const { return m_bInitOk; }
    // One pass of the timer thread over the networks.
    void OnTimerEvent();
    std::uint64_t TimerPasses() const { return m_pTimer ? m_pTimer->Passes() : 0; }

private:
    bool m_bInitOk = false;
    std::unique_ptr<CTimerThread> m_pTimer;
};
} // namespace tagserver
