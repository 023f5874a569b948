/*
 * Checks ParseCommandLine, which reads a program path followed by options into connection
 * parameters, the hidden and topmost flags and a language id, and ConnectionArguments, which
 * writes parameters back out as options. Every case goes through Parse, which puts the program
 * path in front and seeds marker values, so a test can see which outputs were written. The cases
 * cover the rule that nothing is written without a nonempty -D: name, the defaults a connection
 * starts from, the accepted prefixes and letter case, capped and saturated numbers, texts cut to
 * 260 characters, and a write-then-read round trip.
 */
#include "cpubench/core/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cpubench;

namespace
{
// Holds every output of ParseCommandLine. nLangId starts at the caller's value, and the tests with
// an unknown, empty or absent L: option expect it unchanged.
struct SParsed
{
    bool bConnection = false;
    SConnectionParameters parameters;
    bool bHidden = false;
    bool bTopmost = false;
    std::uint16_t nLangId = 0x0400;
};

// The caller's values before the command line is read, as the start-up sets
// them, with a block that shows whether it was touched.
SParsed Parse(std::vector<const char*> args)
{
    // The parser takes the first element as the program path, so each test's options start at the
    // second.
    args.insert(args.begin(), "/opt/ruvi/bin/cpubench");
    SParsed parsed;
    // These are markers. The test without a name expects both to stay in place, while a parsed
    // connection overwrites them; the defaults test shows the slot falling to 0.
    parsed.parameters.szName = "untouched";
    parsed.parameters.iSlot = 99;
    parsed.bConnection =
        ParseCommandLine(args, parsed.parameters, parsed.bHidden, parsed.bTopmost, parsed.nLangId);
    return parsed;
}
} // namespace

TEST(CommandLine, WithoutANameNothingCounts)
{
    // No line has a nonempty name after -D:, and the expectations show that -H, -T and -L: given
    // beside it leave their outputs alone too. With "-D:Kiln", "-D:" the later empty name replaces
    // Kiln, so no connection results.
    const std::vector<std::vector<const char*>> lines = {
        {},
        {"-H", "-T", "-L:ENU", "-R:5"},
        {"-D:", "-H", "-T", "-L:ENU"},
        {"-D", "-H"},          // no colon
        {"-DKiln", "-T"},      // no colon right behind the letter
        {"D:Kiln", "+D:Kiln"}, // no prefix
        {"-D:Kiln", "-D:"},    // a later option wins
        {"-", "/", "\\", ""},
    };
    for (const auto& line : lines)
    {
        const SParsed parsed = Parse(line);
        // The argument count in the message tells the failing line apart.
        EXPECT_FALSE(parsed.bConnection) << line.size();
        EXPECT_EQ(parsed.parameters.szName, "untouched");
        EXPECT_EQ(parsed.parameters.iSlot, 99u);
        EXPECT_FALSE(parsed.bHidden);
        EXPECT_FALSE(parsed.bTopmost);
        EXPECT_EQ(parsed.nLangId, 0x0400);
    }
}

TEST(CommandLine, AConnectionWithTheDefaultsOfTheCommandLine)
{
    // A name alone resets every connection field to the command line's defaults, overwriting both
    // markers. The flags and the language stay as the caller had them.
    const SParsed parsed = Parse({"-D:Kiln"});
    ASSERT_TRUE(parsed.bConnection);
    const SConnectionParameters& p = parsed.parameters;
    EXPECT_EQ(p.szName, "Kiln");
    EXPECT_EQ(p.szDescription, "");
    EXPECT_EQ(p.szComName, "COM1");
    EXPECT_EQ(p.lBusBaudrate, 187500u);
    EXPECT_EQ(p.iPGAddress, 31u);
    EXPECT_EQ(p.iHighestMpiSlaveNo, 31u);
    EXPECT_EQ(p.lComBaudrate, 38400u);
    EXPECT_EQ(p.iPlcAddress, 2u);
    EXPECT_EQ(p.iConnectionType, 0u);
    EXPECT_EQ(p.dwLocalIP, 0u);
    EXPECT_EQ(p.dwRemoteIP, 0u);
    EXPECT_EQ(p.iSlot, 0u);
    EXPECT_FALSE(parsed.bHidden);
    EXPECT_FALSE(parsed.bTopmost);
    EXPECT_EQ(parsed.nLangId, 0x0400); // no L: as the caller set it
}

TEST(CommandLine, EveryOptionWithEachPrefixAndCase)
{
    const SParsed parsed = Parse({"/d:Kiln 2", "\\s:Furnace hall", "-c:COM7", "/b:9600", "-O:40",
                                  "-m:50", "-P:50", "/r:7", "-W:7", "-X:3232235521",
                                  "-y:3232235522", "-Z:3", "/h", "\\t", "-L:enu", "-Q:1", "-K"});
    ASSERT_TRUE(parsed.bConnection);
    const SConnectionParameters& p = parsed.parameters;
    EXPECT_EQ(p.szName, "Kiln 2");
    EXPECT_EQ(p.szDescription, "Furnace hall");
    EXPECT_EQ(p.szComName, "COM7");
    EXPECT_EQ(p.lBusBaudrate, 187500u); // whatever was given
    EXPECT_EQ(p.iPGAddress, 31u);       // above 31
    EXPECT_EQ(p.iHighestMpiSlaveNo, 31u);
    EXPECT_EQ(p.lComBaudrate, 110u); // below 110
    EXPECT_EQ(p.iPlcAddress, 7u);
    EXPECT_EQ(p.iConnectionType, 7u); // passes unchanged
    EXPECT_EQ(p.dwLocalIP, 0xC0A80001u);
    EXPECT_EQ(p.dwRemoteIP, 0xC0A80002u);
    EXPECT_EQ(p.iSlot, 3u);
    EXPECT_TRUE(parsed.bHidden);
    EXPECT_TRUE(parsed.bTopmost);
    EXPECT_EQ(parsed.nLangId, 1033);
}

TEST(CommandLine, NumbersFlagsAndLanguages)
{
    // Each row gives the arguments and the expected com rate, PLC address, remote IP, flags and
    // language. Worked rows: -P:300000 is capped at 256000; -P:19200x keeps its leading digits,
    // 19200; -R: and -R:+3 give 0; -P:-5 ends at the floor of 110; -Y:4294967296 and a 20-digit -P
    // saturate at 0xFFFFFFFF and 256000. -Hx and -T: set nothing, and -t sets topmost.
    const struct
    {
        std::vector<const char*> args;
        std::uint32_t lComBaudrate;
        std::uint32_t iPlcAddress;
        std::uint32_t dwRemoteIP;
        bool bHidden, bTopmost;
        std::uint16_t nLangId;
    } cases[] = {
        {{"-D:K", "-P:300000"}, 256000, 2, 0, false, false, 0x0400},
        {{"-D:K", "-P:256000", "-R:31"}, 256000, 31, 0, false, false, 0x0400},
        {{"-D:K", "-P:19200x", "-R:"}, 19200, 0, 0, false, false, 0x0400}, // leading digits; none 0
        {{"-D:K", "-P:-5", "-R:+3"}, 110, 0, 0, false, false, 0x0400},
        {{"-D:K", "-Y:4294967295"}, 38400, 2, 0xFFFFFFFF, false, false, 0x0400},
        {{"-D:K", "-Y:4294967296", "-P:99999999999999999999"},
         256000,
         2,
         0xFFFFFFFF,
         false,
         false,
         0x0400},                                           // too large for 32 bits
        {{"-D:K", "-H"}, 38400, 2, 0, true, false, 0x0400}, // H does not make it topmost
        {{"-D:K", "-Hx", "-T:", "-t"}, 38400, 2, 0, false, true, 0x0400},
        {{"-D:K", "-L:DEU"}, 38400, 2, 0, false, false, 1031},
        {{"-D:K", "-l:dEs"}, 38400, 2, 0, false, false, 0x0807},
        {{"-D:K", "-L:XYZ"}, 38400, 2, 0, false, false, 0x0400},
        {{"-D:K", "-L:"}, 38400, 2, 0, false, false, 0x0400},
        {{"-D:K", "-L:ENUX"}, 38400, 2, 0, false, false, 0x0400},
    };
    for (const auto& c : cases)
    {
        // Every row starts with -D:K, so the last argument is what names the row in a failure.
        SCOPED_TRACE(c.args.back());
        const SParsed parsed = Parse(c.args);
        ASSERT_TRUE(parsed.bConnection);
        EXPECT_EQ(parsed.parameters.lComBaudrate, c.lComBaudrate);
        EXPECT_EQ(parsed.parameters.iPlcAddress, c.iPlcAddress);
        EXPECT_EQ(parsed.parameters.dwRemoteIP, c.dwRemoteIP);
        EXPECT_EQ(parsed.bHidden, c.bHidden);
        EXPECT_EQ(parsed.bTopmost, c.bTopmost);
        EXPECT_EQ(parsed.nLangId, c.nLangId);
    }
}

TEST(CommandLine, TextsAreCutToTheirBuffers)
{
    // Each text runs past the limit of 260 characters: the name by 40 and the COM name by 1.
    const std::string name = "-D:" + std::string(300, 'n');
    // This is 259 plain characters followed by two characters of two bytes each. Only the first of
    // those two fits, so the cut falls after 261 bytes, on a character boundary rather than at
    // byte 260.
    const std::string description = "-S:" + std::string(259, 's') + "\xC3\xA4\xC3\xB6";
    const std::string com = "-C:" + std::string(261, 'c');
    const SParsed parsed = Parse({name.c_str(), description.c_str(), com.c_str()});
    ASSERT_TRUE(parsed.bConnection);
    EXPECT_EQ(parsed.parameters.szName, std::string(260, 'n'));
    // Characters are counted, not bytes.
    EXPECT_EQ(parsed.parameters.szDescription, std::string(259, 's') + "\xC3\xA4");
    EXPECT_EQ(parsed.parameters.szComName, std::string(260, 'c'));
}

TEST(CommandLine, ConnectionArgumentsReadBackAsTheSameConnection)
{
    SConnectionParameters ethernet;
    // The quotes and the -R:9 inside the name must come back as part of the name, not be read as a
    // separate option.
    ethernet.szName = "Oven \"2\" -R:9";
    ethernet.szDescription = "Hall 3";
    ethernet.szComName = "ETH";
    ethernet.iPGAddress = 0;
    ethernet.iConnectionType = kConnectionEthernet;
    ethernet.dwLocalIP = 0xC0A80001;
    ethernet.dwRemoteIP = 0x7F000003;
    ethernet.iSlot = 2;
    // Only three fields are set here; the rest keep the struct's defaults.
    SConnectionParameters mpi;
    mpi.szName = "Mixer";
    mpi.iPlcAddress = 31;
    mpi.lComBaudrate = 19200;
    for (const SConnectionParameters& written : {ethernet, mpi})
    {
        const std::vector<std::string> arguments = ConnectionArguments(written);
        std::vector<const char*> args;
        for (const std::string& argument : arguments)
            args.push_back(argument.c_str());
        const SParsed parsed = Parse(args);
        ASSERT_TRUE(parsed.bConnection) << written.szName;
        EXPECT_EQ(parsed.parameters.szName, written.szName);
        EXPECT_EQ(parsed.parameters.szDescription, written.szDescription);
        EXPECT_EQ(parsed.parameters.szComName, written.szComName);
        // Writing the parsed parameters again must give the same argument list. This also covers
        // the fields not compared one by one above.
        EXPECT_EQ(ConnectionArguments(parsed.parameters), arguments) << written.szName;
    }
}
