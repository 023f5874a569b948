/*
 * Tests the simulated CPU through its public calls: memory ranges, type and bit checks, mode
 * switch and run state, system status lists and their overrides, block download, insert, delete
 * and upload, the write log and change counter, and the values moved by Tick. One test drives
 * these from four threads at once, and the last checks how fault rules are matched and used up.
 */
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"
#include "sim/tests/SimTestUtil.h"

#include "common/PlcIdentity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>
#include <vector>

using namespace sim;
using simtest::Hex;

namespace
{
TEST(SimCpu, MemoryBoundsAndMissingBlocks)
{
    SCpuConfig config;
    config.uFlagBytes = 16;
    config.uTimers = 4;
    config.dataBlocks = {{3, 10}};
    CSimCpu cpu(config);
    ByteVector out;
    // Flags are 16 bytes and DB 3 is 10, so start plus count must stay inside: 15 + 2 = 17
    // overruns, 9 + 1 = 10 fits, 10 + 1 does not, and a zero count is refused. Timers count whole
    // timers, so 3 + 1 fits the four and 3 + 2 does not. In the last row a 32-bit sum would wrap
    // to 1, so the bound check must not overflow.
    const struct
    {
        EArea area;
        std::uint16_t db;
        std::uint32_t start, count;
        std::uint8_t rc;
    } cases[] = {
        {EArea::Flags, 0, 0, 16, kItemOk},
        {EArea::Flags, 0, 15, 2, kItemOutOfRange},
        {EArea::Flags, 0, 0, 0, kItemOutOfRange},
        {EArea::DataBlock, 3, 9, 1, kItemOk},
        {EArea::DataBlock, 3, 10, 1, kItemOutOfRange},
        {EArea::DataBlock, 4, 0, 1, kItemNoSuchObject},
        {EArea::InstanceDataBlock, 3, 0, 10, kItemOk},
        {EArea::Timers, 0, 3, 1, kItemOk},
        {EArea::Timers, 0, 3, 2, kItemOutOfRange},
        {EArea::Flags, 0, 0xFFFFFFFF, 2, kItemOutOfRange},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cpu.Read(c.area, c.db, c.start, c.count, out), c.rc)
            << static_cast<int>(c.area) << " " << c.start << " " << c.count;
    // A timer takes two bytes, as the Peek shows, so three bytes do not fit while two bytes at
    // timer 3 fill exactly the last one.
    EXPECT_EQ(cpu.Write(EArea::Timers, 0, 0, Hex("01 02 03")), kItemTypeInconsistent);
    EXPECT_EQ(cpu.Write(EArea::Timers, 0, 3, Hex("01 02")), kItemOk);
    EXPECT_EQ(cpu.Peek(EArea::Timers, 0, 3, 1), Hex("01 02"));
    // Bit 7 of flag byte 15 is its top bit, read back as 0x80.
    EXPECT_EQ(cpu.WriteBit(EArea::Flags, 0, 15, 7, true), kItemOk);
    std::uint8_t bit = 0;
    EXPECT_EQ(cpu.ReadBit(EArea::Flags, 0, 15, 7, bit), kItemOk);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 15, 1), Hex("80"));
    EXPECT_EQ(cpu.ReadBit(EArea::Timers, 0, 0, 0, bit), kItemTypeNotSupported);
    EXPECT_TRUE(cpu.DeleteDataBlock(3));
    EXPECT_EQ(cpu.Read(EArea::DataBlock, 3, 0, 1, out), kItemNoSuchObject);
}

TEST(SimCpu, ModeSwitchStateAndLeds)
{
    CSimCpu cpu;
    EXPECT_EQ(cpu.State(), ECpuState::Run);
    EXPECT_EQ(cpu.Led(kLedRun), (SLedState{true, 0}));
    // Memory reset is refused while running, and Start is refused while the switch stands at Stop.
    EXPECT_EQ(cpu.MemoryReset(), kErrWrongMode);
    cpu.SetModeSwitch(EModeSwitch::Stop);
    EXPECT_EQ(cpu.State(), ECpuState::Stop);
    EXPECT_EQ(cpu.Led(kLedStop), (SLedState{true, 0}));
    EXPECT_EQ(cpu.Start(), kErrWrongMode);
    cpu.SetModeSwitch(EModeSwitch::Run);
    EXPECT_EQ(cpu.State(), ECpuState::Stop); // the switch alone does not start it
    EXPECT_EQ(cpu.Start(), kErrNone);
    EXPECT_EQ(cpu.Stop(), kErrNone);
    EXPECT_EQ(cpu.Stop(), kErrNone);

    cpu.SetLed(kLedSF, {true, 2});
    cpu.SetLed(kLedMemoryCard, {true, 1});
    SSzl leds;
    ASSERT_EQ(cpu.ReadSzl(0x0019, 0, leds), kErrNone);
    EXPECT_EQ(leds.uRecordLength, 4);
    // SF flashing slowly, RUN off, STOP on, then the rest off; ids in order.
    EXPECT_EQ(simtest::ToHex(ByteSpan(leds.records).first(20)),
              "00 01 01 02 00 04 00 00 00 05 01 00 00 06 00 00 00 08 00 00");
    ASSERT_EQ(cpu.ReadSzl(0x0E19, 0, leds), kErrNone);
    EXPECT_EQ(simtest::ToHex(leds.records), "10 00 01 01 10 01 00 00");
}

TEST(SimCpu, IdentificationCarriesTheMakerTextOnlyOnMakerCpus)
{
    CSimCpu maker;
    SSzl list;
    // In a maker CPU both identification indexes answer one record that starts with the index as a
    // word, followed by the maker text at bytes 2 to 5.
    for (std::uint16_t index :
         {tov::kSzlIndexMakerIdentification, tov::kSzlIndexFirmwareIdentification})
    {
        ASSERT_EQ(maker.ReadSzl(tov::kSzlModuleIdentification, index, list), kErrNone);
        ASSERT_EQ(list.RecordCount(), 1);
        // Offset 10 of the answer is offset 2 of the first record.
        EXPECT_EQ(std::string(list.records.begin() + 2, list.records.begin() + 6),
                  tov::kMakerIdentification);
        EXPECT_EQ(GetU16(list.records, 0), index);
    }

    // A CPU that is not a maker's refuses the maker identification and list 0x0E19, yet answers
    // index 3 with the first four characters of its order number.
    SCpuConfig config;
    config.identity.bMaker = false;
    config.identity.sOrderNumber = "XCPU 313-5BF03-0AB0";
    CSimCpu foreign(config);
    EXPECT_EQ(
        foreign.ReadSzl(tov::kSzlModuleIdentification, tov::kSzlIndexMakerIdentification, list),
        kErrSzlNotAvailable);
    EXPECT_EQ(foreign.ReadSzl(0x0E19, 0, list), kErrSzlNotAvailable);
    ASSERT_EQ(foreign.ReadSzl(tov::kSzlModuleIdentification, 3, list), kErrNone);
    EXPECT_EQ(std::string(list.records.begin() + 2, list.records.begin() + 6), "XCPU");
    EXPECT_EQ(simtest::ToHex(ByteSpan(list.records).subspan(24)), "56 02 06 09");

    ASSERT_EQ(foreign.ReadSzl(0x0E11, 0, list), kErrNone);
    EXPECT_EQ(simtest::ToHex(ByteSpan(list.records).subspan(24)), "56 00 01 00"); // V1.0.0: 1.0
    ASSERT_EQ(foreign.ReadSzl(0x0011, 0, list), kErrNone);
    EXPECT_EQ(list.RecordCount(), 4);

    // A test may replace a list or make the CPU refuse it.
    foreign.OverrideSzl(0x0E11, 0, std::nullopt);
    EXPECT_EQ(foreign.ReadSzl(0x0E11, 0, list), kErrSzlNotAvailable);
    foreign.ClearSzlOverrides();
    EXPECT_EQ(foreign.ReadSzl(0x0E11, 0, list), kErrNone);
}

TEST(SimCpu, CommunicationStatusAndModeTransitionFollowTheState)
{
    CSimCpu cpu;
    SSzl list;
    // Index 4 of list 0x0132 gives one 40-byte record whose word at offset 8 holds the mode
    // switch; index 5 is not served.
    ASSERT_EQ(cpu.ReadSzl(0x0132, 4, list), kErrNone);
    ASSERT_EQ(list.records.size(), 40u);
    EXPECT_EQ(GetU16(list.records, 8), static_cast<std::uint16_t>(EModeSwitch::RunP));
    EXPECT_EQ(cpu.ReadSzl(0x0132, 5, list), kErrSzlNotAvailable);
    // Byte 3 of list 0x0424 follows the run state: 0x08 while running, 0x04 after Stop.
    ASSERT_EQ(cpu.ReadSzl(0x0424, 0, list), kErrNone);
    EXPECT_EQ(list.records[3], 0x08);
    cpu.Stop();
    ASSERT_EQ(cpu.ReadSzl(0x0424, 0, list), kErrNone);
    EXPECT_EQ(list.records[3], 0x04);
}

TEST(SimCpu, BlocksDownloadInsertDeleteAndUpload)
{
    CSimCpu cpu;
    const ByteVector fc = BuildBlockRecord({kLetterFC, 5}, Hex("70 00 65 00"));
    // Download only stores the block; it counts as present after InsertBlock, and upload returns
    // the downloaded record byte for byte.
    EXPECT_EQ(cpu.DownloadBlock({kLetterFC, 5}, fc), kErrNone);
    EXPECT_FALSE(cpu.HasBlock({kLetterFC, 5}));
    EXPECT_EQ(cpu.InsertBlock({kLetterFC, 5}), kErrNone);
    ByteVector uploaded;
    ASSERT_TRUE(cpu.UploadBlock({kLetterFC, 5}, uploaded));
    EXPECT_EQ(uploaded, fc);
    EXPECT_EQ(cpu.ListBlocks(kLetterFC), (std::vector<std::uint16_t>{1, 5}));

    ByteVector wrongNumber = fc;
    // Setting the word at offset 6 to 6 makes the record disagree with address FC 5, so it is
    // refused.
    SetU16(wrongNumber, 6, 6);
    EXPECT_EQ(cpu.DownloadBlock({kLetterFC, 5}, wrongNumber), kErrBlockRefused);
    EXPECT_EQ(cpu.DownloadBlock({kLetterSFC, 5}, BuildBlockRecord({kLetterSFC, 5}, {})),
              kErrBlockRefused);
    // A record cut to 35 bytes is refused, and so is a block marked refused until the mark is
    // cleared.
    EXPECT_EQ(cpu.DownloadBlock({kLetterFC, 5}, ByteSpan(fc).first(35)), kErrBlockRefused);
    cpu.SetBlockRefused({kLetterFC, 5}, true);
    EXPECT_EQ(cpu.DownloadBlock({kLetterFC, 5}, fc), kErrBlockRefused);
    cpu.SetBlockRefused({kLetterFC, 5}, false);
    EXPECT_EQ(cpu.DownloadBlock({kLetterFC, 5}, fc), kErrNone);
    // Insert needs a downloaded block, SFC 0 cannot be deleted, and a second delete of FC 5 finds
    // nothing.
    EXPECT_EQ(cpu.InsertBlock({kLetterFC, 9}), kErrBlockNotFound);
    EXPECT_EQ(cpu.DeleteBlock({kLetterSFC, 0}), kErrBlockRefused);
    EXPECT_EQ(cpu.DeleteBlock({kLetterFC, 5}), kErrNone);
    EXPECT_EQ(cpu.DeleteBlock({kLetterFC, 5}), kErrBlockNotFound);
    EXPECT_EQ(cpu.BlockCounts(), (std::array<std::uint16_t, 7>{2, 1, 1, 2, 2, 3, 1}));
}

TEST(SimCpu, WritesAreObservable)
{
    CSimCpu cpu;
    const std::uint64_t seen = cpu.ChangeCount();
    // With a zero wait and no change since the count was taken, the wait fails at once.
    EXPECT_FALSE(cpu.WaitForChange(seen, 0));
    std::thread writer([&] { cpu.Poke(EArea::DataBlock, 2, 4, Hex("01 02")); });
    EXPECT_TRUE(cpu.WaitForChange(seen, 5000));
    writer.join();
    cpu.WriteBit(EArea::Outputs, 0, 1, 3, true);
    // The log keeps the Poke and the bit write in order, and taking it empties it.
    const auto writes = cpu.TakeWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].eArea, EArea::DataBlock);
    EXPECT_EQ(writes[0].uDbNumber, 2);
    EXPECT_EQ(writes[0].uStart, 4u);
    EXPECT_EQ(writes[0].data, Hex("01 02"));
    EXPECT_EQ(writes[1].iBit, 3);
    EXPECT_TRUE(cpu.TakeWrites().empty());
}

TEST(SimCpu, AutoValuesMoveOnlyInRun)
{
    CSimCpu cpu;
    // Each tick in Run adds 0x00FF to the two bytes at flag 0: two ticks give 0x01FE, a third
    // gives 0x02FD, and a tick after Stop leaves that value. Bit 6 of DB 1 byte 3 is clear after
    // two ticks and reads 0x40 after three.
    cpu.AddAutoValue({SAutoValue::EKind::Count, EArea::Flags, 0, 0, 0, 2, 0x00FF});
    cpu.AddAutoValue({SAutoValue::EKind::Toggle, EArea::DataBlock, 1, 3, 6, 1, 0});
    cpu.Tick();
    cpu.Tick();
    EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 0, 2), Hex("01 FE"));
    EXPECT_EQ(cpu.Peek(EArea::DataBlock, 1, 3, 1), Hex("00"));
    cpu.Tick();
    EXPECT_EQ(cpu.Peek(EArea::DataBlock, 1, 3, 1), Hex("40"));
    cpu.Stop();
    cpu.Tick();
    EXPECT_EQ(cpu.Peek(EArea::Flags, 0, 0, 2), Hex("02 FD"));
}

TEST(SimCpu, RampTurnsAtItsEndsAndRestartsFromOutside)
{
    CSimCpu cpu;
    // The float at flag 4 climbs from 20.0 in steps of 0.5, turns at 21.0 and turns again at 20.0.
    SAutoValue ramp{SAutoValue::EKind::Ramp, EArea::Flags, 0, 4, 0, 4, 0};
    ramp.fLow = 20.0F;
    ramp.fHigh = 21.0F;
    ramp.fStep = 0.5F;
    cpu.AddAutoValue(ramp);
    const auto value = [&]
    {
        const ByteVector bytes = cpu.Peek(EArea::Flags, 0, 4, 4);
        return std::bit_cast<float>(
            static_cast<std::uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]));
    };
    std::vector<float> seen;
    for (int i = 0; i < 6; ++i)
    {
        cpu.Tick();
        seen.push_back(value());
    }
    // 0.0 lies outside: the ramp starts at its bottom.
    EXPECT_EQ(seen, (std::vector<float>{20.0F, 20.5F, 21.0F, 20.5F, 20.0F, 20.5F}));
    // A NaN is outside as well, so the next tick restarts the ramp at its bottom.
    cpu.Poke(EArea::Flags, 0, 4, Hex("7F C0 00 00")); // NaN
    cpu.Tick();
    EXPECT_EQ(value(), 20.0F);
}

TEST(SimCpu, ConcurrentReadersWritersAndStateChanges)
{
    CSimCpu cpu;
    // Each thread writes its own four bytes of DB 2 and reads DB 1 bytes 0 to 3, which thread 0
    // keeps poking with four equal bytes, so a first and last byte that differ mean a read saw
    // half a poke. Thread 1 starts and stops every 100 rounds, thread 2 ticks, and thread 3 reads
    // a status list and drains the write log.
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    const auto v = static_cast<std::uint8_t>(i);
                    const ByteVector value = {v, v, v, v};
                    cpu.Write(EArea::DataBlock, 2, static_cast<std::uint32_t>(t * 4), value);
                    const ByteVector read = cpu.Peek(EArea::DataBlock, 1, 0, 4);
                    if (read[0] != read[3])
                        torn = true;
                    if (t == 0)
                        cpu.Poke(EArea::DataBlock, 1, 0, value);
                    if (t == 1 && i % 100 == 0)
                        (i / 100) % 2 ? cpu.Start() : cpu.Stop();
                    if (t == 2)
                        cpu.Tick();
                    if (t == 3)
                    {
                        SSzl list;
                        cpu.ReadSzl(0x0019, 0, list);
                        cpu.TakeWrites();
                    }
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
}
} // namespace

TEST(SimFaults, RulesHitAfterTheExchangesTheyLetPassAndAsOftenAsTold)
{
    CSimFaults faults;
    // Rule one lets one ReadSzl pass and then withholds one answer; rule two sets a 64-byte user
    // data chunk for two ReadSzl exchanges.
    faults.Add(SFault::NoAnswer().On(ES7Service::ReadSzl).After(1).Times(1));
    faults.Add(SFault::UserDataChunk(64).On(ES7Service::ReadSzl).Times(2));
    // A ReadVar matches neither rule and uses none of them up; had it counted toward After(1), the
    // first ReadSzl would already go unanswered.
    EXPECT_FALSE(faults.Take(ES7Service::ReadVar).bNoAnswer);
    SFaultSet first = faults.Take(ES7Service::ReadSzl);
    EXPECT_FALSE(first.bNoAnswer);
    EXPECT_EQ(first.uUserDataChunk, 64u);
    // The second ReadSzl hits both rules and uses both up, so the count drops to zero and a third
    // passes untouched.
    SFaultSet second = faults.Take(ES7Service::ReadSzl);
    EXPECT_TRUE(second.bNoAnswer);
    EXPECT_EQ(second.uUserDataChunk, 64u);
    EXPECT_EQ(faults.Count(), 0u);
    EXPECT_FALSE(faults.Take(ES7Service::ReadSzl).bNoAnswer);
}
