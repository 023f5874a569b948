/*
 * Keeps the state of one simulated CPU: process image, flag, timer and counter bytes, data and
 * code blocks, operating state and mode switch, LEDs, a clock offset, SZL answers and service
 * counters. Public methods take m_Lock; those that change something call NoteChange, which counts
 * the change and wakes WaitForChange, and data writes are also logged for TakeWrites.
 * DownloadBlock checks a block record and keeps it passive until InsertBlock makes it active;
 * UploadBlock builds a data block's record from its current bytes. Tick steps the auto values
 * while the CPU is in RUN.
 */
#include "sim/SimCpu.h"

#include "common/PlcIdentity.h"
#include "platform/Clock.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <utility>

namespace sim
{
namespace
{
// NoteWrite drops the oldest half of the log once it holds this many writes.
constexpr std::size_t kMaxWriteLog = 4096;
constexpr std::uint16_t kSzlIdList = 0x0000;
constexpr std::uint16_t kSzlModuleIdAll = 0x0011;
constexpr std::uint16_t kSzlHardwareId = 0x0E11;

// One step of a ramp; at either end it turns round. A value outside the
// ramp (a client wrote it, or it is no number) starts again at the bottom.
float NextRampValue(SAutoValue& ramp, float current)
{
    // A NaN fails both comparisons and also restarts at fLow.
    if (!(current >= ramp.fLow && current <= ramp.fHigh))
        return ramp.fLow;
    const float next = current + ramp.fStep;
    // Low 0, high 10, step 4: 0 gives 4, then 8; 12 reaches the top, so the step turns to -4 and
    // 10 is returned; then 6, 2, and -2 turns it up again and returns 0.
    if (next >= ramp.fHigh || next <= ramp.fLow)
        ramp.fStep = -ramp.fStep;
    return std::clamp(next, ramp.fLow, ramp.fHigh);
}
constexpr std::uint16_t kSzlLeds = 0x0019;
constexpr std::uint16_t kSzlMakerLeds = 0x0E19;
constexpr std::uint16_t kSzlComponentId = 0x001C;
constexpr std::uint16_t kSzlCommStatus = 0x0132;
constexpr std::uint16_t kSzlModeTransition = 0x0424;
constexpr std::uint16_t kIdentIndexModule = 0x0001;
constexpr std::uint16_t kIdentIndexStandard = 0x0003;
constexpr std::uint16_t kIdentIndexHardware = 0x0006;

std::uint8_t ToBcd(int value)
{
    // Expects 0 to 99: 47 gives 0x47.
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

// -1 when the byte is no two-digit BCD number.
int FromBcd(std::uint8_t value)
{
    // 0x47 gives 47; 0x4A gives -1.
    const int high = value >> 4, low = value & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

void PutText(ByteVector& out, const std::string& text, std::size_t width)
{
    // Always exactly width bytes: longer text is cut, shorter is padded with spaces.
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
}

// A plain block end (BE) as the whole program of a code block.
const ByteVector kBlockEndCode = {0x65, 0x00};

bool IsSystemBlock(char letter)
{
    return letter == kLetterSFC || letter == kLetterSFB;
}
} // namespace

ByteVector BuildBlockRecord(SBlockId id, ByteSpan mc7Code)
{
    // A zeroed header of kBlockHeaderSize bytes followed by the code; DownloadBlock checks the
    // same fields written here.
    ByteVector record(kBlockHeaderSize, 0);
    record[0] = 0x70;
    record[1] = 0x70;
    record[2] = 0x01;                                  // block format version
    record[3] = 0x01;                                  // attributes
    record[4] = id.cLetter == kLetterDB ? 0x05 : 0x01; // language: DB or STL
    record[5] = BlockTypeByteFromLetter(id.cLetter);
    SetU16(record, 6, id.uNumber);
    const auto whole = static_cast<std::uint32_t>(kBlockHeaderSize + mc7Code.size());
    // The whole record length as 32 bits, high half at 8 and low half at 10; the code length alone
    // goes to 34.
    SetU16(record, 8, static_cast<std::uint16_t>(whole >> 16));
    SetU16(record, 10, static_cast<std::uint16_t>(whole));
    SetU16(record, 34, static_cast<std::uint16_t>(mc7Code.size()));
    record.insert(record.end(), mc7Code.begin(), mc7Code.end());
    return record;
}

CSimCpu::CSimCpu(SCpuConfig config)
    : m_Config(std::move(config)), m_eState(m_Config.eState), m_eModeSwitch(m_Config.eModeSwitch),
      m_Periphery(m_Config.uPeripheryBytes), m_Inputs(m_Config.uInputBytes),
      m_Outputs(m_Config.uOutputBytes), m_Flags(m_Config.uFlagBytes),
      m_TimerBytes(std::size_t{m_Config.uTimers} * 2),
      m_CounterBytes(std::size_t{m_Config.uCounters} * 2)
{
    // A switch at STOP or MRES overrides a configured RUN state.
    if (m_eModeSwitch == EModeSwitch::Stop || m_eModeSwitch == EModeSwitch::MRes)
        m_eState = ECpuState::Stop;
    for (const auto& [number, size] : m_Config.dataBlocks)
        m_DataBlocks[number].assign(size, 0);
    // Each configured code block gets a program of only a block end; DBs come from dataBlocks
    // instead, and letters without a type byte are skipped.
    for (const SBlockId& id : m_Config.blocks)
        if (id.cLetter != kLetterDB && BlockTypeByteFromLetter(id.cLetter) != 0)
            m_Blocks[id] = BuildBlockRecord(id, kBlockEndCode);
    // These LEDs exist and are off; LedList reports exactly the ids in m_Leds plus RUN and STOP.
    m_Leds[kLedSF] = {};
    m_Leds[kLedBatteryFault] = {};
    m_Leds[kLedForce] = {};
    if (m_Config.identity.bMaker)
    {
        m_Leds[kLedMemoryCard] = {};
        m_Leds[kLedDesl] = {};
    }
}

ByteVector* CSimCpu::AreaBytes(EArea area, std::uint16_t dbNumber)
{
    // Shares the const lookup; the const_cast only undoes the const added here.
    return const_cast<ByteVector*>(std::as_const(*this).AreaBytes(area, dbNumber));
}

const ByteVector* CSimCpu::AreaBytes(EArea area, std::uint16_t dbNumber) const
{
    switch (area)
    {
    case EArea::Periphery:
        return &m_Periphery;
    case EArea::Inputs:
        return &m_Inputs;
    case EArea::Outputs:
        return &m_Outputs;
    case EArea::Flags:
        return &m_Flags;
    case EArea::Timers:
        return &m_TimerBytes;
    case EArea::Counters:
        return &m_CounterBytes;
    case EArea::DataBlock:
    // Both kinds of data block share m_DataBlocks; an unknown number gives nullptr.
    case EArea::InstanceDataBlock:
    {
        const auto it = m_DataBlocks.find(dbNumber);
        return it == m_DataBlocks.end() ? nullptr : &it->second;
    }
    }
    // Reached only for values outside the enum's cases.
    return nullptr;
}

std::uint8_t CSimCpu::Locate(EArea area, std::uint16_t dbNumber, std::uint32_t start,
                             std::uint32_t count, std::size_t& offset) const
{
    // The caller holds m_Lock.
    const ByteVector* bytes = AreaBytes(area, dbNumber);
    if (!bytes)
        return kItemNoSuchObject;
    // Timer and counter areas count 2-byte elements, so start and count are scaled; the 64-bit
    // sums can't wrap.
    const std::uint64_t unit = IsElementArea(area) ? 2 : 1;
    const std::uint64_t first = start * unit, length = count * unit;
    // Flags of 16 bytes: start 14 count 2 gives offset 14; count 3 or count 0 is out of range.
    if (length == 0 || first + length > bytes->size())
        return kItemOutOfRange;
    offset = static_cast<std::size_t>(first);
    return kItemOk;
}

std::uint8_t CSimCpu::Read(EArea area, std::uint16_t dbNumber, std::uint32_t start,
                           std::uint32_t count, ByteVector& out) const
{
    std::lock_guard lock(m_Lock);
    std::size_t offset = 0;
    const std::uint8_t rc = Locate(area, dbNumber, start, count, offset);
    if (rc != kItemOk)
        return rc;
    // out is left untouched when Locate fails.
    const ByteVector& bytes = *AreaBytes(area, dbNumber);
    const std::size_t length = IsElementArea(area) ? count * 2 : count;
    out.assign(bytes.begin() + offset, bytes.begin() + offset + length);
    return kItemOk;
}

std::uint8_t CSimCpu::Write(EArea area, std::uint16_t dbNumber, std::uint32_t start, ByteSpan data)
{
    const bool elements = IsElementArea(area);
    // An odd byte count can't fill whole timer or counter elements, so it is refused before
    // locking.
    if (elements && data.size() % 2 != 0)
        return kItemTypeInconsistent;
    const auto count = static_cast<std::uint32_t>(elements ? data.size() / 2 : data.size());
    std::lock_guard lock(m_Lock);
    std::size_t offset = 0;
    const std::uint8_t rc = Locate(area, dbNumber, start, count, offset);
    if (rc != kItemOk)
        return rc;
    std::copy(data.begin(), data.end(), AreaBytes(area, dbNumber)->begin() + offset);
    // Bit -1 marks a write of whole bytes in the log.
    NoteWrite({area, dbNumber, start, ByteVector(data.begin(), data.end()), -1});
    return kItemOk;
}

std::uint8_t CSimCpu::ReadBit(EArea area, std::uint16_t dbNumber, std::uint32_t byte,
                              std::uint8_t bit, std::uint8_t& value) const
{
    // Bits exist only in byte areas.
    if (bit > 7 || IsElementArea(area))
        return kItemTypeNotSupported;
    std::lock_guard lock(m_Lock);
    std::size_t offset = 0;
    const std::uint8_t rc = Locate(area, dbNumber, byte, 1, offset);
    if (rc == kItemOk)
        value = ((*AreaBytes(area, dbNumber))[offset] >> bit) & 1;
    return rc;
}

std::uint8_t CSimCpu::WriteBit(EArea area, std::uint16_t dbNumber, std::uint32_t byte,
                               std::uint8_t bit, bool value)
{
    if (bit > 7 || IsElementArea(area))
        return kItemTypeNotSupported;
    std::lock_guard lock(m_Lock);
    std::size_t offset = 0;
    const std::uint8_t rc = Locate(area, dbNumber, byte, 1, offset);
    if (rc != kItemOk)
        return rc;
    std::uint8_t& target = (*AreaBytes(area, dbNumber))[offset];
    target = static_cast<std::uint8_t>(value ? (target | (1u << bit)) : (target & ~(1u << bit)));
    // A bit write logs one byte, 0 or 1, with its bit number.
    NoteWrite({area, dbNumber, byte, ByteVector{static_cast<std::uint8_t>(value)}, bit});
    return kItemOk;
}

ByteVector CSimCpu::Peek(EArea area, std::uint16_t dbNumber, std::uint32_t start,
                         std::uint32_t count) const
{
    ByteVector out;
    // Any failure gives an empty result, which doesn't tell which one.
    if (Read(area, dbNumber, start, count, out) != kItemOk)
        out.clear();
    return out;
}

bool CSimCpu::Poke(EArea area, std::uint16_t dbNumber, std::uint32_t start, ByteSpan data)
{
    return Write(area, dbNumber, start, data) == kItemOk;
}

void CSimCpu::CreateDataBlock(std::uint16_t number, std::uint32_t size)
{
    std::lock_guard lock(m_Lock);
    // An existing DB is replaced by zeros of the new size; this isn't logged as a write.
    m_DataBlocks[number].assign(size, 0);
    NoteChange();
}

bool CSimCpu::DeleteDataBlock(std::uint16_t number)
{
    return DeleteBlock({kLetterDB, number}) == kErrNone;
}

ECpuState CSimCpu::State() const
{
    std::lock_guard lock(m_Lock);
    return m_eState;
}

EModeSwitch CSimCpu::ModeSwitch() const
{
    std::lock_guard lock(m_Lock);
    return m_eModeSwitch;
}

std::uint16_t CSimCpu::Start()
{
    std::lock_guard lock(m_Lock);
    // The switch at STOP or MRES keeps the CPU from running.
    if (m_eModeSwitch == EModeSwitch::Stop || m_eModeSwitch == EModeSwitch::MRes)
        return kErrWrongMode;
    m_eState = ECpuState::Run;
    NoteChange();
    return kErrNone;
}

std::uint16_t CSimCpu::Stop()
{
    std::lock_guard lock(m_Lock);
    m_eState = ECpuState::Stop;
    NoteChange();
    return kErrNone;
}

std::uint16_t CSimCpu::MemoryReset()
{
    std::lock_guard lock(m_Lock);
    // Refused in RUN; data blocks keep their numbers and sizes and code blocks stay, only the
    // bytes are zeroed and passive downloads dropped.
    if (m_eState == ECpuState::Run)
        return kErrWrongMode;
    for (ByteVector* area :
         {&m_Periphery, &m_Inputs, &m_Outputs, &m_Flags, &m_TimerBytes, &m_CounterBytes})
        std::fill(area->begin(), area->end(), 0);
    for (auto& [number, bytes] : m_DataBlocks)
        std::fill(bytes.begin(), bytes.end(), 0);
    m_PassiveBlocks.clear();
    ++m_ServiceCounts.uMemoryResets;
    NoteChange();
    return kErrNone;
}

std::uint16_t CSimCpu::CopyRamToRom()
{
    std::lock_guard lock(m_Lock);
    if (m_eState == ECpuState::Run)
        return kErrWrongMode;
    // Only counted; no memory changes.
    ++m_ServiceCounts.uCopiesRamToRom;
    return kErrNone;
}

void CSimCpu::SetModeSwitch(EModeSwitch position)
{
    std::lock_guard lock(m_Lock);
    m_eModeSwitch = position;
    // Moving the switch to RUN does not start the CPU; Start does that.
    if (position == EModeSwitch::Stop || position == EModeSwitch::MRes)
        m_eState = ECpuState::Stop;
    NoteChange();
}

void CSimCpu::SetLed(std::uint16_t id, SLedState state)
{
    std::lock_guard lock(m_Lock);
    m_Leds[id] = state;
    NoteChange();
}

SLedState CSimCpu::Led(std::uint16_t id) const
{
    std::lock_guard lock(m_Lock);
    // RUN and STOP follow the state, whatever m_Leds holds; an unknown id is off.
    if (id == kLedRun)
        return {m_eState == ECpuState::Run, 0};
    if (id == kLedStop)
        return {m_eState == ECpuState::Stop, 0};
    const auto it = m_Leds.find(id);
    return it == m_Leds.end() ? SLedState{} : it->second;
}

std::uint16_t CSimCpu::ReadSzl(std::uint16_t id, std::uint16_t index, SSzl& out) const
{
    std::lock_guard lock(m_Lock);
    // An override for the exact id and index comes first; one holding no list makes it unavailable
    // even where BuildSzl would build it.
    const auto it = m_SzlOverrides.find({id, index});
    if (it != m_SzlOverrides.end())
    {
        if (!it->second)
            return kErrSzlNotAvailable;
        out = *it->second;
        return kErrNone;
    }
    return BuildSzl(id, index, out);
}

void CSimCpu::OverrideSzl(std::uint16_t id, std::uint16_t index, std::optional<SSzl> list)
{
    std::lock_guard lock(m_Lock);
    m_SzlOverrides[{id, index}] = std::move(list);
}

void CSimCpu::ClearSzlOverrides()
{
    std::lock_guard lock(m_Lock);
    m_SzlOverrides.clear();
}

ByteVector CSimCpu::IdentRecord(std::uint16_t index) const
{
    const SCpuIdentity& identity = m_Config.identity;
    ByteVector record;
    // Index, 20-character order number and module type take 24 bytes; the version follows from
    // byte 24.
    PutU16(record, index);
    PutText(record, identity.sOrderNumber, 20);
    PutU16(record, 0x00C0); // module type: CPU
    // Module and hardware indexes carry the hardware version, the others the firmware version.
    const bool hardware = index == kIdentIndexModule || index == kIdentIndexHardware;
    const auto& version = hardware ? identity.hardware : identity.firmware;
    record.insert(record.end(), version.begin(), version.end());
    return record;
}

SSzl CSimCpu::LedList(bool maker) const
{
    // A copy, so RUN and STOP are added without changing m_Leds.
    std::map<std::uint16_t, SLedState> leds = m_Leds;
    leds[kLedRun] = {m_eState == ECpuState::Run, 0};
    leds[kLedStop] = {m_eState == ECpuState::Stop, 0};
    SSzl list{4, {}};
    for (const auto& [id, state] : leds)
    {
        // Maker LEDs are the ids from kMakerLedFirst up; the flag picks one side.
        if ((id >= kMakerLedFirst) != maker)
            continue;
        // Each record is id, on and flash: 4 bytes, matching the record length 4 given above.
        PutU16(list.records, id);
        list.records.push_back(state.bOn ? 1 : 0);
        list.records.push_back(state.uFlash);
    }
    return list;
}

std::uint16_t CSimCpu::BuildSzl(std::uint16_t id, std::uint16_t index, SSzl& out) const
{
    const SCpuIdentity& identity = m_Config.identity;
    // The single-record identification answers only these indexes, and the full list carries all
    // of them in this order.
    std::vector<std::uint16_t> identIndexes = {kIdentIndexModule, kIdentIndexStandard,
                                               kIdentIndexHardware,
                                               tov::kSzlIndexFirmwareIdentification};
    if (identity.bMaker)
        identIndexes.push_back(tov::kSzlIndexMakerIdentification);
    switch (id)
    {
    case kSzlIdList:
        // The first value of each list is its record length: 2 here for each 16-bit list id.
        out = {2, {}};
        for (std::uint16_t listId :
             {kSzlIdList, kSzlModuleIdAll, tov::kSzlModuleIdentification, kSzlHardwareId, kSzlLeds,
              kSzlComponentId, kSzlCommStatus, kSzlModeTransition})
            PutU16(out.records, listId);
        if (identity.bMaker)
            PutU16(out.records, kSzlMakerLeds);
        return kErrNone;
    case kSzlModuleIdAll:
        out = {28, {}};
        for (std::uint16_t i : identIndexes)
        {
            const ByteVector record = IdentRecord(i);
            out.records.insert(out.records.end(), record.begin(), record.end());
        }
        return kErrNone;
    case tov::kSzlModuleIdentification:
        if (std::find(identIndexes.begin(), identIndexes.end(), index) == identIndexes.end())
            return kErrSzlNotAvailable;
        out = {28, IdentRecord(index)};
        return kErrNone;
    case kSzlHardwareId:
    {
        // The maker's list puts the hardware version where the CPU tool reads
        // it, as two digits in the record's last two bytes: V2.0.0 is 2.0.
        ByteVector record = IdentRecord(kIdentIndexHardware);
        const auto& version = identity.hardware;
        record[24] = version[0];
        record[25] = 0;
        record[26] = version[1];
        record[27] = version[2];
        out = {28, std::move(record)};
        return kErrNone;
    }
    case kSzlLeds:
        out = LedList(false);
        return kErrNone;
    case kSzlMakerLeds:
        if (!identity.bMaker)
            return kErrSzlNotAvailable;
        out = LedList(true);
        return kErrNone;
    case kSzlComponentId:
        out = {34, {}};
        // Each record is the index and 32 characters, 34 bytes; indexes 1 and 3 both give the
        // plant id, 2 and 7 the module name.
        for (const auto& [i, text] : {std::pair<std::uint16_t, std::string>{1, identity.sPlantId},
                                      {2, identity.sModuleName},
                                      {3, identity.sPlantId},
                                      {5, identity.sSerialNumber},
                                      {7, identity.sModuleName}})
        {
            PutU16(out.records, i);
            PutText(out.records, text, 32);
        }
        return kErrNone;
    case kSzlCommStatus:
    {
        // Only index 4 is answered; the five words fill 10 bytes and the rest of the 40 are zeros.
        if (index != 4)
            return kErrSzlNotAvailable;
        const bool keyRun = m_eModeSwitch == EModeSwitch::Run;
        out = {40, {}};
        PutU16(out.records, 4);
        PutU16(out.records, keyRun ? 2 : 1); // protection level set by the switch
        PutU16(out.records, 1);              // protection level of the parameters
        PutU16(out.records, keyRun ? 2 : 1); // protection level in force
        // The word is the mode switch's enum value.
        PutU16(out.records, static_cast<std::uint16_t>(m_eModeSwitch));
        out.records.resize(40, 0);
        return kErrNone;
    }
    case kSzlModeTransition:
        // A single 20-byte record, zeros except its first four bytes.
        out = {20, ByteVector(20, 0)};
        out.records[0] = 0x43;
        out.records[1] = m_eState == ECpuState::Run ? 0x01 : 0x02;
        out.records[2] = 0xFF;
        out.records[3] = m_eState == ECpuState::Run ? 0x08 : 0x04; // mode: RUN 8, STOP 4
        return kErrNone;
    default:
        return kErrSzlNotAvailable;
    }
}

std::array<std::uint8_t, 10> CSimCpu::ReadClock() const
{
    std::int64_t ms;
    {
        std::lock_guard lock(m_Lock);
        // Host time plus the offset SetClock stored, so the simulated clock keeps running.
        ms = platform::Clock().UnixMs() + m_iClockOffsetMs;
    }
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds{ms}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    const int year = static_cast<int>(date.year());
    const int millis = static_cast<int>(clock.subseconds().count());
    const int weekday = static_cast<int>(std::chrono::weekday(day).c_encoding()) + 1; // 1 = Sunday
    // 14:07:09.123 on a Sunday gives 0x14, 0x07, 0x09, then 0x12 for the hundredths and tens of ms
    // and 0x31 for the units of ms with weekday 1.
    return {0x00,
            ToBcd(year / 100),
            ToBcd(year % 100),
            ToBcd(static_cast<int>(static_cast<unsigned>(date.month()))),
            ToBcd(static_cast<int>(static_cast<unsigned>(date.day()))),
            ToBcd(static_cast<int>(clock.hours().count())),
            ToBcd(static_cast<int>(clock.minutes().count())),
            ToBcd(static_cast<int>(clock.seconds().count())),
            ToBcd(millis / 10),
            static_cast<std::uint8_t>(((millis % 10) << 4) | weekday)};
}

std::uint16_t CSimCpu::SetClock(ByteSpan record)
{
    if (record.size() != 10)
        return kErrCannotPerform;
    // Bytes 0 and 1 are not read, and neither is the weekday nibble of byte 9.
    const int yy = FromBcd(record[2]), month = FromBcd(record[3]), day = FromBcd(record[4]);
    const int hour = FromBcd(record[5]), minute = FromBcd(record[6]), second = FromBcd(record[7]);
    const int msHigh = FromBcd(record[8]), msLow = record[9] >> 4;
    // Days beyond the month's end pass here; date.ok() below refuses them.
    if (yy < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || msHigh < 0 || msLow > 9)
        return kErrCannotPerform;
    using namespace std::chrono;
    // A two-digit year below 90 counts as 2000 plus it, otherwise 1900 plus it.
    const year_month_day date{year{yy < 90 ? 2000 + yy : 1900 + yy}, std::chrono::month(month),
                              std::chrono::day(day)};
    if (!date.ok())
        return kErrCannotPerform;
    const auto time = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} +
                      milliseconds{msHigh * 10 + msLow};
    std::lock_guard lock(m_Lock);
    // Only the offset from the host clock is stored, so ReadClock goes on from the set time.
    m_iClockOffsetMs = time.time_since_epoch().count() - platform::Clock().UnixMs();
    NoteChange();
    return kErrNone;
}

std::array<std::uint16_t, 7> CSimCpu::BlockCounts() const
{
    std::array<std::uint16_t, 7> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<std::uint16_t>(ListBlocks(kOverviewLetters[i]).size());
    return counts;
}

std::vector<std::uint16_t> CSimCpu::ListBlocks(char letter) const
{
    std::lock_guard lock(m_Lock);
    std::vector<std::uint16_t> numbers;
    // DBs are listed from m_DataBlocks, other letters from m_Blocks.
    if (letter == kLetterDB)
    {
        for (const auto& [number, bytes] : m_DataBlocks)
            numbers.push_back(number);
        return numbers;
    }
    for (const auto& [id, record] : m_Blocks)
        if (id.cLetter == letter)
            numbers.push_back(id.uNumber);
    return numbers;
}

bool CSimCpu::HasBlock(SBlockId id) const
{
    std::lock_guard lock(m_Lock);
    return id.cLetter == kLetterDB ? m_DataBlocks.contains(id.uNumber) : m_Blocks.contains(id);
}

bool CSimCpu::UploadBlock(SBlockId id, ByteVector& record) const
{
    std::lock_guard lock(m_Lock);
    if (id.cLetter == kLetterDB)
    {
        const auto it = m_DataBlocks.find(id.uNumber);
        if (it == m_DataBlocks.end())
            return false;
        // Built from the DB's current bytes, so an upload carries the values at this moment.
        record = BuildBlockRecord(id, it->second);
        return true;
    }
    const auto it = m_Blocks.find(id);
    if (it == m_Blocks.end())
        return false;
    record = it->second;
    return true;
}

std::uint16_t CSimCpu::DownloadBlock(SBlockId id, ByteSpan record)
{
    // Format checks come first: not SFC or SFB, a known type, at least a header, the two bytes
    // BuildBlockRecord writes first, the type byte, the number, a total length equal to the size
    // and a code length that fits.
    if (IsSystemBlock(id.cLetter) || BlockTypeByteFromLetter(id.cLetter) == 0 ||
        record.size() < kBlockHeaderSize || record[0] != 0x70 || record[1] != 0x70 ||
        record[5] != BlockTypeByteFromLetter(id.cLetter) || GetU16(record, 6) != id.uNumber ||
        GetU32(record, 8) != record.size() || GetU16(record, 34) > record.size() - kBlockHeaderSize)
        return kErrBlockRefused;
    std::lock_guard lock(m_Lock);
    if (m_RefusedBlocks.contains(id))
        return kErrBlockRefused;
    // Kept passive, replacing an earlier passive copy; the block is not visible until InsertBlock.
    m_PassiveBlocks[id].assign(record.begin(), record.end());
    return kErrNone;
}

void CSimCpu::SetBlockRefused(SBlockId id, bool refused)
{
    std::lock_guard lock(m_Lock);
    if (refused)
        m_RefusedBlocks.insert(id);
    else
        m_RefusedBlocks.erase(id);
}

std::uint16_t CSimCpu::InsertBlock(SBlockId id)
{
    std::lock_guard lock(m_Lock);
    const auto it = m_PassiveBlocks.find(id);
    if (it == m_PassiveBlocks.end())
    {
        // Without a passive copy, inserting a block already active succeeds and anything else is
        // not found.
        const bool active =
            id.cLetter == kLetterDB ? m_DataBlocks.contains(id.uNumber) : m_Blocks.contains(id);
        return active ? kErrNone : kErrBlockNotFound;
    }
    const ByteVector& record = it->second;
    if (id.cLetter == kLetterDB)
    {
        const auto code = record.begin() + kBlockHeaderSize;
        // A DB's contents become the code part, with the length from offset 34, so its size
        // follows that field.
        m_DataBlocks[id.uNumber].assign(code, code + GetU16(record, 34));
    }
    else
        m_Blocks[id] = record;
    m_PassiveBlocks.erase(it);
    NoteChange();
    return kErrNone;
}

std::uint16_t CSimCpu::DeleteBlock(SBlockId id)
{
    // SFCs and SFBs can't be deleted; deleting a DB drops its bytes.
    if (IsSystemBlock(id.cLetter))
        return kErrBlockRefused;
    std::lock_guard lock(m_Lock);
    const std::size_t erased =
        id.cLetter == kLetterDB ? m_DataBlocks.erase(id.uNumber) : m_Blocks.erase(id);
    if (erased == 0)
        return kErrBlockNotFound;
    NoteChange();
    return kErrNone;
}

std::uint16_t CSimCpu::Compress()
{
    std::lock_guard lock(m_Lock);
    // Only counted; blocks are not moved.
    ++m_ServiceCounts.uCompressions;
    return kErrNone;
}

SCpuCounters CSimCpu::Counters() const
{
    std::lock_guard lock(m_Lock);
    return m_ServiceCounts;
}

std::uint64_t CSimCpu::ChangeCount() const
{
    std::lock_guard lock(m_Lock);
    return m_uChangeCount;
}

bool CSimCpu::WaitForChange(std::uint64_t seen, std::uint32_t timeoutMs) const
{
    std::unique_lock lock(m_Lock);
    // The caller passes the ChangeCount it saw: seen 5 and a Tick making it 6 give true; a timeout
    // with no change gives false.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_uChangeCount != seen; });
}

std::vector<SWriteEvent> CSimCpu::TakeWrites()
{
    std::lock_guard lock(m_Lock);
    return std::exchange(m_Writes, {});
}

void CSimCpu::NoteChange()
{
    // The caller holds m_Lock.
    ++m_uChangeCount;
    m_Changed.notify_all();
}

void CSimCpu::NoteWrite(SWriteEvent event)
{
    // The log is for tests; a long-running park keeps only the newest writes.
    if (m_Writes.size() >= kMaxWriteLog)
        m_Writes.erase(m_Writes.begin(), m_Writes.begin() + kMaxWriteLog / 2);
    m_Writes.push_back(std::move(event));
    NoteChange();
}

void CSimCpu::AddAutoValue(const SAutoValue& value)
{
    std::lock_guard lock(m_Lock);
    m_AutoValues.push_back(value);
}

void CSimCpu::Tick()
{
    std::lock_guard lock(m_Lock);
    // Outside RUN the values stand still; in RUN NoteChange runs once per tick, even when no value
    // was due.
    if (m_eState != ECpuState::Run || m_AutoValues.empty())
        return;
    for (SAutoValue& value : m_AutoValues)
        ApplyAutoValue(value);
    NoteChange();
}

void CSimCpu::ApplyAutoValue(SAutoValue& value)
{
    // uEvery 3 steps on ticks 3, 6 and 9; uEvery 0 or 1 steps on every tick. A location out of
    // range is skipped but still resets the wait.
    if (++value.uWaited < value.uEvery)
        return;
    value.uWaited = 0;
    std::size_t offset = 0;
    // Toggle flips one bit of one byte; the other kinds read width bytes.
    const std::uint32_t width = value.eKind == SAutoValue::EKind::Toggle ? 1 : value.uWidth;
    if (Locate(value.eArea, value.uDbNumber, value.uByte, width, offset) != kItemOk)
        return;
    ByteVector& bytes = *AreaBytes(value.eArea, value.uDbNumber);
    if (value.eKind == SAutoValue::EKind::Toggle)
    {
        bytes[offset] ^= static_cast<std::uint8_t>(1u << (value.uBit & 7));
        return;
    }
    std::uint32_t number = 0;
    // The first byte is the most significant; Ramp takes those bits as a float, the counter adds
    // iStep.
    for (std::uint32_t i = 0; i < width; ++i)
        number = (number << 8) | bytes[offset + i];
    if (value.eKind == SAutoValue::EKind::Ramp)
        number = std::bit_cast<std::uint32_t>(NextRampValue(value, std::bit_cast<float>(number)));
    else
        number += static_cast<std::uint32_t>(value.iStep);
    // Written back from the lowest byte up, keeping only width bytes: with width 2, 0xFFFF plus 1
    // gives 0x0000.
    for (std::uint32_t i = width; i-- > 0;)
    {
        bytes[offset + i] = static_cast<std::uint8_t>(number);
        number >>= 8;
    }
}
} // namespace sim
