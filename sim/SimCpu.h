#pragma once
// The simulated S7 CPU: memory areas, data blocks, timers and counters, the
// operating state with its mode switch and LEDs, system status lists, the
// clock and the block store. It knows nothing of any front end: every front
// end (ISO-on-TCP, serial MPI adapter, fetch/write) reaches the same model.
// All members are safe to call from any thread.

#include "common/PlcIdentity.h"
#include "sim/S7Codes.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim
{
// Memory areas by their ANY-pointer area byte.
enum class EArea : std::uint8_t
{
    Periphery = 0x80,
    Inputs = 0x81,
    Outputs = 0x82,
    Flags = 0x83,
    DataBlock = 0x84,
    InstanceDataBlock = 0x85,
    Counters = 0x1C,
    Timers = 0x1D,
};

// Timers and counters are counted in elements of two bytes.
inline bool IsElementArea(EArea area)
{
    return area == EArea::Timers || area == EArea::Counters;
}

enum class ECpuState
{
    Stop,
    Run,
};

// Positions as the communication status list reports them.
enum class EModeSwitch : std::uint16_t
{
    Run = 1,
    RunP = 2,
    Stop = 3,
    MRes = 4,
};

// LED ids of the LED status lists.
inline constexpr std::uint16_t kLedSF = 0x0001;
inline constexpr std::uint16_t kLedRun = 0x0004;
inline constexpr std::uint16_t kLedStop = 0x0005;
inline constexpr std::uint16_t kLedForce = 0x0006;
inline constexpr std::uint16_t kLedBatteryFault = 0x0008;
// The maker's own LEDs (list 0x0E19) have ids from 0x1000 up.
inline constexpr std::uint16_t kLedMemoryCard = 0x1000;
inline constexpr std::uint16_t kLedDesl = 0x1001;
inline constexpr std::uint16_t kMakerLedFirst = 0x1000;

struct SLedState
{
    bool bOn = false;
    std::uint8_t uFlash = 0; // 0 steady, 1 flashing fast, 2 flashing slowly
    bool operator==(const SLedState&) const = default;
};

struct SCpuIdentity
{
    // Up to 20 characters; the maker's CPUs start it with the maker identification.
    std::string sOrderNumber = std::string(tov::kMakerIdentification) + " 315-2AG10-0AB0";
    std::array<std::uint8_t, 4> firmware = {'V', 2, 6, 9};
    std::array<std::uint8_t, 4> hardware = {'V', 1, 0, 0};
    // A maker CPU answers the module identification index 0x0081 and the
    // maker's LED list 0x0E19; any other CPU refuses them.
    bool bMaker = true;
    std::string sModuleName = "CPU 315-2 DP";
    std::string sPlantId = "Ruvi plant";
    std::string sSerialNumber = "S C-X4U421302009";

    // A CPU of another maker, for the tests of the CPU type check.
    static SCpuIdentity Foreign()
    {
        SCpuIdentity identity;
        identity.sOrderNumber = "XCPU 313-5BF03-0AB0";
        identity.bMaker = false;
        return identity;
    }
};

struct SBlockId
{
    char cLetter = kLetterOB;
    std::uint16_t uNumber = 0;
    auto operator<=>(const SBlockId&) const = default;
};

struct SCpuConfig
{
    SCpuIdentity identity;
    std::uint32_t uPeripheryBytes = 2048;
    std::uint32_t uInputBytes = 2048;
    std::uint32_t uOutputBytes = 2048;
    std::uint32_t uFlagBytes = 2048;
    std::uint16_t uTimers = 256;
    std::uint16_t uCounters = 256;
    std::map<std::uint16_t, std::uint32_t> dataBlocks = {{1, 256}, {2, 1024}};
    // Code blocks present at start (DBs come from dataBlocks).
    std::vector<SBlockId> blocks = {
        {kLetterOB, 1},  {kLetterOB, 100}, {kLetterFC, 1},  {kLetterFB, 1},   {kLetterSDB, 0},
        {kLetterSDB, 2}, {kLetterSFC, 0},  {kLetterSFC, 1}, {kLetterSFC, 46}, {kLetterSFB, 0}};
    std::uint16_t uMaxPduSize = 960; // what setup communication grants at most
    std::uint16_t uMaxAmq = 8;
    // Peer modes: answers as some other S7 servers give them. A read job is
    // answered with its first uReadItemsPerJob items only (0: every item
    // asked for), and a refused read item carries uRefusedItemLength in its
    // length field, with no data behind it.
    std::uint16_t uReadItemsPerJob = 0;
    std::uint16_t uRefusedItemLength = 0;
    std::uint8_t uRack = 0;
    std::uint8_t uSlot = 2;
    EModeSwitch eModeSwitch = EModeSwitch::RunP;
    ECpuState eState = ECpuState::Run;
};

// One system status list as the CPU answers it.
struct SSzl
{
    std::uint16_t uRecordLength = 0;
    ByteVector records; // record count × record length bytes
    std::uint16_t RecordCount() const
    {
        return uRecordLength ? static_cast<std::uint16_t>(records.size() / uRecordLength) : 0;
    }
};

// A write seen by the CPU, for tests that watch what a client changed.
struct SWriteEvent
{
    EArea eArea = EArea::Flags;
    std::uint16_t uDbNumber = 0;
    std::uint32_t uStart = 0; // byte address (element number for timers and counters)
    ByteVector data;
    int iBit = -1; // the bit of a bit write, else -1
};

// A value that changes on its own in RUN, for the demo.
struct SAutoValue
{
    enum class EKind
    {
        Count,  // adds the step every tick (1, 2 or 4 bytes, big-endian)
        Toggle, // inverts a bit every uEvery ticks
        Ramp,   // a REAL (4 bytes) that climbs from fLow to fHigh by fStep and back down
    };
    EKind eKind = EKind::Count;
    EArea eArea = EArea::Flags;
    std::uint16_t uDbNumber = 0;
    std::uint32_t uByte = 0;
    std::uint8_t uBit = 0;
    std::uint8_t uWidth = 2;
    std::int32_t iStep = 1;
    float fLow = 0.0F;
    float fHigh = 0.0F;
    float fStep = 0.0F; // the sign is the ramp's current direction
    std::uint32_t uEvery = 1;  // ticks between two changes
    std::uint32_t uWaited = 0; // ticks since the last change
};

// Counters of the services run since start, for tests.
struct SCpuCounters
{
    std::uint32_t uCompressions = 0;
    std::uint32_t uCopiesRamToRom = 0;
    std::uint32_t uMemoryResets = 0;
};

class CSimCpu
{
public:
    explicit CSimCpu(SCpuConfig config = {});
    CSimCpu(const CSimCpu&) = delete;
    CSimCpu& operator=(const CSimCpu&) = delete;

    const SCpuConfig& Config() const { return m_Config; }

    // Memory. Read and write answer an item return code: kItemOk,
    // kItemNoSuchObject (no such DB) or kItemOutOfRange. Start and count are
    // bytes, for timers and counters element numbers (2 bytes each).
    std::uint8_t Read(EArea area, std::uint16_t dbNumber, std::uint32_t start, std::uint32_t count,
                      ByteVector& out) const;
    std::uint8_t Write(EArea area, std::uint16_t dbNumber, std::uint32_t start, ByteSpan data);
    std::uint8_t ReadBit(EArea area, std::uint16_t dbNumber, std::uint32_t byte, std::uint8_t bit,
                         std::uint8_t& value) const;
    std::uint8_t WriteBit(EArea area, std::uint16_t dbNumber, std::uint32_t byte, std::uint8_t bit,
                          bool value);
    // Test shortcuts: the bytes (empty when out of range) and a plain store.
    ByteVector Peek(EArea area, std::uint16_t dbNumber, std::uint32_t start,
                    std::uint32_t count) const;
    bool Poke(EArea area, std::uint16_t dbNumber, std::uint32_t start, ByteSpan data);
    void CreateDataBlock(std::uint16_t number, std::uint32_t size);
    bool DeleteDataBlock(std::uint16_t number);

    // Operating state. Answer an error word, kErrNone on success.
    ECpuState State() const;
    EModeSwitch ModeSwitch() const;
    std::uint16_t Start();
    std::uint16_t Stop();
    std::uint16_t MemoryReset();
    std::uint16_t CopyRamToRom();
    // The key switch: STOP and MRES stop the CPU, RUN and RUN-P do not start it.
    void SetModeSwitch(EModeSwitch position);
    // LEDs other than RUN and STOP, which follow the operating state.
    void SetLed(std::uint16_t id, SLedState state);
    SLedState Led(std::uint16_t id) const;

    // System status lists: kErrNone with the list, else the CPU's refusal.
    std::uint16_t ReadSzl(std::uint16_t id, std::uint16_t index, SSzl& out) const;
    // A list answered instead of the built one; nullopt makes the CPU refuse it.
    void OverrideSzl(std::uint16_t id, std::uint16_t index, std::optional<SSzl> list);
    void ClearSzlOverrides();

    // The clock record of the time services (10 bytes, BCD).
    std::array<std::uint8_t, 10> ReadClock() const;
    std::uint16_t SetClock(ByteSpan record);

    // Block store. A record is a whole block: the 36-byte header, the MC7
    // code and what follows. DBs keep their contents in the data-block store.
    std::array<std::uint16_t, 7> BlockCounts() const; // in overview order
    std::vector<std::uint16_t> ListBlocks(char letter) const;
    bool HasBlock(SBlockId id) const;
    bool UploadBlock(SBlockId id, ByteVector& record) const;
    // A downloaded block stays passive until InsertBlock; kErrNone or the refusal.
    std::uint16_t DownloadBlock(SBlockId id, ByteSpan record);
    std::uint16_t InsertBlock(SBlockId id);
    // A block the CPU refuses to take, whatever its record holds.
    void SetBlockRefused(SBlockId id, bool refused);
    std::uint16_t DeleteBlock(SBlockId id);
    std::uint16_t Compress();
    SCpuCounters Counters() const;

    // Change observation: every write and state change raises the count.
    std::uint64_t ChangeCount() const;
    bool WaitForChange(std::uint64_t seen, std::uint32_t timeoutMs) const;
    std::vector<SWriteEvent> TakeWrites();

    // Values that change on their own while the CPU is in RUN.
    void AddAutoValue(const SAutoValue& value);
    void Tick();

private:
    ByteVector* AreaBytes(EArea area, std::uint16_t dbNumber);
    const ByteVector* AreaBytes(EArea area, std::uint16_t dbNumber) const;
    std::uint8_t Locate(EArea area, std::uint16_t dbNumber, std::uint32_t start,
                        std::uint32_t count, std::size_t& offset) const;
    void NoteChange(); // under the lock: counts the change and wakes the waiters
    void NoteWrite(SWriteEvent event);
    std::uint16_t BuildSzl(std::uint16_t id, std::uint16_t index, SSzl& out) const;
    ByteVector IdentRecord(std::uint16_t index) const;
    SSzl LedList(bool maker) const;
    void ApplyAutoValue(SAutoValue& value);

    const SCpuConfig m_Config;
    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    ECpuState m_eState;
    EModeSwitch m_eModeSwitch;
    ByteVector m_Periphery, m_Inputs, m_Outputs, m_Flags, m_TimerBytes, m_CounterBytes;
    std::map<std::uint16_t, ByteVector> m_DataBlocks;
    std::map<SBlockId, ByteVector> m_Blocks;        // code blocks (no DBs)
    std::map<SBlockId, ByteVector> m_PassiveBlocks; // downloaded, not yet inserted
    std::set<SBlockId> m_RefusedBlocks;
    std::map<std::uint16_t, SLedState> m_Leds;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::optional<SSzl>> m_SzlOverrides;
    std::int64_t m_iClockOffsetMs = 0;
    SCpuCounters m_ServiceCounts;
    std::uint64_t m_uChangeCount = 0;
    std::vector<SWriteEvent> m_Writes;
    std::vector<SAutoValue> m_AutoValues;
};

// A block record built from a block id and its MC7 code (header and code only).
ByteVector BuildBlockRecord(SBlockId id, ByteSpan mc7Code);
} // namespace sim
