// How the OPC server reads a client's byte stream: frames that come in one
// write are each answered, in turn, and a frame cut short is told apart by
// whether its peer hung up or fell silent.

#include "opcda/client/tests/OpcTestFixture.h"

#include "platform/Clock.h"

#include <algorithm>
#include <variant>

namespace opcda::test
{
namespace
{
using OpcServerFraming = COpcServerFixture;

TEST_F(OpcServerFraming, RequestsSentTogetherAreAnsweredInTurn)
{
    const int fd = RawConnect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RawSendTogether(fd, {
                                        wire::SHello{wire::kProtocolVersion, "together"},
                                        wire::SAddGroup{1000, true},
                                        wire::SAddItems{1, {SItemDef{"PLC1/MW10", 1}}},
                                        wire::SPing{},
                                    }));

    wire::CServerMessage answer;
    ASSERT_TRUE(RawReceive(fd, answer));
    ASSERT_TRUE(std::holds_alternative<wire::SHelloAck>(answer));
    EXPECT_EQ(std::get<wire::SHelloAck>(answer).result, S_OK);
    ASSERT_TRUE(RawReceive(fd, answer));
    ASSERT_TRUE(std::holds_alternative<wire::SAddGroupAck>(answer));
    EXPECT_EQ(std::get<wire::SAddGroupAck>(answer).groupHandle, 1u);
    ASSERT_TRUE(RawReceive(fd, answer));
    ASSERT_TRUE(std::holds_alternative<wire::SAddItemsAck>(answer));
    ASSERT_EQ(std::get<wire::SAddItemsAck>(answer).results.size(), 1u);
    EXPECT_EQ(std::get<wire::SAddItemsAck>(answer).results[0].result, S_OK);
    // The item's first value is pushed meanwhile; the answer comes all the same.
    ASSERT_TRUE(RawReceive(fd, answer));
    EXPECT_TRUE(std::holds_alternative<wire::SPong>(answer));
    close(fd);
}

// A client's name reaches the log as one line of text, whatever it holds.
TEST_F(OpcServerFraming, AClientsNameIsLoggedEscaped)
{
    const int fd = RawConnect();
    ASSERT_GE(fd, 0);
    wire::CServerMessage answer;
    ASSERT_TRUE(RawSend(fd, wire::SHello{wire::kProtocolVersion, "two\nlines \x1B[2J"}));
    ASSERT_TRUE(RawReceive(fd, answer));
    EXPECT_TRUE(WaitForEvent("log T Client \"two\\x0Alines \\x1B[2J\" connected"));
    close(fd);
}

// Two users, so that each one's line is logged.
class OpcServerFramesCutShort : public COpcServerFixture
{
protected:
    OpcServerFramesCutShort()
    {
        m_PeerUid = [accepted = std::make_shared<std::atomic<int>>(0)](int)
        { return uid_t(8001 + (*accepted)++); };
        platform::CTimeouts::Instance().Set("OpcFrameWait", 300);
    }
    ~OpcServerFramesCutShort() override { platform::CTimeouts::Instance().Reset(); }

    long EventCount(const std::string& text)
    {
        std::lock_guard guard(m_Lock);
        return std::count(m_Events.begin(), m_Events.end(), text);
    }
};

TEST_F(OpcServerFramesCutShort, AHangUpInsideAFrameIsNotLoggedAsATimeOut)
{
    // A hello, then the first byte of a frame announced with 20.
    const std::vector<std::uint8_t> start = {20, 0, 0, 0, 1};
    std::vector<int> clients;
    for (const char* name : {"gone", "stays"})
    {
        clients.push_back(RawConnect());
        ASSERT_GE(clients.back(), 0);
        wire::CServerMessage answer;
        ASSERT_TRUE(RawSend(clients.back(), wire::SHello{wire::kProtocolVersion, name}));
        ASSERT_TRUE(RawReceive(clients.back(), answer));
        ASSERT_TRUE(tov::rpc::WriteAll(clients.back(), start.data(), start.size()));
    }
    close(clients[0]);
    EXPECT_TRUE(RawClosed(clients[1]));
    close(clients[1]);
    const std::string hangUp = "log E Connection closed: peer hung up inside a frame";
    const std::string timeOut = "log E Client dropped: frame not complete in time";
    ASSERT_TRUE(WaitForEvent(hangUp));
    ASSERT_TRUE(WaitForEvent(timeOut));
    EXPECT_EQ(EventCount(hangUp), 1);
    EXPECT_EQ(EventCount(timeOut), 1);
}
} // namespace
} // namespace opcda::test
