/*
 * Tests CStatusModel, which holds the CPU's key switch, LED states and identification texts and
 * derives from them which of the Run, Stop and memory-reset buttons are enabled, which LEDs and
 * headings are visible, and the phase of flashing LEDs. Each test feeds a fresh model through
 * SetLed and SetKeySwitch and reads what it derives. The flash test drives the phases with ticks
 * of a separate CFlashCounters object, which ApplyFlash reads.
 */
#include "cpubench/core/StatusModel.h"

#include <gtest/gtest.h>

namespace cpubench
{
namespace
{
// Inputs are the key position and the run and stop LED states; the three flags are the expected
// Run, Stop and memory-reset buttons.
struct SButtonCase
{
    std::int32_t nKey;
    std::int32_t nRun;
    std::int32_t nStop;
    bool bRun, bStop, bMres;
};

TEST(StatusModel, ButtonsFollowKeySwitchAndRunStopLeds)
{
    // In these rows Run is enabled only for key RUN with the stop LED steadily on. Stop is enabled
    // only for key RUN or RUN-P with the run LED steadily on. Memory reset is enabled only with
    // the stop LED on and key RUN or STOP. A flashing LED enables no button.
    const SButtonCase cases[] = {
        {kKeyRun, kLedOn, kLedOff, false, true, false},
        {kKeyRunP, kLedOn, kLedOff, false, true, false},
        {kKeyRunP, kLedFlashingSlowly, kLedOff, false, false, false},
        {kKeyRunP, kLedFlashingFast, kLedOff, false, false, false},
        {kKeyRun, kLedOff, kLedOn, true, false, true},
        {kKeyStop, kLedOff, kLedOn, false, false, true},
        {kKeyStop, kLedOn, kLedOff, false, false, false},
        {kKeyMres, kLedOff, kLedOn, false, false, false},
        {kKeyMres, kLedOn, kLedOff, false, false, false},
        {kKeyUnknown, kLedOff, kLedOn, false, false, false},
        {kKeyRunP, kLedOff, kLedFlashingSlowly, false, false, false},
    };
    for (const SButtonCase& c : cases)
    {
        // A new model per case, so no state from the case before carries over.
        CStatusModel model;
        model.SetLed(kIdLedRun, c.nRun);
        model.SetLed(kIdLedStop, c.nStop);
        model.SetKeySwitch(c.nKey);
        SCOPED_TRACE(testing::Message()
                     << "key " << c.nKey << " run " << c.nRun << " stop " << c.nStop);
        EXPECT_EQ(model.IsRunEnabled(), c.bRun);
        EXPECT_EQ(model.IsStopEnabled(), c.bStop);
        EXPECT_EQ(model.IsMresEnabled(), c.bMres);
    }
}

TEST(StatusModel, ResetLeavesEverythingUnknownAndDisabled)
{
    CStatusModel model;
    model.SetKeySwitch(kKeyRun);
    model.SetLed(kIdLedRun, kLedOn);
    model.SetLed(kIdLedPower, kLedOn);
    model.SetIdentification("RUVI 315");
    model.SetFirmware("V 2.6.9");
    model.SetHardware("0.3");
    // Asserted so that the reset is seen to turn off a button that was on.
    ASSERT_TRUE(model.IsStopEnabled());

    model.ResetDisplay();
    EXPECT_FALSE(model.IsRunEnabled() || model.IsStopEnabled() || model.IsMresEnabled());
    EXPECT_EQ(model.GetKeySwitch(), kKeyUnknown);
    // KeySwitchIcon gives 1069 for the unknown position.
    EXPECT_EQ(KeySwitchIcon(model.GetKeySwitch()), 1069);
    EXPECT_EQ(model.GetIdentification(), "");
    EXPECT_EQ(model.GetFirmware(), "");
    EXPECT_EQ(model.GetHardware(), "");
    EXPECT_FALSE(model.IsFirmwareLabelVisible());
    EXPECT_FALSE(model.IsHardwareLabelVisible());
    for (const SStatusLed& led : model.Leds())
        EXPECT_EQ(led.nState, kLedUnknown) << led.nLedId;
    // After a reset the same switch position counts as new again.
    model.SetKeySwitch(kKeyRun);
    model.SetLed(kIdLedRun, kLedOn);
    // The same LED and switch values as before the reset enable Stop again.
    EXPECT_TRUE(model.IsStopEnabled());
}

// Before any state arrives the PB-M LEDs and their heading are hidden. Any known state shows the
// LED and the heading. The value 0xFFFF stores kLedUnknown and hides the LED again. LED 1023 stays
// visible once it has been shown.
TEST(StatusModel, PbmLedsShowWithHeadingAndHideOnUnknownDeslStays)
{
    CStatusModel model;
    EXPECT_FALSE(model.FindLed(1013)->bVisible);
    EXPECT_FALSE(model.FindLed(1023)->bVisible);
    EXPECT_FALSE(model.IsPbmHeadingVisible());

    model.SetLed(1014, kLedOff);
    EXPECT_TRUE(model.FindLed(1014)->bVisible);
    EXPECT_TRUE(model.IsPbmHeadingVisible());
    model.SetLed(1014, 0xFFFF);
    EXPECT_EQ(model.FindLed(1014)->nState, kLedUnknown);
    EXPECT_FALSE(model.FindLed(1014)->bVisible);
    EXPECT_FALSE(model.IsPbmHeadingVisible());

    // A reset leaves a shown PB-M LED visible as unknown until the unknown state comes again.
    model.SetLed(1015, kLedOn);
    // The reset sets the state to unknown but leaves visibility as it was, so only a later 0xFFFF
    // hides the LED.
    model.ResetDisplay();
    EXPECT_TRUE(model.FindLed(1015)->bVisible);
    model.SetLed(1015, 0xFFFF);
    EXPECT_FALSE(model.FindLed(1015)->bVisible);
    EXPECT_FALSE(model.IsPbmHeadingVisible());

    model.SetLed(1023, kLedFlashingSlowly);
    model.SetLed(1023, 0xFFFF);
    EXPECT_TRUE(model.FindLed(1023)->bVisible);
    model.SetLed(4711, kLedOn); // not ours: ignored
}

TEST(StatusModel, FastLedsFlashEveryTickSlowOnesEveryFourthInStep)
{
    // The counters live outside the model, so models that share them flash in step.
    CFlashCounters counters;
    CStatusModel model;
    model.SetLed(1020, kLedFlashingFast);
    model.SetLed(1021, kLedFlashingSlowly);
    model.SetLed(1022, kLedFlashingSlowly);
    model.SetLed(kIdLedRun, kLedOn);
    std::string fast, slow;
    for (int n = 0; n < 8; ++n)
    {
        counters.Tick();
        // ApplyFlash returns whether any phase changed since the last call.
        EXPECT_TRUE(model.ApplyFlash(counters)); // the fast LED changes every tick
        fast += static_cast<char>('0' + model.FindLed(1020)->nPhase);
        slow += static_cast<char>('0' + model.FindLed(1021)->nPhase);
        EXPECT_EQ(model.FindLed(1021)->nPhase, model.FindLed(1022)->nPhase);
        EXPECT_EQ(model.FindLed(kIdLedRun)->nPhase, 0);
    }
    EXPECT_EQ(fast, "10101010");
    // The fast phase alternates from the first tick. The slow phase changes at ticks 4 and 8, so
    // ticks 1 to 3 give 0, ticks 4 to 7 give 1 and tick 8 gives 0 again. A steady LED keeps phase
    // 0.
    EXPECT_EQ(slow, "00011110");

    // Without a flashing LED a tick changes nothing.
    CStatusModel steady;
    steady.SetLed(kIdLedRun, kLedOn);
    // The ninth tick on the same counters, with no flashing LED in this model, reports no change.
    counters.Tick();
    EXPECT_FALSE(steady.ApplyFlash(counters));
}
} // namespace
} // namespace cpubench
