// The simulated adapter's answers to the PC's session telegrams.
#include "sim/SimMpiAdapter.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

TEST(SimMpiAdapterTest, AnswersEverySessionTelegram)
{
    CSim3964R line;
    CSimMpiAdapter adapter(line);
    // The status byte set here comes back as the sixth byte of the answer to the 0x08 telegram.
    adapter.SetStatus(0x5A);
    Bytes init = {0x01, 0x03, 0x02, 0x27, 0x00};
    // The init telegram is padded with zeros to 23 bytes, and the last check expects exactly these
    // 23 bytes as the first recorded session telegram.
    init.resize(23, 0x00);
    Bytes stations = {0x01, 0x07, 0x00, 0x00, 0x30, 0x00, 0x30};
    stations.resize(133, 0x00);
    struct SCase
    {
        Bytes request;
        std::optional<Bytes> answer;
    };
    // Answer is called for each request in table order; nullopt marks a telegram that gets no
    // answer: here the unknown 0x55, a line telegram starting with 0x00, and an empty one.
    const SCase cases[] = {
        {init, Bytes{0x01, 0x03, 'V', '1', '.', '0', '0', 0x00, 0x00}},
        {{0x01, 0x08, 0x02}, Bytes{0x01, 0x08, 0x00, 0x00, 0x00, 0x5A, 0x00}},
        {{0x01, 0x07, 0x02}, stations},
        {{0x01, 0x04, 0x02}, Bytes{0x01, 0x04, 0x20}},
        {{0x01, 0x55, 0x02}, std::nullopt},
        {{0x00, 0x02, 0x09}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(adapter.Answer(c.request), c.answer) << testing::PrintToString(c.request);
    // The table holds a single init telegram; after it the counters show one init and one exit,
    // and the session is closed.
    EXPECT_EQ(adapter.GetInitCount(), 1);
    EXPECT_EQ(adapter.GetExitCount(), 1);
    EXPECT_FALSE(adapter.IsSessionOpen());
    EXPECT_EQ(adapter.GetSessionTelegrams().front(), init);
}

TEST(SimMpiAdapterTest, ShortAnswersLackTheirLastByteAndLineTelegramsPassOn)
{
    CSim3964R line;
    CSimMpiAdapter adapter(line);
    std::vector<Bytes> lines;
    adapter.SetLineHandler([&](const Bytes& t) { lines.push_back(t); });
    // With short answers on, each answer loses its last byte: the 7-byte answer to 0x08 becomes 6
    // bytes, and the 3-byte answer to 0x04 becomes 2.
    adapter.SetShortAnswers(true);
    EXPECT_EQ(adapter.Answer({0x01, 0x08, 0x02}), (Bytes{0x01, 0x08, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(adapter.Answer({0x01, 0x04, 0x02}), (Bytes{0x01, 0x04}));
    // A telegram starting with 0x00 gets no answer of its own, but it reaches the line handler
    // unchanged.
    EXPECT_EQ(adapter.Answer({0x00, 0x02, 0x09, 0x01, 0x02}), std::nullopt);
    EXPECT_EQ(lines, std::vector<Bytes>{Bytes({0x00, 0x02, 0x09, 0x01, 0x02})});
}
