#pragma once
// What the front ends of one simulated CPU have seen, for tests that assert
// that a client sent something, or nothing.

#include "sim/S7Request.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace sim
{
class CSimStats
{
public:
    void NoteConnection()
    {
        std::lock_guard lock(m_Lock);
        ++m_uConnections;
    }
    void NoteRequest(ES7Service service)
    {
        std::lock_guard lock(m_Lock);
        ++m_Requests[service];
        ++m_uRequests;
    }
    void NoteRejected()
    {
        std::lock_guard lock(m_Lock);
        ++m_uRejected;
    }
    std::uint32_t Connections() const
    {
        std::lock_guard lock(m_Lock);
        return m_uConnections;
    }
    // All requests, or those of one service.
    std::uint32_t Requests(ES7Service service = ES7Service::Any) const
    {
        std::lock_guard lock(m_Lock);
        if (service == ES7Service::Any)
            return m_uRequests;
        const auto it = m_Requests.find(service);
        return it == m_Requests.end() ? 0 : it->second;
    }
    // Connect requests refused and streams that could not be followed.
    std::uint32_t Rejected() const
    {
        std::lock_guard lock(m_Lock);
        return m_uRejected;
    }

private:
    mutable std::mutex m_Lock;
    std::uint32_t m_uConnections = 0;
    std::uint32_t m_uRequests = 0;
    std::uint32_t m_uRejected = 0;
    std::map<ES7Service, std::uint32_t> m_Requests;
};
} // namespace sim
