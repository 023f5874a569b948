// Walks arbitrary bytes as a response block, of the size the bytes give, with
// the read walker, the copying read walker and the write walker: no walk may
// read outside the block or hand out data outside it.
#include "common/MultipleResponse.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < tov::kResponseHeaderSize)
        return 0;
    std::vector<std::uint8_t> block(data, data + size);
    std::vector<std::uint8_t> buffer(size % 97);
    tov::SResponseRecord record;
    for (int i = 0; i < 64 && tov::ResponseNext(block, record) == tov::TOV_OK; ++i)
        if (record.pData < block.data() || record.pData + record.uLength > block.data() + size)
            std::abort();
    block.assign(data, data + size);
    for (int i = 0; i < 64; ++i)
    {
        const TovResult result = tov::ResponseNextCopy(block, buffer, record);
        if (result == tov::TOV_E_RECEIVEBUFFER_TOO_SMALL)
            buffer.resize(buffer.size() + 16);
        else if (result != tov::TOV_OK)
            break;
    }
    block.assign(data, data + size);
    std::int32_t iTag = 0, iResult = 0;
    for (int i = 0; i < 64 && tov::ResponseNextWrite(block, iTag, iResult) == tov::TOV_OK; ++i)
        ;
    return 0;
}
