// Feeds arbitrary bytes to the S7 answer parsers as the answer of every kind
// of variable job; the first byte chooses how many request items (of BYTE
// pointers asking for up to 64 bytes) the multiple read and write had.
#include "comserver/jobs/TovS7Answer.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t nItems = data[0] % tovs7::kMaxRequestItems + 1;
    const isos7::ByteView answer(data + 1, size - 1);

    tovs7::SMessage message;
    if (tovs7::ParseMessage(answer, message) &&
        message.param.size() + message.data.size() > answer.size())
        std::abort();
    std::uint16_t uCpuError = 0;
    tovs7::CheckVarAnswer(answer, isos7::kFuncReadVar, static_cast<std::uint8_t>(nItems),
                          uCpuError);
    isos7::ByteView bytes;
    if (tovs7::TakeDataTypesItem(answer, bytes) == tov::TOV_OK &&
        (bytes.data() < answer.data() ||
         bytes.data() + bytes.size() > answer.data() + answer.size()))
        std::abort();
    if (tovs7::TakeBitItem(answer, bytes) == tov::TOV_OK && bytes.size() != 1)
        std::abort();
    tovs7::TakeWriteResult(answer);

    isos7::Bytes items(nItems * tovs7::kRequestItemSize);
    for (std::size_t i = 0; i < nItems; ++i)
    {
        const std::uint8_t pointer[10] = {0x10, 0x02, 0x00, static_cast<std::uint8_t>(i * 3 + 1),
                                          0x00, 0x01, 0x84, 0x00,
                                          0x00, 0x00};
        std::memcpy(items.data() + i * tovs7::kRequestItemSize + 4, pointer, sizeof pointer);
    }
    isos7::Bytes records;
    if (tovs7::BuildReadRecords(answer, items, records) == tov::TOV_OK &&
        records.size() > tovs7::kMaxReadRecords)
        std::abort();
    tovs7::BuildWriteRecords(answer, items, records);
    if (records.size() != nItems * 8)
        std::abort();
    return 0;
}
