/*
 * Feeds one input to every S7 answer parser and traps whenever a parser reports success but breaks
 * a bound. The bounds are a granted TPDU size outside 128 to 1024, a user data length above 0xFFFF
 * − 7, read records whose lengths add up to more than the input, or a piece outside the input or
 * longer than 222 bytes. The write answer checks run only so that a crash or a sanitizer report
 * can surface, and their results are ignored.
 */
#include "common/IsoS7Codec.h"
#include "common/MultipleResponse.h"
#include "opcserver/iso/S7Answers.h"
#include "opcserver/iso/S7PGClt.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// The first byte is the item count of a read list (1 to 78); the rest is
// taken as a connect confirm, a data TPDU header and the answer of every job.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const isos7::ByteView bytes{data + 1, size - 1};

    std::uint32_t ulTpduSize = 0;
    if (isos7::ParseConnectConfirm(bytes, ulTpduSize) == isos7::EConnectConfirm::Ok &&
        (ulTpduSize < 128 || ulTpduSize > 1024))
        __builtin_trap();
    isos7::SDtHeader dt;
    if (isos7::ParseDtHeader(bytes, dt) && dt.nUserData > 0xFFFF - 7)
        __builtin_trap();

    // Static, so both blocks are allocated once per process; ResponseReset clears the response
    // before every input, and only the item count of the list is set per input.
    static auto list = std::make_unique<tagserver::SS7ReadList>();
    static auto response = std::make_unique<tagserver::SS7Response>();
    // For example, data[0] = 200 with the 78-item limit gives 1 + 200 % 78 = 45 items, and the
    // same count is passed to CheckJobAnswer so that both calls agree.
    list->iItemCount = 1 + data[0] % static_cast<int>(tagserver::kReadListMaxItems);
    const std::span<std::uint8_t> block{reinterpret_cast<std::uint8_t*>(response.get()),
                                        sizeof(tagserver::SS7Response)};
    tov::ResponseReset(block);
    if (tagserver::CheckJobAnswer(bytes, isos7::kFuncReadVar,
                                  static_cast<std::uint8_t>(list->iItemCount)) == tov::TOV_OK &&
        tagserver::FillReadRecords(bytes, *list, block) == tov::TOV_OK)
    {
        std::int32_t iTag = 0, iStatus = 0, iLength = 0;
        const std::uint8_t* pData = nullptr;
        std::size_t nTotal = 0;
        // The loop walks every record FillReadRecords stored, and the trap requires that their
        // lengths never add up to more bytes than the answer holds.
        while (tagserver::CS7PGClt::ReadListNext(response.get(), iTag, iStatus, iLength, pData) ==
               tov::TOV_OK)
            nTotal += static_cast<std::size_t>(iLength);
        if (nTotal > bytes.size())
            __builtin_trap();
    }
    isos7::ByteView piece;
    // 222 is the piece limit passed in, so a successful piece must be non-empty, no longer than
    // that, and lie wholly inside the answer.
    if (tagserver::CheckPieceAnswer(bytes, 222, piece) == tov::TOV_OK &&
        (piece.empty() || piece.size() > 222 || piece.data() < bytes.data() ||
         piece.data() + piece.size() > bytes.data() + bytes.size()))
        __builtin_trap();
    tagserver::CheckWriteBitAnswer(bytes);
    tagserver::CheckWriteBytesAnswer(bytes);
    return 0;
}
