#include "opcserver/fetchwrite/RWTCPReader.h"
#include "opcserver/fetchwrite/tests/RWTCPTestSupport.h"

#include <cstddef>
#include <cstdint>

// Items of a timer record and a flag record are fetched in turn; the bytes
// arrive as their answers in pieces whose sizes the input chooses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tagserver;
    CRWTCPRequestList list;
    CRWTCPFifo fifo;
    rwtcptest::CFakeLink link;
    const SRWTCPStationNames names{"PLC", "127.0.0.1", size && data[0] & 1 ? PLCTypeS5 : PLCTypeS7};
    CRWTCPReader reader(list, fifo, link, names);
    rwtcptest::CFakeItem timers(S7AreaTimer, 0, 8), counter(S7AreaCounter, 2, 2),
        flags(S7AreaFlag, 3, 40);
    CRWTCPRequestListRecord* pos = nullptr;
    for (rwtcptest::CFakeItem* item : {&timers, &counter, &flags})
        list.AddRequest(fifo, item, pos);
    std::size_t offset = 0;
    while (offset < size)
    {
        for (const auto& record : list.Records())
            if (!fifo.Contains(record.get()))
                fifo.AddTail(record.get());
        const std::size_t piece = std::min<std::size_t>(size - offset, data[offset] % 64 + 1);
        link.Arrive(std::vector<std::uint8_t>(data + offset, data + offset + piece));
        offset += piece;
        reader.DoReadRequest();
        reader.DoReadRequest();
    }
    return 0;
}
