// Feeds arbitrary telegrams of the PC to the simulated serial MPI adapter and
// the CPU behind it: adapter session telegrams and line telegrams alike, each
// preceded by its length byte. Nothing may crash or answer out of bounds.
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"
#include "sim/SimMpiAdapter.h"
#include "sim/SimMpiBus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CSim3964R line; // never started: the answers stay in its queue
    CSimMpiAdapter adapter(line);
    sim::CSimCpu cpu;
    sim::CSimFaults faults;
    sim::CSimMpiBus bus; // detaches from the adapter when it goes
    bus.AddStation(2, cpu, faults);
    bus.Attach(adapter);
    for (std::size_t offset = 0; offset < size;)
    {
        const std::size_t length = std::min<std::size_t>(data[offset], size - offset - 1);
        ++offset;
        const CSimMpiAdapter::Telegram telegram(data + offset, data + offset + length);
        if (const auto answer = adapter.Answer(telegram); answer && answer->size() > 2 + 2 + 129)
            __builtin_trap();
        offset += length;
    }
    return 0;
}
