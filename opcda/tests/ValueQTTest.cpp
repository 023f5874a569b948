/*
 * Checks that an unset DateTime gives empty text, that ISO 8601 text is UTC with milliseconds even
 * before the epoch, that now() reads the clock installed with SetClock, and that ValueQT copies
 * compare equal until their quality differs.
 */
#include "opcda/ValueQT.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace opcda;

TEST(ValueQT, TimeStampsAreUtc)
{
    DateTime time;
    EXPECT_FALSE(time.isSet());
    EXPECT_EQ(time.toIso8601(), "");
    EXPECT_EQ(DateTime::fromUnixMs(1'700'000'000'123).toIso8601(), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(DateTime::fromUnixMs(-1).toIso8601(), "1969-12-31T23:59:59.999Z");

    platform::CFakeClock clock(1'000);
    platform::SetClock(&clock);
    time.now();
    platform::SetClock(nullptr);
    EXPECT_EQ(time, DateTime::fromUnixMs(1'000));
    time.init();
    EXPECT_FALSE(time.isSet());

    const ValueQT value(Variant::FromUI2(7), kQualityGood, DateTime::fromUnixMs(5));
    ValueQT copy = value;
    EXPECT_EQ(copy, value);
    copy.setQuality(kQualityBad);
    EXPECT_NE(copy, value);
    EXPECT_EQ(ValueQT().getData().Vt(), platform::VT_EMPTY);
}
