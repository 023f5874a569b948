// How the OPC server reads a client's byte stream: frames that come in one
// write are each answered, in turn.

#include "opcda/client/tests/OpcTestFixture.h"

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
} // namespace
} // namespace opcda::test
