#pragma once
// A test server in this process, on a socket in a temporary folder that the
// registration file names, with a record of the items it added and removed.

#include "opcda/OpcRegistration.h"
#include "opcda/OpcWire.h"
#include "opcda/tests/ValueCreator.h"

#include "common/ReceiveBuffer.h"
#include "common/rpc/RpcSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace opcda::test
{
class COpcServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = std::filesystem::temp_directory_path() /
                ("opcwire-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
        setenv(kRegistrationVariable, (m_Dir / "opc-servers.ini").c_str(), 1);
        m_SocketPath = (m_Dir / "opc.sock").string();
        m_World.onEvent = [this](const std::string& text)
        {
            std::lock_guard guard(m_Lock);
            m_Events.push_back(text);
            m_Changed.notify_all();
        };
        m_pApp = Application::getApp();
        // The socket server's lines count as events too: "log E <text>".
        ApplyTestSettings(*m_pApp, m_SocketPath, m_PeerUid,
                          [this](char level, const std::string& text)
                          { m_World.Event(std::string("log ") + level + ' ' + text); });
        m_pApp->setRegistration(&m_Registration);
        ASSERT_EQ(m_pApp->initialize(new CValueCreator(m_World)), S_OK);
        ASSERT_EQ(m_pApp->processCommandLine("tagserve -RegServer\""), 1);
        ASSERT_EQ(m_pApp->start(), S_OK);
        ASSERT_EQ(m_pApp->ready(), S_OK);
    }
    void TearDown() override
    {
        m_pApp->stop();
        Application::releaseApp();
        unsetenv(kRegistrationVariable);
        std::filesystem::remove_all(m_Dir);
    }

    // Waits (bounded) until the server application saw the event; the bound
    // is only for a test that fails, so a busy machine never meets it.
    bool WaitForEvent(const std::string& text, int ms = 60'000)
    {
        std::unique_lock guard(m_Lock);
        return m_Changed.wait_for(
            guard, std::chrono::milliseconds(ms),
            [&] { return std::find(m_Events.begin(), m_Events.end(), text) != m_Events.end(); });
    }

    // A client that speaks the protocol by hand; it waits at most
    // answerWaitSeconds for each answer (and for the end in RawClosed). Every
    // test waits for an answer or an end that comes, so the default bound is
    // long: a loaded machine may take seconds to serve a request.
    int RawConnect(time_t answerWaitSeconds = 60)
    {
        const int fd = tov::rpc::ConnectUnix(m_SocketPath);
        const timeval timeout{answerWaitSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        m_RawInboxes[fd].Clear(); // a number that a closed connection had
        return fd;
    }
    static bool RawSend(int fd, const wire::CClientMessage& message, std::uint32_t id = 1)
    {
        std::vector<std::uint8_t> frame;
        return wire::EncodeFrame(message, id, frame) &&
               tov::rpc::WriteAll(fd, frame.data(), frame.size());
    }
    // The requests in one write, with the ids 1, 2, ...
    static bool RawSendTogether(int fd, const std::vector<wire::CClientMessage>& requests)
    {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t id = 1; id <= requests.size(); ++id)
        {
            std::vector<std::uint8_t> frame;
            if (!wire::EncodeFrame(requests[id - 1], id, frame))
                return false;
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return tov::rpc::WriteAll(fd, bytes.data(), bytes.size());
    }
    // The next answer (pushes skipped); false at the end of the stream.
    bool RawReceive(int fd, wire::CServerMessage& message)
    {
        wire::CFrameDecoder decoder(wire::kMaxFramePayload);
        std::uint32_t id = 0;
        do
        {
            decoder.Next();
            if (!tov::rpc::ReadFrame(fd, m_RawInboxes[fd], decoder) ||
                !wire::DecodeServerMessage(decoder.Payload(), id, message))
                return false;
        } while (id == 0);
        return true;
    }
    // True when the server closed the connection.
    bool RawClosed(int fd)
    {
        wire::CServerMessage message;
        while (RawReceive(fd, message))
        {
        }
        std::uint8_t byte = 0;
        return recv(fd, &byte, 1, 0) == 0;
    }

    std::filesystem::path m_Dir;
    std::string m_SocketPath;
    // What the hand-made clients received beyond an answer, by socket.
    std::map<int, tov::CReceiveBuffer> m_RawInboxes;
    // The peer's user as the server sees it; empty asks the socket.
    std::function<uid_t(int)> m_PeerUid;
    SValueWorld m_World;
    COpcFileRegistration m_Registration;
    Application* m_pApp = nullptr;

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;
};
} // namespace opcda::test
