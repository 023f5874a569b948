#pragma once
// What the status dialog shows of one CPU, without a window: the LEDs with
// their states and flash phases, the key-switch position, the three mode
// buttons and the identification texts. The dialog renders it after each
// change; the flashing counters are stepped by the dialog's timer (or a test).

#include "cpubench/core/SzlAnswers.h"

#include <array>
#include <cstdint>
#include <string>

namespace cpubench
{
// Key-switch positions.
constexpr std::int32_t kKeyUnknown = 0;
constexpr std::int32_t kKeyRun = 1;
constexpr std::int32_t kKeyRunP = 2;
constexpr std::int32_t kKeyStop = 3;
constexpr std::int32_t kKeyMres = 4;

// Control ids of the dialog that the application and the renderer share.
constexpr std::int32_t kIdIdentification = 1012;
constexpr std::int32_t kIdFirmware = 1060;
constexpr std::int32_t kIdHardware = 1061;
constexpr std::int32_t kIdHardwareLabel = 1062;
constexpr std::int32_t kIdFirmwareLabel = 1063;
constexpr std::int32_t kIdPbmHeading = 1065;
constexpr std::int32_t kIdButtonMres = 1002;
constexpr std::int32_t kIdButtonStop = 1003;
constexpr std::int32_t kIdButtonRun = 1004;
constexpr std::int32_t kIdLedPower = 1017;
constexpr std::int32_t kIdLedRun = 1018;
constexpr std::int32_t kIdLedStop = 1019;

enum class ELedColour
{
    Red,
    Orange,
    Green
};

struct SStatusLed
{
    std::int32_t nLedId;
    std::int32_t nLabelId;
    const char* pszLabel;
    ELedColour colour;
    bool bVisible;
    std::int32_t nState = kLedUnknown;
    std::int32_t nPhase = 0; // 0 dark, 1 lit
};

// The flashing counters, one pair for the whole process: the fast one
// counts the 250 ms ticks, the slow one every fourth.
class CFlashCounters
{
public:
    void Tick();
    std::uint32_t Fast() const { return m_nFast; }
    std::uint32_t Slow() const { return m_nSlow; }

private:
    std::uint32_t m_nFast = 0;
    std::uint32_t m_nSlow = 0;
};
CFlashCounters& ProcessFlashCounters();

class CStatusModel
{
public:
    static constexpr std::size_t kLedCount = 11;

    CStatusModel();

    // State 0xFFFF is unknown. An unknown id is ignored.
    void SetLed(std::int32_t nLedId, std::int32_t nState);
    void SetKeySwitch(std::int32_t nPosition);
    // Buttons from the key switch and the RUN and STOP LEDs.
    void UpdateButtons();
    // Everything unknown and empty, the buttons disabled.
    void ResetDisplay();
    // The phases of flashing LEDs after a tick; true when one changed.
    bool ApplyFlash(const CFlashCounters& counters);

    void SetIdentification(const std::string& strText) { m_strIdentification = strText; }
    void SetFirmware(const std::string& strText);
    void SetHardware(const std::string& strText);

    const std::array<SStatusLed, kLedCount>& Leds() const { return m_Leds; }
    const SStatusLed* FindLed(std::int32_t nLedId) const;
    bool IsPbmHeadingVisible() const { return m_bPbmHeadingVisible; }
    std::int32_t GetKeySwitch() const { return m_nKeySwitch; }
    bool IsRunEnabled() const { return m_bRunEnabled; }
    bool IsStopEnabled() const { return m_bStopEnabled; }
    bool IsMresEnabled() const { return m_bMresEnabled; }
    const std::string& GetIdentification() const { return m_strIdentification; }
    const std::string& GetFirmware() const { return m_strFirmware; }
    const std::string& GetHardware() const { return m_strHardware; }
    bool IsFirmwareLabelVisible() const { return m_bFirmwareLabelVisible; }
    bool IsHardwareLabelVisible() const { return m_bHardwareLabelVisible; }

private:
    SStatusLed* Find(std::int32_t nLedId);
    std::int32_t StateOf(std::int32_t nLedId) const;

    std::array<SStatusLed, kLedCount> m_Leds;
    bool m_bPbmHeadingVisible = false;
    std::int32_t m_nKeySwitch = kKeyUnknown;
    bool m_bRunEnabled = false;
    bool m_bStopEnabled = false;
    bool m_bMresEnabled = false;
    std::string m_strIdentification;
    std::string m_strFirmware;
    std::string m_strHardware;
    bool m_bFirmwareLabelVisible = true;
    bool m_bHardwareLabelVisible = true;
};

// The icon control that shows a key-switch position.
std::int32_t KeySwitchIcon(std::int32_t nPosition);
} // namespace cpubench
