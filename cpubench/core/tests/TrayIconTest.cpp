/*
 * Tests CTrayIcon, which keeps one notification-area icon through an ITrayBackend. The constructor
 * sends nothing; the first Tick sends the Add. After that, SetTrayIcon sends a Modify only when
 * the icon or the tip changes. A refused operation stays pending and is sent again, with the
 * current values, by each Tick or change until the backend takes it. Remove, or else the
 * destructor, sends a single Delete, after which nothing more is sent. CFailingBackend records
 * every call and refuses the first nFailures of them.
 */
#include "cpubench/core/TrayIcon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cpubench
{
namespace
{
// A notification area that refuses the first operations it is given.
class CFailingBackend : public ITrayBackend
{
public:
    // Defaulted equality lets a whole list of calls be compared in one expectation.
    struct SSent
    {
        ETrayOperation operation;
        std::int32_t nIcon;
        std::string strTip;
        bool operator==(const SSent&) const = default;
    };

    bool Notify(ETrayOperation operation, std::int32_t nIcon, const std::string& strTip) override
    {
        // Recorded before the answer, so refused calls show in the list too.
        sent.push_back({operation, nIcon, strTip});
        if (nFailures == 0)
            return true;
        --nFailures;
        return false;
    }
    bool IsAvailable() const override { return true; }

    int nFailures = 0;
    std::vector<SSent> sent;
};

using Op = ETrayOperation;

// Two refusals: ticks 1 and 2 send a refused Add, tick 3 sends one that is taken, and tick 4 sends
// nothing, which makes three Adds.
TEST(TrayIcon, AddIsRepeatedEveryTickUntilTheNotificationAreaTakesIt)
{
    CFailingBackend backend;
    backend.nFailures = 2;
    CTrayIcon icon(backend, "Cpubench <not connected>");
    EXPECT_TRUE(backend.sent.empty()) << "the first tick adds the icon";
    for (int i = 0; i < 4; ++i)
        icon.Tick();
    const CFailingBackend::SSent add{Op::Add, kIconNotConnected, "Cpubench <not connected>"};
    EXPECT_EQ(backend.sent, (std::vector<CFailingBackend::SSent>{add, add, add}));
    EXPECT_TRUE(icon.IsDone());
}

TEST(TrayIcon, SameIconAndTipSendOneModify)
{
    CFailingBackend backend;
    CTrayIcon icon(backend, "Cpubench <not connected>");
    icon.Tick();
    icon.SetTrayIcon(kIconRun, std::string("Kiln"));
    icon.SetTrayIcon(kIconRun, std::string("Kiln"));
    // kIconUnchanged with no tip, or the same icon with no tip, is no change, so only the first
    // call sends.
    icon.SetTrayIcon(kIconUnchanged, std::nullopt);
    icon.SetTrayIcon(kIconRun, std::nullopt);
    ASSERT_EQ(backend.sent.size(), 2U);
    EXPECT_EQ(backend.sent[1], (CFailingBackend::SSent{Op::Modify, kIconRun, "Kiln"}));

    // The tip alone, then the icon alone, each keeping the other.
    icon.SetTrayIcon(kIconUnchanged, std::string("Kiln 2"));
    icon.SetTrayIcon(kIconFlashing, std::nullopt);
    ASSERT_EQ(backend.sent.size(), 4U);
    EXPECT_EQ(backend.sent[2], (CFailingBackend::SSent{Op::Modify, kIconRun, "Kiln 2"}));
    EXPECT_EQ(backend.sent[3], (CFailingBackend::SSent{Op::Modify, kIconFlashing, "Kiln 2"}));
}

TEST(TrayIcon, AChangeBeforeTheAddSucceededStillAdds)
{
    CFailingBackend backend;
    backend.nFailures = 2;
    CTrayIcon icon(backend, "Cpubench <not connected>");
    // The Add is pending, so the change is sent as an Add carrying the new icon and tip.
    icon.Tick();                                      // add refused
    icon.SetTrayIcon(kIconStop, std::string("Kiln")); // refused again: still an add
    EXPECT_EQ(icon.GetPendingOperation(), Op::Add);
    EXPECT_FALSE(icon.IsDone());
    // Same values as before, but the Add is still pending, so it is sent again and this time
    // taken.
    icon.SetTrayIcon(kIconStop, std::string("Kiln")); // not done yet: sent once more
    EXPECT_TRUE(icon.IsDone());
    EXPECT_EQ(backend.sent.back(), (CFailingBackend::SSent{Op::Add, kIconStop, "Kiln"}));

    // A refused modify is repeated by the tick, as a modify.
    backend.nFailures = 1;
    icon.SetTrayIcon(kIconRun, std::nullopt);
    icon.Tick();
    icon.Tick();
    // The refused Modify at 3 is sent again by the first tick at 4. The second tick finds nothing
    // pending.
    ASSERT_EQ(backend.sent.size(), 5U);
    EXPECT_EQ(backend.sent[3].operation, Op::Modify);
    EXPECT_EQ(backend.sent[4], (CFailingBackend::SSent{Op::Modify, kIconRun, "Kiln"}));
}

TEST(TrayIcon, TipIsCutTo127Characters)
{
    CFailingBackend backend;
    CTrayIcon icon(backend, "Cpubench <not connected>");
    icon.Tick();
    // "ä" is one character of two bytes: the cut counts characters.
    std::string strLong;
    for (int i = 0; i < 130; ++i)
        strLong += "\xC3\xA4";
    icon.SetTrayIcon(kIconUnchanged, strLong);
    // kTrayTipLength counts characters: 127 characters of two bytes are 254 bytes.
    EXPECT_EQ(icon.GetTip(), strLong.substr(0, 2 * kTrayTipLength));
    icon.SetTrayIcon(kIconUnchanged, strLong);
    // The stored tip is the cut one, so the same long tip cut again equals it.
    EXPECT_EQ(backend.sent.size(), 2U) << "the same long tip again sends nothing";
}

TEST(TrayIcon, RemoveDeletesOnceAndEndsTheRetries)
{
    CFailingBackend backend;
    {
        CTrayIcon icon(backend, "Cpubench <not connected>");
        icon.Tick();
        backend.nFailures = 1;
        // After the refused Delete, neither the tick, the change nor the destructor sends
        // anything.
        icon.Remove(); // refused and not repeated
        icon.Tick();
        icon.SetTrayIcon(kIconRun, std::string("Kiln"));
    }
    ASSERT_EQ(backend.sent.size(), 2U);
    EXPECT_EQ(backend.sent[1].operation, Op::Delete);
}

TEST(TrayIcon, DestroyingTheIconRemovesIt)
{
    CFailingBackend backend;
    {
        CTrayIcon icon(backend, "Cpubench <not connected>");
        icon.Tick();
    }
    // An Add and then a Delete from the destructor.
    ASSERT_EQ(backend.sent.size(), 2U);
    EXPECT_EQ(backend.sent[1].operation, Op::Delete);
}
} // namespace
} // namespace cpubench
