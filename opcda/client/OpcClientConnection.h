#pragma once
// One connection of a client process to an OPC server's socket: the hello,
// requests answered one at a time, pushes of the server handed to a
// callback, and the pings that keep the server's client check content and
// tell the client when the server is gone.

#include "opcda/OpcWire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace opcda::client
{
struct SConnectionOptions
{
    std::string clientName;
    // Longest wait for an answer.
    std::uint32_t timeoutMs = 20000;
    // Pings at this period and counts the server as gone when one is not
    // answered within it. Without monitoring the client still pings as
    // often as the server's client check needs.
    bool monitor = true;
    std::uint32_t monitorTimeoutMs = 5000;
};

class COpcClientConnection
{
public:
    // Data changes and the shutdown notice, on the connection's reader thread.
    using FPush = std::function<void(wire::CServerMessage&& message)>;
    // The connection ended without Close (server gone, no answer to a ping).
    using FLost = std::function<void()>;
    // The answer to a sent request, on the reader thread; E_FAIL and no
    // message when the connection ends first.
    using FAnswer = std::function<void(HRESULT result, wire::CServerMessage&& answer)>;

    COpcClientConnection() = default;
    ~COpcClientConnection();
    COpcClientConnection(const COpcClientConnection&) = delete;
    COpcClientConnection& operator=(const COpcClientConnection&) = delete;

    // Connects and says hello. E_FAIL when nobody listens at the path, the
    // server refuses or does not answer in time.
    HRESULT Open(const std::string& socketPath, const SConnectionOptions& options, FPush push,
                 FLost lost);
    void Close();
    bool IsOpen() const { return m_bOpen; }
    const wire::SHelloAck& Hello() const { return m_Hello; }

    // One request and its answer. E_FAIL when the connection is not open,
    // ends or the answer does not come in time (the connection is closed
    // then), or the answer is of another kind.
    template <class Request> HRESULT Call(const Request& request, wire::AnswerOf<Request>& answer)
    {
        std::optional<wire::CServerMessage> message = Exchange(request, m_Options.timeoutMs);
        auto* typed = message ? std::get_if<wire::AnswerOf<Request>>(&*message) : nullptr;
        if (typed == nullptr)
            return E_FAIL;
        answer = std::move(*typed);
        return S_OK;
    }

    // One request whose answer is applied on the reader thread before any
    // later message of the server is handled: a push that follows the answer
    // at once sees what apply stored. Returns when apply has run; E_FAIL as
    // Call (apply does not run then).
    template <class Request>
    HRESULT CallInOrder(const Request& request,
                        std::function<void(wire::AnswerOf<Request>& answer)> apply)
    {
        const auto answer = Exchange(request, m_Options.timeoutMs,
                                     [apply = std::move(apply)](wire::CServerMessage& message)
                                     {
                                         auto* typed =
                                             std::get_if<wire::AnswerOf<Request>>(&message);
                                         if (typed != nullptr)
                                             apply(*typed);
                                         return typed != nullptr;
                                     });
        return answer ? S_OK : E_FAIL;
    }

    // Sends a request and returns at once; onAnswer follows unless the send
    // fails (E_FAIL). An unanswered request keeps the pings back, as a call
    // in progress does, and ends the connection after the time-out.
    HRESULT Send(const wire::CClientMessage& request, FAnswer onAnswer);

private:
    using Clock = std::chrono::steady_clock;

    // Connects and says hello in that version; m_Hello holds the answer.
    HRESULT SayHello(const std::string& socketPath, std::uint16_t version);
    std::uint32_t NextRequestId(); // under m_Lock
    bool WriteFrame(const std::vector<std::uint8_t>& frame);
    // Send, then waits at most timeoutMs for the answer; apply, where given,
    // runs on the reader thread first (true: the answer was of the right
    // kind). No answer when the send fails, the connection ends, apply
    // refuses it or the time runs out (the connection is closed then).
    // While busy, where given, holds when the time runs out, the wait goes
    // on for another timeoutMs.
    std::optional<wire::CServerMessage>
    Exchange(const wire::CClientMessage& request, std::uint32_t timeoutMs,
             std::function<bool(wire::CServerMessage& answer)> apply = {},
             std::function<bool()> busy = {});
    // How long the oldest unanswered request has waited; nullopt when none
    // has (under m_Lock).
    std::optional<Clock::duration> OldestWait() const;
    // Ends the connection from any thread; the reader finishes it.
    void Abort();
    void ReadLoop();
    void PingLoop(std::uint32_t periodMs);

    SConnectionOptions m_Options;
    FPush m_Push;
    FLost m_Lost;
    int m_Fd = -1;
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bGreeted{false}; // the server took the hello
    wire::SHelloAck m_Hello;
    std::thread m_Reader;
    std::thread m_Pinger;

    std::mutex m_WriteLock; // whole frames on the socket
    std::mutex m_Lock;      // the requests sent and the ping's stop
    std::condition_variable m_PingWake;
    std::uint32_t m_dwNextRequest = 1;
    struct SSent
    {
        FAnswer onAnswer;
        Clock::time_point sent;
        std::vector<SBrowseElement> browseParts; // of an answer that comes in parts
    };
    std::map<std::uint32_t, SSent> m_Sent;
    bool m_bStopPing = false;
};
} // namespace opcda::client
