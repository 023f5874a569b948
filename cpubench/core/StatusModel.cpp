/*
 * Keeps the status dialog's LED table, key-switch position and mode-button enablement in one
 * object. SetLed and SetKeySwitch both end in UpdateButtons, so the three buttons always follow
 * the RUN and STOP LEDs and the switch. ApplyFlash turns the shared process counters into each
 * flashing LED's phase after a timer tick. ResetDisplay clears states and texts but leaves LED
 * visibility and phases as they are.
 */
#include "cpubench/core/StatusModel.h"

namespace cpubench
{
namespace
{
// The four ids in this range are the last four rows of kInitialLeds; they start hidden, and their
// visibility also drives the PB-M heading.
bool IsPbmLed(std::int32_t nLedId)
{
    return nLedId >= 1013 && nLedId <= 1016;
}

// Each row holds the LED id, its label control, label, colour and initial visibility; the state
// starts unknown and the phase dark.
constexpr std::array<SStatusLed, CStatusModel::kLedCount> kInitialLeds = {{
    {1017, 1005, "PWR", ELedColour::Green, true},
    {1018, 1006, "RUN", ELedColour::Green, true},
    {1019, 1007, "STOP", ELedColour::Orange, true},
    {1020, 1008, "SF", ELedColour::Red, true},
    {1021, 1009, "MCC", ELedColour::Orange, true},
    {1022, 1010, "FRCE", ELedColour::Orange, true},
    {1023, 1011, "DESL", ELedColour::Orange, false},
    {1013, 1029, "RUN", ELedColour::Green, false},
    {1014, 1030, "ERR", ELedColour::Red, false},
    {1015, 1031, "DE", ELedColour::Green, false},
    {1016, 1032, "IF", ELedColour::Red, false},
}};
} // namespace

void CFlashCounters::Tick()
{
    ++m_nFast;
    // With 250 ms ticks the slow counter steps once a second: after eight ticks fast is 8 and slow
    // is 2.
    if (m_nFast % 4 == 0)
        ++m_nSlow;
}

CFlashCounters& ProcessFlashCounters()
{
    static CFlashCounters counters;
    return counters;
}

std::int32_t KeySwitchIcon(std::int32_t nPosition)
{
    switch (nPosition)
    {
    case kKeyRun:
    case kKeyRunP:
        return 1067;
    case kKeyStop:
        return 1066;
    case kKeyMres:
        return 1068;
    // Any other value, kKeyUnknown included, gets this icon.
    default:
        return 1069;
    }
}

CStatusModel::CStatusModel() : m_Leds(kInitialLeds) {}

SStatusLed* CStatusModel::Find(std::int32_t nLedId)
{
    for (SStatusLed& led : m_Leds)
        if (led.nLedId == nLedId)
            return &led;
    return nullptr;
}

const SStatusLed* CStatusModel::FindLed(std::int32_t nLedId) const
{
    return const_cast<CStatusModel*>(this)->Find(nLedId);
}

std::int32_t CStatusModel::StateOf(std::int32_t nLedId) const
{
    const SStatusLed* pLed = FindLed(nLedId);
    return pLed ? pLed->nState : kLedUnknown;
}

void CStatusModel::SetLed(std::int32_t nLedId, std::int32_t nState)
{
    // Mapped before the comparison below, so 0xFFFF and kLedUnknown count as the same state.
    if (nState == 0xFFFF)
        nState = kLedUnknown;
    SStatusLed* pLed = Find(nLedId);
    if (!pLed)
        return;
    const bool bPbm = IsPbmLed(nLedId);
    // A visible PB-M LED still has to be hidden by an unknown state that it already holds
    // (a reset leaves it shown as unknown).
    if (nState == pLed->nState && !(nState == kLedUnknown && bPbm && pLed->bVisible))
        return;
    pLed->nState = nState;
    // Only a hidden LED is shown here; an LED already visible stays visible whatever state
    // arrives.
    if (nState >= kLedOff && nState <= kLedFlashingFast && !pLed->bVisible)
    {
        pLed->bVisible = true;
        if (bPbm)
            m_bPbmHeadingVisible = true;
    }
    // An unknown state hides only PB-M LEDs; the other LEDs stay visible showing unknown.
    if (nState == kLedUnknown && bPbm && pLed->bVisible)
    {
        pLed->bVisible = false;
        m_bPbmHeadingVisible = false;
    }
    UpdateButtons();
}

void CStatusModel::UpdateButtons()
{
    const bool bRunOn = StateOf(kIdLedRun) == kLedOn;
    const bool bStopOn = StateOf(kIdLedStop) == kLedOn;
    const bool bRunPosition = m_nKeySwitch == kKeyRun || m_nKeySwitch == kKeyRunP;
    m_bRunEnabled = false;
    m_bStopEnabled = false;
    m_bMresEnabled = false;
    // When both the RUN and STOP LEDs are lit, the RUN branch wins and only STOP is enabled; any
    // combination not listed leaves all three disabled.
    if (bRunPosition && bRunOn)
        m_bStopEnabled = true;
    else if (bRunPosition && bStopOn)
        m_bRunEnabled = m_bMresEnabled = true;
    else if (m_nKeySwitch == kKeyStop && bStopOn)
        m_bMresEnabled = true;
}

void CStatusModel::SetKeySwitch(std::int32_t nPosition)
{
    if (nPosition == m_nKeySwitch)
        return;
    m_nKeySwitch = nPosition;
    UpdateButtons();
}

void CStatusModel::ResetDisplay()
{
    m_bRunEnabled = m_bStopEnabled = m_bMresEnabled = false;
    m_strIdentification.clear();
    m_bFirmwareLabelVisible = false;
    m_strFirmware.clear();
    m_bHardwareLabelVisible = false;
    m_strHardware.clear();
    for (SStatusLed& led : m_Leds)
        led.nState = kLedUnknown;
    // No UpdateButtons call is needed, since the buttons were cleared above and the switch is now
    // unknown.
    m_nKeySwitch = kKeyUnknown;
}

bool CStatusModel::ApplyFlash(const CFlashCounters& counters)
{
    bool bChanged = false;
    for (SStatusLed& led : m_Leds)
    {
        std::int32_t nPhase = led.nPhase;
        // Each flashing LED takes the low bit of its counter: fast = 5 gives phase 1. A steady LED
        // keeps the phase it last had.
        if (led.nState == kLedFlashingSlowly)
            nPhase = static_cast<std::int32_t>(counters.Slow() & 1U);
        else if (led.nState == kLedFlashingFast)
            nPhase = static_cast<std::int32_t>(counters.Fast() & 1U);
        bChanged = bChanged || nPhase != led.nPhase;
        led.nPhase = nPhase;
    }
    return bChanged;
}

void CStatusModel::SetFirmware(const std::string& strText)
{
    m_strFirmware = strText;
    m_bFirmwareLabelVisible = true;
}

void CStatusModel::SetHardware(const std::string& strText)
{
    m_strHardware = strText;
    m_bHardwareLabelVisible = true;
}
} // namespace cpubench
