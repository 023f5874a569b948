/*
 * Turns an adapter's stored settings into the dialog's text fields and back, checks those fields,
 * and builds connection parameters from them. LoadAdapterInput reads the store into an
 * SAdapterInput. ValidateAdapterInput checks its fields in a fixed order and reports the first
 * failing control, with a message in the given language. StoreAdapterInput writes back through
 * AdapterParameters, so the stored numbers are the ones the parameters get. The remaining helpers
 * fill the dialog's lists: slot numbers, baud rates per language and COM ports taken from the
 * server's ini and the serial devices, plus a prefix search over any such list.
 */
#include "cpubench/core/AdapterInput.h"

#include "cpubench/core/Texts.h"
#include "platform/Cp1252.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

namespace cpubench
{
namespace
{
// Message ids that LoadText looks up per language; the range and length messages get their numbers
// filled in by InsertArgs.
constexpr std::int32_t kTextPositiveInteger = 61712;
constexpr std::int32_t kTextIntegerRange = 61714;
constexpr std::int32_t kTextMaxChars = 61716;

// An unsigned number as the dialog's number fields take it: blanks around
// it, an optional "+", decimal digits, 32 bits.
std::optional<std::uint32_t> ParseUnsigned(std::string_view text)
{
    text = platform::TrimBlanks(text);
    // Only one "+" is dropped, so "++5" still fails the digit check below.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // The digit check rejects "-", inner blanks and an empty field before from_chars runs.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out of range past 32 bits, so "4294967296" gives nullopt rather than
    // wrapping.
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

std::string Number(std::uint32_t value)
{
    return std::to_string(value);
}

std::string Signed(std::uint32_t value)
{
    // The value is read back as int32, so anything above 2147483647 is written negative; for
    // example 3232235521 is stored as "-1062731775".
    return std::to_string(static_cast<std::int32_t>(value));
}

char Lower(char c)
{
    // Lowers ASCII A-Z only; every other byte, including UTF-8 bytes, passes through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

SAdapterInput LoadAdapterInput(CRegistryZugriff& store)
{
    // The stored number is cast to 32 bits unsigned before printing, so the field always shows
    // plain decimal digits with no sign.
    auto number = [](const std::string& text)
    { return Number(static_cast<std::uint32_t>(ReadStoredNumber(text))); };
    SAdapterInput input;
    input.strName = store.GetAdapterName();
    input.strDescription = store.GetAdapterBeschreibung();
    input.strOwnAddress = number(store.GetLokaleMPIAdresse());
    input.strPlcAddress = number(store.GetCPUMPIAdresse());
    input.strHighestAddress = number(store.GetMaxMPISlaveNr());
    input.strComBaudrate = number(store.GetPortBoudRate());
    // The slot and COM port are copied as text. The bus baud rate is not read here, so it keeps
    // SAdapterInput's own value.
    input.strSlot = store.GetSlot();
    input.strComPort = store.GetCOMPort();
    input.nConnectionType = ReadStoredNumber(store.GetVerbindungstyp());
    input.dwLocalIp = static_cast<std::uint32_t>(ReadStoredNumber(store.GetLocalIP()));
    input.dwRemoteIp = static_cast<std::uint32_t>(ReadStoredNumber(store.GetRemoteIP()));
    return input;
}

std::optional<SInputError> ValidateAdapterInput(const SAdapterInput& input, std::uint16_t nLangId)
{
    struct SCheck
    {
        std::int32_t nControlId;
        const std::string* pText;
        std::uint32_t nMin; // numbers: the range; texts: nMax the length
        std::uint32_t nMax;
        bool bNumber;
    };
    // The checks run in this order and the first failure is returned, so a bad own address is
    // reported before a bad name. The bus baud rate accepts only 187500.
    const SCheck checks[] = {
        {kIdBusBaudrate, &input.strBusBaudrate, 187500, 187500, true},
        {kIdOwnAddress, &input.strOwnAddress, 0, 31, true},
        {kIdHighestAddress, &input.strHighestAddress, 0, 31, true},
        {kIdAdapterName, &input.strName, 0, kMaxParameterChars, false},
        {kIdComPort, &input.strComPort, 0, kMaxParameterChars, false},
        {kIdPlcAddress, &input.strPlcAddress, 0, 31, true},
        {kIdDescription, &input.strDescription, 0, kMaxParameterChars, false},
        {kIdComBaudrate, &input.strComBaudrate, 110, 256000, true},
    };
    for (const SCheck& check : checks)
    {
        if (!check.bNumber)
        {
            // The length is counted in UTF-16 units, so a character outside the BMP counts as two
            // toward nMax.
            if (platform::Utf8ToUtf16(*check.pText).size() > check.nMax)
                return SInputError{check.nControlId, InsertArgs(LoadText(kTextMaxChars, nLangId),
                                                                {Number(check.nMax)})};
            continue;
        }
        const std::optional<std::uint32_t> value = ParseUnsigned(*check.pText);
        // An empty, signed, non-digit or overflowing field gets the positive-integer message. A
        // parsed value outside nMin..nMax gets the range message, for example with "0" and "31"
        // for an address.
        if (!value)
            return SInputError{check.nControlId, LoadText(kTextPositiveInteger, nLangId)};
        if (*value < check.nMin || *value > check.nMax)
            return SInputError{check.nControlId,
                               InsertArgs(LoadText(kTextIntegerRange, nLangId),
                                          {Number(check.nMin), Number(check.nMax)})};
    }
    return std::nullopt;
}

void StoreAdapterInput(CRegistryZugriff& store, const SAdapterInput& input)
{
    // The numbers are written from the parsed parameters, so a field that does not parse is stored
    // as 0. The name and description, though, are stored from the input unclipped.
    const SConnectionParameters parameters = AdapterParameters(input);
    store.SetAdapterName(input.strName);
    store.SetAdapterBeschreibung(input.strDescription);
    store.SetLokaleMPIAdresse(Signed(parameters.iPGAddress));
    store.SetCPUMPIAdresse(Signed(parameters.iPlcAddress));
    store.SetMaxMPISlaveNr(Signed(parameters.iHighestMpiSlaveNo));
    store.SetCOMPort(input.strComPort);
    store.SetPortBoudRate(Signed(parameters.lComBaudrate));
    store.SetSlot(input.strSlot);
    store.SetVerbindungstyp(std::to_string(input.nConnectionType));
    store.SetLocalIP(Signed(input.dwLocalIp));
    store.SetRemoteIP(Signed(input.dwRemoteIp));
}

SConnectionParameters AdapterParameters(const SAdapterInput& input)
{
    // Text that does not parse becomes 0, and nothing here checks ranges; ValidateAdapterInput is
    // the place for that.
    auto number = [](const std::string& text) { return ParseUnsigned(text).value_or(0); };
    SConnectionParameters parameters;
    parameters.lBusBaudrate = number(input.strBusBaudrate);
    parameters.iPGAddress = number(input.strOwnAddress);
    parameters.iHighestMpiSlaveNo = number(input.strHighestAddress);
    parameters.lComBaudrate = number(input.strComBaudrate);
    parameters.szName = platform::Utf8Left(input.strName, kMaxParameterChars);
    parameters.szDescription = platform::Utf8Left(input.strDescription, kMaxParameterChars);
    parameters.szComName = platform::Utf8Left(input.strComPort, kMaxParameterChars);
    parameters.iPlcAddress = number(input.strPlcAddress);
    parameters.dwLocalIP = input.dwLocalIp;
    parameters.dwRemoteIP = input.dwRemoteIp;
    // Maps a zero-based list index to a one-based slot: index 0 gives slot 1, and a negative
    // index, meaning nothing was chosen, gives 0.
    parameters.iSlot = input.nSlotIndex >= 0 ? static_cast<std::uint32_t>(input.nSlotIndex) + 1 : 0;
    // Only the Ethernet index selects Ethernet; every other value, including an unknown one, falls
    // back to MPI.
    parameters.iConnectionType = input.nConnectionType == kConnectionTypeEthernetIndex
                                     ? kConnectionEthernet
                                     : kConnectionMpi;
    return parameters;
}

int FindPrefixEntry(const std::vector<std::string>& entries, std::string_view text)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // Compares only the entry's first text.size() characters, ignoring case, so "com" finds
        // the first entry that starts with "COM". The first match wins, and -1 means none matched.
        if (platform::EqualsNoCase(std::string_view(entries[i]).substr(0, text.size()), text))
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> SlotEntries()
{
    std::vector<std::string> entries;
    // Slots "1" to "32": list index i stands for slot i+1, which agrees with AdapterParameters.
    for (int n = 1; n <= 32; ++n)
        entries.push_back(std::to_string(n));
    return entries;
}

std::vector<std::string> ComBaudrateEntries(std::uint16_t nLangId)
{
    // German gets five rates, and every other language gets the fifteen below.
    if (nLangId == kLangGerman)
        return {"9600", "19200", "38400", "57600", "115200"};
    return {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
            "19200", "38400", "56000", "57600", "128000", "152000", "256000"};
}

CSystemComPorts::CSystemComPorts(std::string sysfsTty) : m_strSysfsTty(std::move(sysfsTty)) {}

std::vector<std::string> CSystemComPorts::PortNames()
{
    platform::CIniFile ini;
    // The ini is found under the program folder given by TOVCOM_ROOT; the key names under
    // [ComPorts] come first in the result.
    ini.Load(platform::GetProgramFolder("TOVCOM_ROOT") / "INI" / "TovcomSrv.ini");
    std::vector<std::string> names = ini.KeyNames("ComPorts");
    // COMn is /dev/ttyS<n-1> where no [ComPorts] line names another device.
    std::error_code error;
    // Probes ttyS0 to ttyS255. Because the error_code overload is used, a path that cannot be read
    // counts as absent instead of throwing.
    for (int n = 0; n < 256; ++n)
    {
        const std::filesystem::path device =
            std::filesystem::path(m_strSysfsTty) / ("ttyS" + std::to_string(n)) / "device";
        if (std::filesystem::exists(device, error))
            names.push_back("COM" + std::to_string(n + 1));
    }
    return names;
}

std::vector<std::string> BuildComPortList(const std::vector<std::string>& names)
{
    std::vector<std::string> list;
    for (const std::string& name : names)
    {
        // Stops at the first name that does not begin with "COM" (case-sensitive), dropping it and
        // all later ones; for example, {"COM1", "ttyUSB0", "COM2"} yields only COM1.
        if (name.rfind("COM", 0) != 0)
            break;
        // Duplicates are found ignoring case, and the first spelling seen is kept.
        const bool bKnown = std::any_of(list.begin(), list.end(),
                                        [&](const std::string& other)
                                        { return platform::EqualsNoCase(other, name); });
        if (!bKnown)
            list.push_back(name);
    }
    // Sorted as text, ignoring ASCII case, so "COM10" comes before "COM2".
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b)
                     {
                         return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                             [](char x, char y)
                                                             { return Lower(x) < Lower(y); });
                     });
    return list;
}
} // namespace cpubench
