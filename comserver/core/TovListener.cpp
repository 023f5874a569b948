/*
 * Serves no calls: Listen arms an event, WaitForStop blocks on it until StopListening sets it, and
 * the other steps succeed without doing anything.
 */
#include "comserver/core/TovListener.h"

std::uint32_t CIdleListener::UseEndpoint(std::uint32_t)
{
    return 0;
}

std::uint32_t CIdleListener::RegisterInterface()
{
    return 0;
}

std::uint32_t CIdleListener::Listen(std::uint32_t, std::uint32_t)
{
    m_Stopped.Reset();
    m_bListening = true;
    return 0;
}

std::uint32_t CIdleListener::WaitForStop()
{
    m_Stopped.Wait();
    return 0;
}

std::uint32_t CIdleListener::StopListening()
{
    // Only the first stop after a Listen succeeds.
    if (!m_bListening.exchange(false))
        return kTovListenerNotListening;
    m_Stopped.Set();
    return 0;
}

std::uint32_t CIdleListener::UnregisterInterface()
{
    return 0;
}
