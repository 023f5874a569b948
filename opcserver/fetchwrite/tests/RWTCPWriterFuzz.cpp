// Acknowledges of fetch/write writes: the input arrives in pieces whose sizes
// it chooses, as the answers to a run of writes of every kind. The clock is
// a fake one, so an acknowledge that does not come times out at once.
#include "opcserver/fetchwrite/RWTCPWriter.h"
#include "opcserver/fetchwrite/tests/RWTCPTestSupport.h"
#include "platform/Clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tagserver;
    static const bool bSetUp = []
    {
        // The log goes to a folder that does not exist, so nothing is written;
        // an acknowledge that does not come is given up after a few polls.
        SetLogFolder(std::filesystem::temp_directory_path() / "fuzz-rwtcp-writer-no-log");
        platform::CTimeouts::Instance().Set("FetchWriteAckTimeout", 10);
        return true;
    }();
    (void)bSetUp;
    static platform::CFakeClock clock;
    platform::SetClock(&clock);
    rwtcptest::CFakeLink link;
    const SRWTCPStationNames names{"PLC", "127.0.0.1", size && data[0] & 1 ? PLCTypeS5 : PLCTypeS7};
    CRWTCPWriter writer(link, names);
    struct SWrite
    {
        S7ItemArea eArea;
        S7ItemType eType;
        std::uint32_t ulBlock, ulByte, ulBit, ulBytes;
    };
    static constexpr std::array<SWrite, 4> kWrites = {{
        {S7AreaDB, S7TypeW, 5, 10, 0, 4},
        {S7AreaFlag, S7TypeBit, 0, 2, 3, 1},
        {S7AreaTimer, S7TypeTimer, 0, 4, 0, 2},
        {S7AreaDB, S7TypeB, 9, 0, 0, 200},
    }};
    static const std::array<std::uint8_t, 200> kValue{};
    std::size_t offset = 1;
    for (std::size_t n = 0; offset < size && n < 64; ++n)
    {
        const std::size_t piece = std::min<std::size_t>(size - offset, data[offset] % 24 + 1);
        link.Arrive(std::vector<std::uint8_t>(data + offset, data + offset + piece));
        offset += piece;
        const SWrite& w = kWrites[n % kWrites.size()];
        const OpcQuality quality = writer.WriteValueToPLC(kValue.data(), w.eArea, w.eType,
                                                          w.ulBlock, w.ulByte, w.ulBit, w.ulBytes);
        if (quality != 0xC0 && quality != 0x18 && quality != 0x00)
            __builtin_trap();
        writer.RenewClosedConnection();
    }
    platform::SetClock(nullptr);
    return 0;
}
