// PLC bytes to values and back: the first byte picks an item (strings,
// timers, counters, arrays, bits) and the PLC family, the rest are the bytes
// a driver delivered for it.
#include "opcserver/datapoints/DataPointCodec.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tagserver;
    static constexpr std::array<const char*, 16> kItems = {
        "MB0",         "MW10",           "MD10",   "MREAL10",  "MREAL10,2", "MSTRING10,4",
        "MSTRING10,1", "MS7STRING10,10", "Z5",     "Z5,3",     "T5",        "T1,3",
        "MX2.0",       "DB1,B1",         "MW10,3", "DB5,REAL8"};
    static constexpr std::array<PLCType, 3> kFamilies = {PLCTypeS7, PLCTypeS5, PLCTypeIEC1131};
    if (size == 0)
        return 0;
    CS7Parser address;
    const PLCType family = kFamilies[(data[0] >> 4) % kFamilies.size()];
    if (!address.Parse(kItems[data[0] % kItems.size()], S7ByteLimitMPI, S7RuleSetMPI, family))
        return 0;
    // The driver always delivers the item's whole size; the input fills it
    // from the front.
    std::vector<std::uint8_t> delivered(DeliveredBytesOfItem(address), 0);
    std::copy_n(data + 1, std::min(delivered.size(), size - 1), delivered.begin());
    platform::Variant value = MakeZeroSimulationValue(address);
    SReadMemory memory;
    DecodeReadValue(address, family, delivered, value, memory);

    // What was read can be written back.
    if (CheckWriteValue(address, value).wRefusal != 0)
        return 0;
    std::vector<std::uint8_t> buffer(kWriteBufferBytes, 0);
    const SWriteRequest request =
        EncodeWriteValue(address, family, S7RuleSetMPI, OPC_QUALITY_GOOD, memory, value, buffer);
    if (request.wRefusal == 0 && request.dwLength > buffer.size())
        std::abort();
    return 0;
}
