#pragma once
// A park of simulated PLCs read from a small INI file: [Park] holds the
// common settings, every other section is one CPU on its own address.
//
//   [Park]
//   Port=102          ; ISO-on-TCP port of every CPU (a section may name its own)
//   TickMs=500        ; period of the values that change on their own
//   [Press]
//   Address=127.0.0.2 ; required
//   FetchPort=2000, WritePort=2001 ; fetch/write front end (both or neither; 0: free ports)
//   Rack=0, Slot=2, MaxPdu=960, MaxAmq=8, Maker=1, OrderNumber=..., Firmware=V2.6.9,
//   ModuleName=..., Inputs=2048, Outputs=2048, Flags=2048, Timers=256, Counters=256,
//   DataBlocks=1:256,2:1024, ModeSwitch=RUN-P, State=RUN, Hardware=V1.0.0,
//   Leds=SF:on,MCC:fast,0x2000:slow (names SF, FRCE, BATF, MCC, DESL or ids; off, on, slow, fast),
//   Auto1=MW0,Count,1   Auto2=M2.0,Toggle   Auto3=DB1.DBD4,Ramp,20,80,0.5 (REAL, up and down)
//   Auto4=M2.1,Toggle,3 (every third tick)
//   Init1=DB1.DBB16,10 04 42 72 6F 74 ; bytes (hex) of a data block at start, here an
//                                      ; S7 STRING[16] holding "Brot"
//   MpiAddress=2      ; also a station on the bus of the park's serial MPI adapter
//   ReadItemsPerJob=20, RefusedItemLength=4 ; answer as some other S7 servers do (0: as asked)
//
// [Park] MpiAdapter=COM5 puts a serial MPI adapter on a pseudo terminal,
// reached through the stable link <link folder>/COM5, with every CPU that
// has an MpiAddress on its bus.
//
// A running park takes control lines (plcsim -control <fifo>):
//   Mixer switch STOP        ; the key switch: RUN, RUN-P, STOP or MRES
//   Mixer led SF slow        ; an LED by name or id: off, on, slow or fast

#include "sim/Sim3964R.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"
#include "sim/SimPlc.h"

#include "platform/IniFile.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim
{
// Bytes that a data block holds at start.
struct SInitialBytes
{
    std::uint16_t uDbNumber = 0;
    std::uint32_t uByte = 0;
    ByteVector bytes;
};

struct SParkPlc
{
    SSimPlcSettings settings;
    std::vector<SAutoValue> autoValues;
    std::vector<SInitialBytes> initialBytes;
    std::optional<std::uint8_t> mpiAddress;
    std::vector<std::pair<std::uint16_t, SLedState>> leds; // lit at start
};

// An LED by name (SF, FRCE, BATF, MCC, DESL) or id ("0x2000"); RUN and STOP
// follow the operating state and are no names here.
bool ParseLedName(std::string_view text, std::uint16_t& id);
// off, on, slow (flashing slowly) or fast.
bool ParseLedState(std::string_view text, SLedState& state);

// One control line: the CPU it names and either a key-switch position or an LED state.
struct SParkControl
{
    std::string sPlc;
    std::optional<EModeSwitch> modeSwitch;
    std::uint16_t uLedId = 0;
    SLedState led;
};
// The control of a line; nullopt with the reason when the line is none.
std::optional<SParkControl> ParseParkControl(std::string_view line, std::string& error);

struct SParkConfig
{
    std::uint32_t uTickMs = 500;
    std::string sMpiPort; // COM name of the serial MPI adapter; empty: none
    std::vector<SParkPlc> plcs;
    std::vector<std::string> errors; // one line per key or section that was refused
};

// portOverride replaces every ISO-on-TCP port of the file; 0 (tests: free
// ports) also frees the fetch/write ports.
SParkConfig ReadParkConfig(const platform::CIniFile& ini,
                           std::optional<std::uint16_t> portOverride = std::nullopt);

class CSimPark
{
public:
    explicit CSimPark(const SParkConfig& config);
    ~CSimPark();
    // 0 when every PLC listens and the MPI adapter's terminal is linked in
    // linkFolder; else the errno of the first failure, named in failure.
    int Start(std::string& failure, const std::filesystem::path& linkFolder = ".");
    void Stop();
    // Moves the values that change on their own.
    void Tick();
    // Turns the key switch or sets the LED of the CPU the control names
    // (without regard to case); false when the park has no such CPU.
    bool Apply(const SParkControl& control);
    const std::vector<std::unique_ptr<CSimPlc>>& Plcs() const { return m_Plcs; }
    // Null unless the park has a serial MPI adapter.
    CSim3964R* MpiLine() { return m_pMpiLine.get(); }
    CSimMpiAdapter* MpiAdapter() { return m_pMpiAdapter.get(); }

private:
    std::vector<std::unique_ptr<CSimPlc>> m_Plcs;
    const std::string m_sMpiPort;
    // After the CPUs they serve, so that they go first.
    std::unique_ptr<CSim3964R> m_pMpiLine;
    std::unique_ptr<CSimMpiAdapter> m_pMpiAdapter;
    std::unique_ptr<CSimMpiBus> m_pMpiBus;
};
} // namespace sim
