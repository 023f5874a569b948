#pragma once
// The last connection parameters the operator entered, kept for the next
// time in the current user's registry under "SOFTWARE\RUVI\CPUBENCH": eleven
// text values, each with its default for a value that is missing, unreadable
// or empty. A store that cannot be opened gives the defaults and loses the
// writes, without a word.

#include "platform/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cpubench
{
constexpr const char* kSettingsKey = "SOFTWARE\\RUVI\\CPUBENCH";

// A stored number as the parameter dialog reads it: the leading decimal
// number (sign, fraction and exponent allowed), truncated and held to the
// signed 32-bit range; 0 for a text without one.
std::int32_t ReadStoredNumber(std::string_view text);

class CRegistryZugriff
{
public:
    // The characters a value may hold; a longer one reads as missing.
    static constexpr std::size_t kMaxChars = 255;

    CRegistryZugriff();
    virtual ~CRegistryZugriff() = default;
    CRegistryZugriff(const CRegistryZugriff&) = delete;
    CRegistryZugriff& operator=(const CRegistryZugriff&) = delete;

    // The value's text; empty when it is missing, too long or a single blank.
    std::string ReadText(const std::string& name);
    // An empty text is stored as a single blank.
    void WriteText(const std::string& name, const std::string& text);

    std::string GetCOMPort() { return Get("COMPort", "COM1"); }
    void SetCOMPort(const std::string& text) { WriteText("COMPort", text); }
    std::string GetAdapterName() { return Get("AdapterName", "Adapter1"); }
    void SetAdapterName(const std::string& text) { WriteText("AdapterName", text); }
    std::string GetAdapterBeschreibung() { return ReadText("AdapterBeschreibung"); }
    void SetAdapterBeschreibung(const std::string& text) { WriteText("AdapterBeschreibung", text); }
    std::string GetLokaleMPIAdresse() { return Get("LokaleMPIAdresse", "31"); }
    void SetLokaleMPIAdresse(const std::string& text) { WriteText("LokaleMPIAdresse", text); }
    std::string GetCPUMPIAdresse() { return Get("CPUMPIAdresse", "2"); }
    void SetCPUMPIAdresse(const std::string& text) { WriteText("CPUMPIAdresse", text); }
    std::string GetMaxMPISlaveNr() { return Get("MaxMPISlaveNr", "31"); }
    void SetMaxMPISlaveNr(const std::string& text) { WriteText("MaxMPISlaveNr", text); }
    std::string GetPortBoudRate() { return Get("PortBoudRate", "38400"); }
    void SetPortBoudRate(const std::string& text) { WriteText("PortBoudRate", text); }
    std::string GetSlot() { return Get("Slot", "2"); }
    void SetSlot(const std::string& text) { WriteText("Slot", text); }
    std::string GetVerbindungstyp() { return Get("Verbindungstyp", "1"); }
    void SetVerbindungstyp(const std::string& text) { WriteText("Verbindungstyp", text); }
    std::string GetLocalIP() { return Get("LocalIP", "0"); }
    void SetLocalIP(const std::string& text) { WriteText("LocalIP", text); }
    std::string GetRemoteIP() { return Get("RemoteIP", "0"); }
    void SetRemoteIP(const std::string& text) { WriteText("RemoteIP", text); }

private:
    std::string Get(const std::string& name, const char* pszDefault);

    bool m_bHasKey = false;
    // Room for the longest value in UTF-8, three bytes a character.
    platform::CRegistry m_Key{kMaxChars * 3 + 1};
};
} // namespace cpubench
