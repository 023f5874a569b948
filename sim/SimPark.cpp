/*
 * Reads a park of simulated PLCs from an INI file and runs them. ReadParkConfig checks the [Park]
 * section, then hands every other section to ReadPlc, whose small parsers turn its keys into CPU
 * settings, auto values, initial data-block bytes, LEDs and an optional MPI address. A refused key
 * in a PLC section records one error line and drops that section alone. CSimPark builds one
 * CSimPlc per accepted section and seeds its CPU; when an MPI adapter is named, it puts the CPUs
 * that have addresses on a shared bus behind that adapter. Start, Tick, Apply and Stop then act on
 * the PLCs in file order.
 */
#include "sim/SimPark.h"

#include "sim/SimAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

namespace sim
{
namespace
{
constexpr const char* kParkSection = "Park";
// Used when [Park] has no Port, and when its Port lies outside 0..65535; each section may still
// name its own.
constexpr std::uint16_t kDefaultPort = 102;
// What a bus member that is an active station shows in the adapter's station list.
constexpr std::uint8_t kActiveStation = 0x30;

// Each piece is trimmed by platform::TrimBlanks. getline yields nothing for empty text and no
// trailing empty piece, so "" gives no parts and "1.2." gives two.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.emplace_back(platform::TrimBlanks(part));
    return parts;
}

// Only dotted IPv4 text passes inet_pton with AF_INET; host names and IPv6 addresses are refused.
bool IsIpv4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// "V2.6.9" -> 'V', 2, 6, 9.
bool ParseVersion(const std::string& text, std::array<std::uint8_t, 4>& out)
{
    // Text of one character leaves an empty remainder and so no parts; "V2.6" has only two parts
    // and is refused.
    const std::vector<std::string> parts = Split(text.size() > 1 ? text.substr(1) : "", '.');
    if (text.empty() || parts.size() != 3)
        return false;
    // The leading letter is stored as its character code.
    out[0] = static_cast<std::uint8_t>(text[0]);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const std::int32_t value = platform::ParseProfileInt(parts[i]);
        // Empty pieces, such as the middle of "V2..9", are refused whatever ParseProfileInt
        // returns for them.
        if (value < 0 || value > 255 || parts[i].empty())
            return false;
        out[i + 1] = static_cast<std::uint8_t>(value);
    }
    return true;
}

bool ParseModeSwitch(const std::string& text, EModeSwitch& out)
{
    // Whole-string matches, so "RUN" never matches "RUN-P".
    const std::pair<const char*, EModeSwitch> names[] = {{"RUN", EModeSwitch::Run},
                                                         {"RUN-P", EModeSwitch::RunP},
                                                         {"STOP", EModeSwitch::Stop},
                                                         {"MRES", EModeSwitch::MRes}};
    for (const auto& [name, position] : names)
        if (platform::EqualsNoCase(text, name))
        {
            out = position;
            return true;
        }
    return false;
}

// "SF:on,MCC:fast,0x2000:slow".
bool ParseLeds(const std::string& text, std::vector<std::pair<std::uint16_t, SLedState>>& out)
{
    // Empty text has no entries and succeeds with an empty list. The first bad entry fails the
    // whole key, leaving out holding only the entries before it.
    out.clear();
    for (const std::string& entry : Split(text, ','))
    {
        const std::vector<std::string> parts = Split(entry, ':');
        std::uint16_t id = 0;
        SLedState state;
        if (parts.size() != 2 || !ParseLedName(parts[0], id) || !ParseLedState(parts[1], state))
            return false;
        out.emplace_back(id, state);
    }
    return true;
}

bool ParseDataBlocks(const std::string& text, std::map<std::uint16_t, std::uint32_t>& out)
{
    // A repeated block number keeps its last size, so "1:256,1:512" gives DB1 512 bytes; empty
    // text succeeds with no blocks.
    out.clear();
    for (const std::string& entry : Split(text, ','))
    {
        const std::vector<std::string> parts = Split(entry, ':');
        if (parts.size() != 2)
            return false;
        const std::int32_t number = platform::ParseProfileInt(parts[0]);
        const std::int32_t size = platform::ParseProfileInt(parts[1]);
        // Sizes may reach 65536 because they count bytes, while block numbers stop at 65535 and
        // DB0 is refused.
        if (number < 1 || number > 0xFFFF || size < 1 || size > 65536)
            return false;
        out[static_cast<std::uint16_t>(number)] = static_cast<std::uint32_t>(size);
    }
    return true;
}

bool ParseFloat(const std::string& text, float& out)
{
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    // The whole text must be consumed and the value finite, so "1.5x" fails, and so does any text
    // that parses to infinity or NaN.
    return error == std::errc() && stop == end && std::isfinite(out);
}

// "DB20.DBD0,Ramp,20,80,0.5": a REAL from 20 up to 80 in steps of 0.5, and back.
bool ParseRamp(const std::vector<std::string>& parts, std::uint8_t width, SAutoValue& out)
{
    out.eKind = SAutoValue::EKind::Ramp;
    out.uWidth = width;
    // Only a 4-byte address qualifies. With 20,80,0.5 the span of 60 holds 120 steps, while a step
    // of 70 exceeds the span and is refused.
    return width == 4 && parts.size() == 5 && ParseFloat(parts[2], out.fLow) &&
           ParseFloat(parts[3], out.fHigh) && ParseFloat(parts[4], out.fStep) &&
           out.fLow < out.fHigh && out.fStep > 0.0F && out.fStep <= out.fHigh - out.fLow;
}

// "MW0,Count,1", "M2.0,Toggle", "M2.0,Toggle,3" (every third tick) or
// "DB20.DBD0,Ramp,20,80,0.5".
bool ParseAutoValue(const std::string& text, SAutoValue& out)
{
    // parts[0] is the address, parts[1] the kind in any case, and the rest are the kind's
    // arguments.
    const std::vector<std::string> parts = Split(text, ',');
    SSimAddress address;
    if (parts.size() < 2 || !ParseSimAddress(parts[0], address))
        return false;
    out.eArea = address.eArea;
    out.uDbNumber = address.uDbNumber;
    out.uByte = address.uByte;
    out.uBit = address.uBit;
    if (platform::EqualsNoCase(parts[1], "Toggle"))
    {
        out.eKind = SAutoValue::EKind::Toggle;
        // A missing third part means every tick.
        const std::int32_t every = parts.size() == 3 ? platform::ParseProfileInt(parts[2]) : 1;
        out.uEvery = static_cast<std::uint32_t>(every);
        // Toggle needs a bit address (width 0), at most one argument and a period of at least 1,
        // so "M2.0,Toggle,0" is refused.
        return address.uWidth == 0 && parts.size() <= 3 && every >= 1;
    }
    if (platform::EqualsNoCase(parts[1], "Ramp"))
        return ParseRamp(parts, address.uWidth, out);
    // Count needs a non-bit address and at most one argument. The step defaults to 1 and takes
    // whatever ParseProfileInt returns, including negative values.
    if (!platform::EqualsNoCase(parts[1], "Count") || address.uWidth == 0 || parts.size() > 3)
        return false;
    out.eKind = SAutoValue::EKind::Count;
    out.uWidth = address.uWidth;
    out.iStep = parts.size() == 3 ? platform::ParseProfileInt(parts[2]) : 1;
    return true;
}

// "DB1.DBB16,10 04 42 72 6F 74": bytes in hex from a byte of a data block
// on, all inside the block.
bool ParseInitialBytes(const std::string& text,
                       const std::map<std::uint16_t, std::uint32_t>& dataBlocks,
                       SInitialBytes& out)
{
    // Everything after the first comma is whitespace-separated hex bytes.
    const std::size_t comma = text.find(',');
    SSimAddress address;
    // The start must be a byte-wide address (width 1) inside a data block.
    if (comma == std::string::npos || !ParseSimAddress(text.substr(0, comma), address) ||
        address.eArea != EArea::DataBlock || address.uWidth != 1)
        return false;
    out.uDbNumber = address.uDbNumber;
    out.uByte = address.uByte;
    std::stringstream stream(text.substr(comma + 1));
    for (std::string digits; stream >> digits;)
    {
        unsigned value = 0;
        const char* const end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
        // Each token must be hex throughout and at most FF, so "1FF" and "0x10" both fail.
        if (error != std::errc() || stop != end || value > 0xFF)
            return false;
        out.bytes.push_back(static_cast<std::uint8_t>(value));
    }
    // In the example, 6 bytes from byte 16 need DB1 to hold at least 22 bytes. An unlisted block,
    // or a value with no bytes, fails.
    const auto block = dataBlocks.find(address.uDbNumber);
    return !out.bytes.empty() && block != dataBlocks.end() &&
           out.uByte + out.bytes.size() <= block->second;
}

// A size key: the default when absent, refused outside 1..limit.
bool ReadSize(const platform::CIniFile& ini, const std::string& section, const char* key,
              std::uint32_t limit, std::uint32_t& value)
{
    // The incoming value is the default, so an absent key keeps it; that default still goes
    // through the 1..limit check.
    const std::int32_t read = ini.GetInt(section, key, static_cast<std::int32_t>(value));
    if (read < 1 || static_cast<std::uint32_t>(read) > limit)
        return false;
    value = static_cast<std::uint32_t>(read);
    return true;
}

bool ReadPlc(const platform::CIniFile& ini, const std::string& section, std::uint16_t port,
             SParkPlc& plc, std::vector<std::string>& errors)
{
    // Records one error naming the section and key and returns false, so ReadPlc stops at the
    // first refused key.
    const auto refuse = [&](const char* key)
    {
        errors.push_back("[" + section + "] " + key + ": invalid value");
        return false;
    };
    SSimPlcSettings& settings = plc.settings;
    SCpuConfig& cpu = settings.cpu;
    settings.sName = section;
    // Address is required: a missing key gives empty text, which IsIpv4 refuses.
    settings.iso.sAddress = ini.GetString(section, "Address", "");
    if (!IsIpv4(settings.iso.sAddress))
        return refuse("Address");
    // The park's port is the default, so a section without Port shares it.
    const std::int32_t ownPort = ini.GetInt(section, "Port", port);
    if (ownPort < 0 || ownPort > 0xFFFF)
        return refuse("Port");
    settings.iso.uPort = static_cast<std::uint16_t>(ownPort);
    const std::int32_t fetchPort = ini.GetInt(section, "FetchPort", -1);
    const std::int32_t writePort = ini.GetInt(section, "WritePort", -1);
    // With Port=102, the pair FetchPort=2000 and WritePort=2001 passes. FetchPort=2000 alone
    // leaves WritePort at -1 and is refused, and so is FetchPort=102. Zero for both passes, since
    // zero ports are not compared.
    if (fetchPort >= 0 || writePort >= 0)
    {
        // Both or neither, each a port of its own (0: any free port).
        if (fetchPort < 0 || fetchPort > 0xFFFF || writePort < 0 || writePort > 0xFFFF ||
            (fetchPort != 0 && (fetchPort == writePort || fetchPort == ownPort)) ||
            (writePort != 0 && writePort == ownPort))
            return refuse("FetchPort/WritePort");
        settings.fetchWrite.emplace();
        settings.fetchWrite->uFetchPort = static_cast<std::uint16_t>(fetchPort);
        settings.fetchWrite->uWritePort = static_cast<std::uint16_t>(writePort);
    }
    // Absent keys keep the values already in cpu; the rack must lie in 0..7 and the slot in 0..31.
    const std::int32_t rack = ini.GetInt(section, "Rack", cpu.uRack);
    const std::int32_t slot = ini.GetInt(section, "Slot", cpu.uSlot);
    if (rack < 0 || rack > 7 || slot < 0 || slot > 31)
        return refuse("Rack/Slot");
    cpu.uRack = static_cast<std::uint8_t>(rack);
    cpu.uSlot = static_cast<std::uint8_t>(slot);
    std::uint32_t value = cpu.uMaxPduSize;
    // Besides 1..65535, MaxPdu must reach CS7Responder::kMinPduSize.
    if (!ReadSize(ini, section, "MaxPdu", 0xFFFF, value) || value < CS7Responder::kMinPduSize)
        return refuse("MaxPdu");
    cpu.uMaxPduSize = static_cast<std::uint16_t>(value);
    value = cpu.uMaxAmq;
    if (!ReadSize(ini, section, "MaxAmq", 0xFFFF, value))
        return refuse("MaxAmq");
    cpu.uMaxAmq = static_cast<std::uint16_t>(value);
    // Peer modes: 0 answers as asked.
    for (const auto& [key, peerValue] : {std::pair{"ReadItemsPerJob", &cpu.uReadItemsPerJob},
                                         std::pair{"RefusedItemLength", &cpu.uRefusedItemLength}})
    {
        // Unlike the size keys, these accept zero.
        const std::int32_t read = ini.GetInt(section, key, *peerValue);
        if (read < 0 || read > 0xFFFF)
            return refuse(key);
        *peerValue = static_cast<std::uint16_t>(read);
    }
    const std::pair<const char*, std::uint32_t*> areas[] = {{"Inputs", &cpu.uInputBytes},
                                                            {"Outputs", &cpu.uOutputBytes},
                                                            {"Flags", &cpu.uFlagBytes},
                                                            {"Periphery", &cpu.uPeripheryBytes}};
    // Area sizes count bytes up to 65536, so ReadSize writes their 32-bit fields directly.
    for (const auto& [key, size] : areas)
        if (!ReadSize(ini, section, key, 65536, *size))
            return refuse(key);
    for (const auto& [key, count] :
         {std::pair{"Timers", &cpu.uTimers}, std::pair{"Counters", &cpu.uCounters}})
    {
        // The counts are 16-bit fields, so value serves as the 32-bit buffer that ReadSize needs.
        value = *count;
        if (!ReadSize(ini, section, key, 0xFFFF, value))
            return refuse(key);
        *count = static_cast<std::uint16_t>(value);
    }
    SCpuIdentity& identity = cpu.identity;
    // An absent Maker counts as 1, and any nonzero value is true.
    identity.bMaker = ini.GetInt(section, "Maker", 1) != 0;
    identity.sOrderNumber = ini.GetString(section, "OrderNumber", identity.sOrderNumber);
    identity.sModuleName = ini.GetString(section, "ModuleName", identity.sModuleName);
    // Only the order number's length is checked; the module name is taken as it is.
    if (identity.sOrderNumber.size() > 20)
        return refuse("OrderNumber");
    // Absent optional keys keep what the settings already hold; a present value that fails to
    // parse is refused.
    if (const auto firmware = ini.GetValue(section, "Firmware");
        firmware && !ParseVersion(*firmware, identity.firmware))
        return refuse("Firmware");
    if (const auto hardware = ini.GetValue(section, "Hardware");
        hardware && !ParseVersion(*hardware, identity.hardware))
        return refuse("Hardware");
    if (const auto leds = ini.GetValue(section, "Leds"); leds && !ParseLeds(*leds, plc.leds))
        return refuse("Leds");
    // DataBlocks is read before the Init keys below, which check their range against
    // cpu.dataBlocks.
    if (const auto blocks = ini.GetValue(section, "DataBlocks");
        blocks && !ParseDataBlocks(*blocks, cpu.dataBlocks))
        return refuse("DataBlocks");
    if (const auto position = ini.GetValue(section, "ModeSwitch");
        position && !ParseModeSwitch(*position, cpu.eModeSwitch))
        return refuse("ModeSwitch");
    // A missing State means RUN; only RUN and STOP are accepted, in any case.
    const std::string state = ini.GetString(section, "State", "RUN");
    if (!platform::EqualsNoCase(state, "RUN") && !platform::EqualsNoCase(state, "STOP"))
        return refuse("State");
    cpu.eState = platform::EqualsNoCase(state, "RUN") ? ECpuState::Run : ECpuState::Stop;
    // -1 stands for an absent key and leaves mpiAddress empty; the range 0..126 applies otherwise.
    const std::int32_t mpiAddress = ini.GetInt(section, "MpiAddress", -1);
    if (mpiAddress != -1)
    {
        if (mpiAddress < 0 || mpiAddress > 126)
            return refuse("MpiAddress");
        plc.mpiAddress = static_cast<std::uint8_t>(mpiAddress);
    }
    // Keys that start with Init (longer than four characters) become initial bytes, and keys that
    // start with Auto become auto values. A bare Init or Auto is skipped, as is every other key
    // here.
    for (const std::string& key : ini.KeyNames(section))
    {
        if (key.size() > 4 && platform::EqualsNoCase(key.substr(0, 4), "Init"))
        {
            SInitialBytes initial;
            if (!ParseInitialBytes(ini.GetString(section, key, ""), cpu.dataBlocks, initial))
                return refuse(key.c_str());
            plc.initialBytes.push_back(std::move(initial));
            continue;
        }
        if (key.size() < 5 || !platform::EqualsNoCase(key.substr(0, 4), "Auto"))
            continue;
        SAutoValue autoValue;
        if (!ParseAutoValue(ini.GetString(section, key, ""), autoValue))
            return refuse(key.c_str());
        plc.autoValues.push_back(autoValue);
    }
    return true;
}
} // namespace

bool ParseLedName(std::string_view text, std::uint16_t& id)
{
    const std::pair<const char*, std::uint16_t> names[] = {{"SF", kLedSF},
                                                           {"FRCE", kLedForce},
                                                           {"BATF", kLedBatteryFault},
                                                           {"MCC", kLedMemoryCard},
                                                           {"DESL", kLedDesl}};
    // Names are tried first, in any case; anything else must be hex with a 0x prefix.
    for (const auto& [name, ledId] : names)
        if (platform::EqualsNoCase(text, name))
        {
            id = ledId;
            return true;
        }
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    unsigned value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 2, end, value, 16);
    // Zero, values above 0xFFFF and the ids of the RUN and STOP LEDs are refused, so "0x2000"
    // passes.
    if (error != std::errc() || stop != end || value == 0 || value > 0xFFFF || value == kLedRun ||
        value == kLedStop)
        return false;
    id = static_cast<std::uint16_t>(value);
    return true;
}

bool ParseLedState(std::string_view text, SLedState& state)
{
    // The second field separates steady light from the two flashing rates.
    const std::pair<const char*, SLedState> states[] = {
        {"off", {false, 0}}, {"on", {true, 0}}, {"fast", {true, 1}}, {"slow", {true, 2}}};
    for (const auto& [name, ledState] : states)
        if (platform::EqualsNoCase(text, name))
        {
            state = ledState;
            return true;
        }
    return false;
}

std::optional<SParkControl> ParseParkControl(std::string_view line, std::string& error)
{
    // Words are split on whitespace, so any spacing works; words[0] is the CPU name that Apply
    // matches later.
    std::vector<std::string> words;
    std::stringstream stream{std::string(line)};
    for (std::string word; stream >> word;)
        words.push_back(word);
    SParkControl control;
    // "Mixer switch STOP" has three words and sets only modeSwitch, leaving the LED fields at
    // their defaults.
    if (words.size() == 3 && platform::EqualsNoCase(words[1], "switch"))
    {
        EModeSwitch position{};
        if (ParseModeSwitch(words[2], position))
        {
            control.sPlc = words[0];
            control.modeSwitch = position;
            return control;
        }
        error = "no key-switch position: " + words[2];
        return std::nullopt;
    }
    // "Mixer led SF slow" has four words; modeSwitch stays empty, which tells Apply to set the
    // LED.
    if (words.size() == 4 && platform::EqualsNoCase(words[1], "led"))
    {
        if (!ParseLedName(words[2], control.uLedId))
            error = "no LED: " + words[2];
        else if (!ParseLedState(words[3], control.led))
            error = "no LED state: " + words[3];
        else
        {
            control.sPlc = words[0];
            return control;
        }
        return std::nullopt;
    }
    error = "expected \"<CPU> switch <position>\" or \"<CPU> led <LED> <state>\"";
    return std::nullopt;
}

SParkConfig ReadParkConfig(const platform::CIniFile& ini, std::optional<std::uint16_t> portOverride)
{
    SParkConfig config;
    // A TickMs below 10 keeps the default of 500 and records an error; an absent key also keeps
    // 500.
    const std::int32_t tick = ini.GetInt(kParkSection, "TickMs", config.uTickMs);
    if (tick >= 10)
        config.uTickMs = static_cast<std::uint32_t>(tick);
    else
        config.errors.push_back("[Park] TickMs: invalid value");
    config.sMpiPort = ini.GetString(kParkSection, "MpiAdapter", "");
    // The park's Port becomes each section's default port; an invalid value falls back to 102
    // after its error.
    std::int32_t port = ini.GetInt(kParkSection, "Port", kDefaultPort);
    if (port < 0 || port > 0xFFFF)
    {
        config.errors.push_back("[Park] Port: invalid value");
        port = kDefaultPort;
    }
    // Every section other than [Park] (in any case) is a PLC. A refused one is left out of plcs
    // while its error line stays.
    for (const std::string& section : ini.SectionNames())
    {
        if (platform::EqualsNoCase(section, kParkSection))
            continue;
        SParkPlc plc;
        if (ReadPlc(ini, section, static_cast<std::uint16_t>(port), plc, config.errors))
        {
            // The override replaces the ISO port of every accepted PLC, even one that named its
            // own Port.
            if (portOverride)
                plc.settings.iso.uPort = *portOverride;
            // Comparing the optional to 0 holds only when an override is given and equals 0.
            if (portOverride == 0 && plc.settings.fetchWrite)
                plc.settings.fetchWrite->uFetchPort = plc.settings.fetchWrite->uWritePort = 0;
            config.plcs.push_back(std::move(plc));
        }
    }
    // The MPI checks run after all sections, so duplicates across sections are found. With two
    // CPUs at address 2, the second reports "used twice"; both stay in plcs.
    std::vector<std::uint8_t> mpiAddresses;
    for (const SParkPlc& plc : config.plcs)
    {
        if (!plc.mpiAddress)
            continue;
        if (config.sMpiPort.empty())
            config.errors.push_back("[" + plc.settings.sName +
                                    "] MpiAddress: the park has no MpiAdapter");
        else if (std::find(mpiAddresses.begin(), mpiAddresses.end(), *plc.mpiAddress) !=
                 mpiAddresses.end())
            config.errors.push_back("[" + plc.settings.sName + "] MpiAddress: used twice");
        mpiAddresses.push_back(*plc.mpiAddress);
    }
    return config;
}

CSimPark::CSimPark(const SParkConfig& config) : m_sMpiPort(config.sMpiPort)
{
    // The line, adapter and bus are made together, and only when MpiAdapter is named; the adapter
    // is built over the line.
    if (!m_sMpiPort.empty())
    {
        m_pMpiLine = std::make_unique<CSim3964R>();
        m_pMpiAdapter = std::make_unique<CSimMpiAdapter>(*m_pMpiLine);
        m_pMpiBus = std::make_unique<CSimMpiBus>();
    }
    // The station list is indexed by MPI address; entries without a station keep their zero
    // initial value.
    CSimMpiAdapter::StationList stations{};
    for (const SParkPlc& plc : config.plcs)
    {
        // m_Plcs holds unique_ptr, so the CPU, fault and statistics references handed to the bus
        // below stay valid as the vector grows.
        m_Plcs.push_back(std::make_unique<CSimPlc>(plc.settings));
        for (const SAutoValue& value : plc.autoValues)
            m_Plcs.back()->Cpu().AddAutoValue(value);
        for (const SInitialBytes& initial : plc.initialBytes)
            m_Plcs.back()->Cpu().Poke(EArea::DataBlock, initial.uDbNumber, initial.uByte,
                                      initial.bytes);
        for (const auto& [id, state] : plc.leds)
            m_Plcs.back()->Cpu().SetLed(id, state);
        // A CPU with an address but no bus is left off; ReadParkConfig has already reported that
        // case.
        if (plc.mpiAddress && m_pMpiBus)
        {
            m_pMpiBus->AddStation(*plc.mpiAddress, m_Plcs.back()->Cpu(), m_Plcs.back()->Faults(),
                                  &m_Plcs.back()->Stats());
            stations[*plc.mpiAddress] = kActiveStation;
        }
    }
    if (m_pMpiBus)
    {
        // The list is set once every CPU is known; only then is the bus attached to the adapter.
        m_pMpiAdapter->SetStationList(stations);
        m_pMpiBus->Attach(*m_pMpiAdapter);
    }
}

CSimPark::~CSimPark()
{
    // Stops the line and every PLC while the members are still alive.
    Stop();
}

int CSimPark::Start(std::string& failure, const std::filesystem::path& linkFolder)
{
    // The MPI line starts first; if it fails, no PLC has been started.
    if (m_pMpiLine)
    {
        const int error = m_pMpiLine->Start(linkFolder, m_sMpiPort);
        if (error != 0)
        {
            failure =
                "MPI adapter " + (linkFolder / m_sMpiPort).string() + ": " + std::strerror(error);
            return error;
        }
    }
    for (const auto& plc : m_Plcs)
    {
        std::string endpoint;
        const int error = plc->Start(&endpoint);
        if (error != 0)
        {
            // A failing PLC stops the whole park, including the line and the PLCs already started,
            // and its errno is returned with the endpoint that failed.
            failure = plc->Name() + " at " + endpoint + ": " + std::strerror(error);
            Stop();
            return error;
        }
    }
    return 0;
}

void CSimPark::Stop()
{
    // The line stops first, then the PLCs in file order.
    if (m_pMpiLine)
        m_pMpiLine->Stop();
    for (const auto& plc : m_Plcs)
        plc->Stop();
}

void CSimPark::Tick()
{
    // Each CPU advances its auto values once per call, in file order.
    for (const auto& plc : m_Plcs)
        plc->Cpu().Tick();
}

bool CSimPark::Apply(const SParkControl& control)
{
    // The first PLC whose name matches in any case takes the control. A set modeSwitch turns the
    // key switch; otherwise the LED fields apply.
    for (const auto& plc : m_Plcs)
    {
        if (!platform::EqualsNoCase(plc->Name(), control.sPlc))
            continue;
        if (control.modeSwitch)
            plc->Cpu().SetModeSwitch(*control.modeSwitch);
        else
            plc->Cpu().SetLed(control.uLedId, control.led);
        return true;
    }
    return false;
}
} // namespace sim
