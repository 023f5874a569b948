#pragma once
// The seam between the service shell and the RPC transport: the listener
// that CTovServer::ShowInterface brings up and waits on, and that ServiceStop
// stops. The steps are those of the shell's start-up and stop sequences; each
// answers 0 on success or a failure number that the shell logs as 0x%x.

#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <string>

class ITovListener
{
public:
    virtual ~ITovListener() = default;

    // Sets up the endpoint (the server's socket) for at most nMaxCalls calls at once.
    virtual std::uint32_t UseEndpoint(std::uint32_t nMaxCalls) = 0;
    // Makes the interface's operations callable on the endpoint.
    virtual std::uint32_t RegisterInterface() = 0;
    // Starts serving calls and returns at once.
    virtual std::uint32_t Listen(std::uint32_t nMinThreads, std::uint32_t nMaxCalls) = 0;
    // Blocks until StopListening; 0 when serving ended without error.
    virtual std::uint32_t WaitForStop() = 0;
    // From any thread, also from inside a call: ends serving and releases WaitForStop.
    virtual std::uint32_t StopListening() = 0;
    // Refuses further calls of the interface without waiting for running ones.
    virtual std::uint32_t UnregisterInterface() = 0;
    // Where clients find the endpoint (the socket's path), for messages; may be empty.
    virtual std::string Endpoint() const { return {}; }
};

// Failure number of StopListening when the listener is not listening.
constexpr std::uint32_t kTovListenerNotListening = 1715;

// A listener that serves no calls: it only waits until it is stopped.
class CIdleListener : public ITovListener
{
public:
    std::uint32_t UseEndpoint(std::uint32_t nMaxCalls) override;
    std::uint32_t RegisterInterface() override;
    std::uint32_t Listen(std::uint32_t nMinThreads, std::uint32_t nMaxCalls) override;
    std::uint32_t WaitForStop() override;
    std::uint32_t StopListening() override;
    std::uint32_t UnregisterInterface() override;

private:
    std::atomic<bool> m_bListening{false};
    platform::CEvent m_Stopped{true, false};
};
