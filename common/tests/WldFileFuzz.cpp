#include "common/WldFile.h"

#include <cstddef>
#include <cstdint>

// Reads the bytes as a memory-card image until its end or the first damaged
// record; every record taken must hold what its header announces.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tov::wld::CMemoryWldSource source({data, size});
    tov::wld::CWldReader reader(source);
    tov::wld::SWldRecord record;
    bool bEnd = false;
    while (reader.Next(record, bEnd) == tov::TOV_OK && !bEnd)
    {
        const std::size_t length = (std::size_t{record.bytes[8]} << 24) |
                                   (std::size_t{record.bytes[9]} << 16) |
                                   (std::size_t{record.bytes[10]} << 8) | record.bytes[11];
        if (record.bytes.size() != length || length > tov::wld::kMaxRecordLength ||
            reader.BytesRead() > size)
            __builtin_trap();
    }
    return 0;
}
