/*
 * Tests the park configuration end to end: the address notation, PLC sections with their defaults,
 * automatic values, initial data-block bytes, the serial MPI adapter, LEDs, the hardware version
 * and control lines. A section with an invalid value is left out of config.plcs, and its error is
 * recorded as "[Section] Key: invalid value" in section order. Several tests then build a CSimPark
 * from the config and check the CPUs it made, by peeking memory, ticking, or connecting over
 * ISO-on-TCP. Tests that start a park use a CTestFolder, where the serial adapter's link is
 * created.
 */
#include "sim/SimPark.h"
#include "sim/SimAddress.h"
#include "sim/tests/SimTestUtil.h"

#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

using namespace sim;

namespace
{
// Width is 0 for bit addresses; E and A are also accepted for inputs and outputs, and letters may
// be lower case.
TEST(SimAddress, ParsesTheUsualNotation)
{
    const struct
    {
        const char* text;
        EArea area;
        std::uint16_t db;
        std::uint32_t byte;
        std::uint8_t bit, width;
    } good[] = {
        {"MW10", EArea::Flags, 0, 10, 0, 2},
        {"mb3", EArea::Flags, 0, 3, 0, 1},
        {"MD4", EArea::Flags, 0, 4, 0, 4},
        {"M1.7", EArea::Flags, 0, 1, 7, 0},
        {"IB0", EArea::Inputs, 0, 0, 0, 1},
        {"EW2", EArea::Inputs, 0, 2, 0, 2},
        {"QB1", EArea::Outputs, 0, 1, 0, 1},
        {"A2.1", EArea::Outputs, 0, 2, 1, 0},
        {"DB1.DBW0", EArea::DataBlock, 1, 0, 0, 2},
        {"db20.dbd100", EArea::DataBlock, 20, 100, 0, 4},
        {"DB3.DBX4.5", EArea::DataBlock, 3, 4, 5, 0},
        {"DB3.DBB65535", EArea::DataBlock, 3, 65535, 0, 1},
    };
    for (const auto& c : good)
    {
        SSimAddress address;
        ASSERT_TRUE(ParseSimAddress(c.text, address)) << c.text;
        EXPECT_EQ(address.eArea, c.area) << c.text;
        EXPECT_EQ(address.uDbNumber, c.db) << c.text;
        EXPECT_EQ(address.uByte, c.byte) << c.text;
        EXPECT_EQ(address.uBit, c.bit) << c.text;
        EXPECT_EQ(address.uWidth, c.width) << c.text;
    }
    // Rejected: a missing number or item, bit 8, a bit on a word item, a DB without its item, a
    // bit item without a bit, a negative offset, trailing text, and numbers above 65535 (MB70000,
    // DB70000), while DBB65535 is still accepted.
    for (const char* bad : {"", "M", "MW", "M1", "M1.8", "MW1.0", "X1", "DB1", "DB1.W0", "DB.DBW0",
                            "DB1.DBX4", "MW-1", "MB70000", "DB70000.DBB0", "MW1x"})
    {
        SSimAddress address;
        EXPECT_FALSE(ParseSimAddress(bad, address)) << bad;
    }
}

TEST(SimPark, ReadsCpusWithDefaultsAndRefusesBadKeys)
{
    const auto ini = platform::CIniFile::Parse(
        "[Park]\r\nPort=1102\r\nTickMs=250\r\n"
        "[A]\r\nAddress=127.0.0.2\r\nMaxPdu=480\r\nMaker=0\r\nOrderNumber=XCPU 1\r\n"
        "DataBlocks=1:10, 7:20\r\nModeSwitch=stop\r\nFirmware=V1.2.3\r\nAuto1=MW0,Count,5\r\n"
        "Auto2=DB1.DBX0.1,Toggle\r\nAuto3=DB7.DBD4,Ramp,-5,80.5,0.25\r\n"
        "[B]\r\nAddress=127.0.0.3\r\nPort=2102\r\nSlot=3\r\nReadItemsPerJob=20\r\n"
        "RefusedItemLength=4\r\n"
        "[C]\r\nAddress=300.0.0.1\r\n"
        "[D]\r\nAddress=127.0.0.5\r\nAuto1=MW0,Toggle\r\n"
        "[E]\r\nAddress=127.0.0.6\r\nDataBlocks=1\r\n"
        "[F]\r\nAddress=127.0.0.7\r\nAuto1=MW0,Ramp,1,2,0.5\r\n"
        "[G]\r\nAddress=127.0.0.8\r\nAuto1=MD0,Ramp,2,1,0.5\r\n"
        "[H]\r\nAddress=127.0.0.9\r\nAuto1=MD0,Ramp,1,2,0\r\n"
        "[I]\r\nAddress=127.0.0.10\r\nAuto1=MD0,Ramp,1,2\r\n"
        "[J]\r\nAddress=127.0.0.11\r\nAuto1=MD0,Ramp,1,2x,0.5\r\n");
    // Each of C through J has one bad key: an address out of range, Toggle on MW0, a DataBlocks
    // entry without a size, Ramp on a word, low above high, step 0, a missing step, and a
    // non-number.
    const SParkConfig config = ReadParkConfig(ini);
    EXPECT_EQ(config.uTickMs, 250u);
    // Only A and B remain.
    ASSERT_EQ(config.plcs.size(), 2u);
    const SParkPlc& a = config.plcs[0];
    EXPECT_EQ(a.settings.sName, "A");
    EXPECT_EQ(a.settings.iso.uPort, 1102);
    EXPECT_EQ(a.settings.cpu.uMaxPduSize, 480);
    EXPECT_FALSE(a.settings.cpu.identity.bMaker);
    EXPECT_EQ(a.settings.cpu.identity.sOrderNumber, "XCPU 1");
    // "V1.2.3" becomes 'V' followed by the numbers 1, 2, 3.
    EXPECT_EQ(a.settings.cpu.identity.firmware, (std::array<std::uint8_t, 4>{'V', 1, 2, 3}));
    EXPECT_EQ(a.settings.cpu.dataBlocks,
              (std::map<std::uint16_t, std::uint32_t>{{1, 10}, {7, 20}}));
    EXPECT_EQ(a.settings.cpu.eModeSwitch, EModeSwitch::Stop);
    ASSERT_EQ(a.autoValues.size(), 3u);
    // The third field of Auto1, 5, is the step of the count.
    EXPECT_EQ(a.autoValues[0].iStep, 5);
    EXPECT_EQ(a.autoValues[1].eKind, SAutoValue::EKind::Toggle);
    const SAutoValue& ramp = a.autoValues[2];
    EXPECT_EQ(ramp.eKind, SAutoValue::EKind::Ramp);
    EXPECT_EQ(ramp.uDbNumber, 7);
    EXPECT_EQ(ramp.uByte, 4u);
    EXPECT_EQ(ramp.fLow, -5.0F);
    EXPECT_EQ(ramp.fHigh, 80.5F);
    EXPECT_EQ(ramp.fStep, 0.25F);
    const SParkPlc& b = config.plcs[1];
    EXPECT_EQ(b.settings.iso.uPort, 2102);
    EXPECT_EQ(b.settings.cpu.uSlot, 3);
    // B has no MaxPdu, so it gets 960; keys left out, such as A's read items, come out 0.
    EXPECT_EQ(b.settings.cpu.uMaxPduSize, 960);
    EXPECT_EQ(b.settings.cpu.uReadItemsPerJob, 20);
    EXPECT_EQ(b.settings.cpu.uRefusedItemLength, 4);
    EXPECT_EQ(a.settings.cpu.uReadItemsPerJob, 0);
    EXPECT_EQ(a.settings.cpu.uRefusedItemLength, 0);
    EXPECT_EQ(config.errors,
              (std::vector<std::string>{"[C] Address: invalid value", "[D] Auto1: invalid value",
                                        "[E] DataBlocks: invalid value", "[F] Auto1: invalid value",
                                        "[G] Auto1: invalid value", "[H] Auto1: invalid value",
                                        "[I] Auto1: invalid value", "[J] Auto1: invalid value"}));
    // With 0 as the second argument, B's configured Port=2102 comes out 0.
    EXPECT_EQ(ReadParkConfig(ini, 0).plcs[1].settings.iso.uPort, 0);
}

// A bit that blinks slower than the tick, and data-block bytes a CPU starts with.
TEST(SimPark, SlowTogglesAndInitialBytes)
{
    const auto ini = platform::CIniFile::Parse(
        "[A]\r\nAddress=127.0.0.2\r\nDataBlocks=1:22\r\nAuto1=M0.0,Toggle,3\r\n"
        "Auto2=M0.1,Toggle\r\nInit1=DB1.DBB16,10 04 42 72 6f 74\r\nInit2=DB1.DBB0,FF\r\n"
        "[B]\r\nAddress=127.0.0.3\r\nDataBlocks=1:21\r\nInit1=DB1.DBB16,10 04 42 72 6F 74\r\n"
        "[C]\r\nAddress=127.0.0.4\r\nInit1=DB9.DBB0,01\r\n"
        "[D]\r\nAddress=127.0.0.5\r\nInit1=MB0,01\r\n"
        "[E]\r\nAddress=127.0.0.6\r\nInit1=DB1.DBW0,01 02\r\n"
        "[F]\r\nAddress=127.0.0.7\r\nInit1=DB1.DBB0,1G\r\n"
        "[G]\r\nAddress=127.0.0.8\r\nInit1=DB1.DBB0,100\r\n"
        "[H]\r\nAddress=127.0.0.9\r\nInit1=DB1.DBB0\r\n"
        "[I]\r\nAddress=127.0.0.10\r\nAuto1=M0.0,Toggle,0\r\n");
    const SParkConfig config = ReadParkConfig(ini, 0);
    EXPECT_EQ(config.errors,
              (std::vector<std::string>{"[B] Init1: invalid value", "[C] Init1: invalid value",
                                        "[D] Init1: invalid value", "[E] Init1: invalid value",
                                        "[F] Init1: invalid value", "[G] Init1: invalid value",
                                        "[H] Init1: invalid value", "[I] Auto1: invalid value"}));
    ASSERT_EQ(config.plcs.size(), 1u);
    CSimPark park(config);
    CSimCpu& cpu = park.Plcs()[0]->Cpu();
    // Initial bytes are accepted in lower-case hex, and two Init keys fill separate places of the
    // same DB.
    EXPECT_EQ(cpu.Peek(EArea::DataBlock, 1, 16, 6), (ByteVector{0x10, 4, 'B', 'r', 'o', 't'}));
    EXPECT_EQ(cpu.Peek(EArea::DataBlock, 1, 0, 1), ByteVector{0xFF});
    std::string bits;
    for (int i = 0; i < 6; ++i)
    {
        park.Tick();
        const std::uint8_t flags = cpu.Peek(EArea::Flags, 0, 0, 1).at(0);
        // Each tick adds M0.0's bit, then M0.1's bit, then a blank.
        bits += std::to_string(flags & 1) + std::to_string((flags >> 1) & 1) + ' ';
    }
    // M0.0 every third tick, M0.1 every tick.
    EXPECT_EQ(bits, "01 00 11 10 11 00 ");
}

TEST(SimPark, SerialMpiAdapterWithItsStations)
{
    // B reuses address 2 and C uses 127; three of the four sections remain, and the third, D, has
    // no MPI address.
    const auto ini = platform::CIniFile::Parse("[Park]\r\nMpiAdapter=COM5\r\n"
                                               "[A]\r\nAddress=127.0.0.2\r\nMpiAddress=2\r\n"
                                               "[B]\r\nAddress=127.0.0.3\r\nMpiAddress=2\r\n"
                                               "[C]\r\nAddress=127.0.0.4\r\nMpiAddress=127\r\n"
                                               "[D]\r\nAddress=127.0.0.5\r\n");
    const SParkConfig config = ReadParkConfig(ini, 0);
    EXPECT_EQ(config.sMpiPort, "COM5");
    ASSERT_EQ(config.plcs.size(), 3u);
    EXPECT_EQ(config.plcs[0].mpiAddress, std::optional<std::uint8_t>(2));
    EXPECT_FALSE(config.plcs[2].mpiAddress);
    // The duplicate is reported after the per-section errors.
    EXPECT_EQ(config.errors, (std::vector<std::string>{"[C] MpiAddress: invalid value",
                                                       "[B] MpiAddress: used twice"}));
    // An MpiAddress without an MpiAdapter in the park is an error.
    EXPECT_EQ(ReadParkConfig(platform::CIniFile::Parse("[A]\r\nAddress=127.0.0.2\r\n"
                                                       "MpiAddress=3\r\n"))
                  .errors,
              std::vector<std::string>{"[A] MpiAddress: the park has no MpiAdapter"});

    platform::test::CTestFolder folder("simpark");
    CSimPark park(ReadParkConfig(ini, 0));
    std::string failure;
    // Starting creates a symlink named after the port in the folder, pointing at the line's
    // terminal; Stop removes it again.
    ASSERT_EQ(park.Start(failure, folder.Path()), 0) << failure;
    ASSERT_NE(park.MpiLine(), nullptr);
    EXPECT_EQ(park.MpiLine()->GetLinkPath(), folder.Path() / "COM5");
    EXPECT_EQ(std::filesystem::read_symlink(folder.Path() / "COM5").string(),
              park.MpiLine()->GetTerminalPath());
    park.Stop();
    EXPECT_FALSE(std::filesystem::is_symlink(folder.Path() / "COM5"));
}

// The example park must load without errors and start six PLCs, each answering a CR; it has a COM9
// link, and its first PLC's flag word changes on a tick.
TEST(SimPark, ExampleParkStartsItsCpusThatAnswer)
{
    platform::CIniFile ini;
    ASSERT_TRUE(ini.Load(SIM_EXAMPLE_PARK));
    const SParkConfig config = ReadParkConfig(ini, 0);
    EXPECT_TRUE(config.errors.empty());
    CSimPark park(config);
    platform::test::CTestFolder folder("examplepark");
    std::string failure;
    ASSERT_EQ(park.Start(failure, folder.Path()), 0) << failure;
    ASSERT_EQ(park.Plcs().size(), 6u);
    for (const auto& plc : park.Plcs())
    {
        simtest::CTestIsoClient client;
        ASSERT_TRUE(client.Connect(plc->Address(), plc->Port())) << plc->Name();
        const ByteVector cc = client.ConnectRequest(plc->Cpu().Config().uSlot);
        ASSERT_GE(cc.size(), 6u);
        // Byte 5 of the TPKT packet is the COTP code, and 0xD0 there is a connection confirm.
        EXPECT_EQ(cc[5], 0xD0) << plc->Name();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() / "COM9"));
    const ByteVector before = park.Plcs()[0]->Cpu().Peek(EArea::Flags, 0, 0, 2);
    park.Tick();
    EXPECT_NE(park.Plcs()[0]->Cpu().Peek(EArea::Flags, 0, 0, 2), before);
}
} // namespace

// Hardware needs the V prefix, as B shows; LED names are matched without regard to case ("desl"),
// numbered LEDs go up to 0xFFFF, RUN cannot be set, and "blink" is not a state. The states map to
// on {true,0}, fast {true,1}, slow {true,2} and off {false,0}.
TEST(SimPark, HardwareVersionAndLitLeds)
{
    const auto ini = platform::CIniFile::Parse(
        "[A]\r\nAddress=127.0.0.2\r\nHardware=V3.1.4\r\nLeds=SF:on, MCC:fast,0x2000:slow,"
        "desl:off\r\n"
        "[B]\r\nAddress=127.0.0.3\r\nHardware=3.1.4\r\n"
        "[C]\r\nAddress=127.0.0.4\r\nLeds=RUN:on\r\n"
        "[D]\r\nAddress=127.0.0.5\r\nLeds=SF:blink\r\n"
        "[E]\r\nAddress=127.0.0.6\r\nLeds=0x10000:on\r\n");
    const SParkConfig config = ReadParkConfig(ini, 0);
    ASSERT_EQ(config.plcs.size(), 1u);
    const SParkPlc& a = config.plcs[0];
    EXPECT_EQ(a.settings.cpu.identity.hardware, (std::array<std::uint8_t, 4>{'V', 3, 1, 4}));
    EXPECT_EQ(a.leds, (std::vector<std::pair<std::uint16_t, SLedState>>{{kLedSF, {true, 0}},
                                                                        {kLedMemoryCard, {true, 1}},
                                                                        {0x2000, {true, 2}},
                                                                        {kLedDesl, {false, 0}}}));
    EXPECT_EQ(config.errors,
              (std::vector<std::string>{"[B] Hardware: invalid value", "[C] Leds: invalid value",
                                        "[D] Leds: invalid value", "[E] Leds: invalid value"}));

    CSimPark park(config);
    const CSimCpu& cpu = park.Plcs().at(0)->Cpu();
    EXPECT_EQ(cpu.Led(kLedMemoryCard), (SLedState{true, 1}));
    // The hardware list carries V3.1 as its last two bytes, where the CPU tool reads it.
    SSzl list;
    ASSERT_EQ(cpu.ReadSzl(0x0E11, 0, list), kErrNone);
    // From byte 24 on, the record holds 'V' (0x56), a zero byte, then 3 and 1.
    EXPECT_EQ(simtest::ToHex(ByteSpan(list.records).subspan(24)), "56 00 03 01");
    EXPECT_EQ(cpu.Led(0x2000), (SLedState{true, 2}));
}

TEST(SimPark, ControlLinesTurnTheKeySwitchAndLeds)
{
    struct SCase
    {
        const char* line;
        bool bValid;
    };
    // Keywords, PLC names and switch positions match in any case; an error text is set exactly
    // when the line is invalid.
    const SCase cases[] = {
        {"Mixer switch STOP", true},      {"mixer SWITCH run-p", true},
        {"Mixer led SF slow", true},      {"Mixer led 0x2001 fast", true},
        {"Mixer switch OFF", false},      {"Mixer led RUN on", false},
        {"Mixer led SF bright", false},   {"Mixer", false},
        {"Mixer switch STOP now", false}, {"", false},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_EQ(ParseParkControl(c.line, error).has_value(), c.bValid) << c.line;
        EXPECT_EQ(error.empty(), c.bValid) << c.line;
    }

    const auto ini = platform::CIniFile::Parse("[Mixer]\r\nAddress=127.0.0.2\r\n");
    CSimPark park(ReadParkConfig(ini, 0));
    CSimCpu& cpu = park.Plcs().at(0)->Cpu();
    std::string error;
    // Apply finds the PLC without regard to case; the STOP switch also puts the CPU into its Stop
    // state.
    ASSERT_TRUE(park.Apply(*ParseParkControl("MIXER switch STOP", error)));
    EXPECT_EQ(cpu.ModeSwitch(), EModeSwitch::Stop);
    EXPECT_EQ(cpu.State(), ECpuState::Stop);
    ASSERT_TRUE(park.Apply(*ParseParkControl("Mixer led 0x2003 fast", error)));
    EXPECT_EQ(cpu.Led(0x2003), (SLedState{true, 1}));
    // An unknown PLC name makes Apply return false.
    EXPECT_FALSE(park.Apply(*ParseParkControl("Oven switch STOP", error)));
}
