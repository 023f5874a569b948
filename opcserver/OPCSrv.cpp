/*
 * Starts and stops the project's timer thread; Load reports success through m_bInitOk, and a
 * thread that fails to start is dropped, so TimerPasses then reads 0.
 */
#include "opcserver/OPCSrv.h"

#include "opcserver/Log.h"

namespace tagserver
{
COPCSrv::~COPCSrv()
{
    m_pTimer.reset();
}

void COPCSrv::Load(const std::filesystem::path& projectFile, std::int32_t nCyclicTime)
{
    Log('T', "COPCSrv::", "COPCSrv", this, "Entry, IniFile=%s", projectFile.c_str());
    m_bInitOk = true;
    m_pTimer = std::make_unique<CTimerThread>([this] { OnTimerEvent(); });
    m_bInitOk = m_pTimer->CreateTimerThread(nCyclicTime);
    if (!m_bInitOk)
        m_pTimer.reset();
}

void COPCSrv::OnTimerEvent()
{
}
} // namespace tagserver
