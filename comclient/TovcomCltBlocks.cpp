// The block functions: plain wrappers of the block operations, and the
// memory-card transfers over them (WldTransfer.h).

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "comclient/TovcomClt.h"
#include "comclient/WldTransfer.h"
#include "common/PlcIdentity.h"
#include "common/TovResult.h"

#include <algorithm>
#include <vector>

using namespace tovclt;

namespace
{
// Capacity of the answer buffer that IsMakerCpu passes to TovSZLRead. The identification can only
// match if the offset plus the identification's length fits within the length the read reports.
constexpr std::int32_t kVendorBufferSize = 1024;

// The block operations on one line through the RPC interface.
class CRpcBlockService : public IBlockService
{
public:
    // Keeps the context pointer and the three handles without owning any of them. The wrapper
    // functions build the object on the stack for a single transfer, so the context must stay
    // valid until that call returns.
    CRpcBlockService(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                     int32_t hLine)
        : m_pContextHandle(pContextHandle), m_hClient(hClient), m_hAdapter(hAdapter), m_hLine(hLine)
    {
    }

    // Goes through the exported TovBausteinUebersicht rather than the stub, so the null-context
    // check applies here as well. The seven 16-bit counts are written through counts.data().
    TovResult Overview(std::array<std::int16_t, 7>& counts) override
    {
        return TovBausteinUebersicht(m_pContextHandle, m_hClient, m_hAdapter, m_hLine,
                                     counts.data());
    }
    TovResult UploadByIndex(std::int32_t index, std::int32_t type, std::span<std::uint8_t> buffer,
                            std::int32_t& length) override
    {
        // length starts at zero, so the caller sees zero unless the stub writes a length. The
        // span's size is passed as the capacity, so a 512-byte span limits the answer to 512
        // bytes.
        length = 0;
        return Settle(m_pContextHandle,
                      stub::TovRPC_BausteinLesenIndex(
                          m_pContextHandle, m_hClient, m_hAdapter, m_hLine, index, type,
                          static_cast<std::int32_t>(buffer.size()), buffer.data(), &length));
    }
    TovResult Download(std::span<const std::uint8_t> record) override
    {
        // The trailing 1 fills the make-valid parameter (lMakeValid in TovBausteinSchreiben), so
        // every record downloaded through this service is written with that flag set.
        return Settle(m_pContextHandle,
                      stub::TovRPC_BausteinSchreiben(
                          m_pContextHandle, m_hClient, m_hAdapter, m_hLine,
                          static_cast<std::int32_t>(record.size()), record.data(), 1));
    }
    TovResult DeleteAllOfType(std::int32_t type) override
    {
        // The delete-by-type operation takes a list of entries. A single zero-initialised entry
        // that carries the type in sValue, sent with a count of 1, names just that one block type.
        TovBlockEntry entry{};
        entry.sValue = static_cast<std::int16_t>(type);
        return Settle(m_pContextHandle,
                      stub::TovRPC_DeleteBlocksType(m_pContextHandle, m_hClient, m_hAdapter,
                                                    m_hLine, 1, &entry));
    }
    bool IsMakerCpu() override
    {
        // The SZL answer is read into a heap buffer of kVendorBufferSize bytes, and the reported
        // length and CPU error come back through separate outputs.
        std::vector<std::uint8_t> answer(kVendorBufferSize);
        std::int32_t length = 0;
        std::int16_t error = 0;
        const std::string_view maker = tov::kMakerIdentification;
        const std::size_t at = tov::kMakerIdentificationOffset;
        // Returns true only when all of these hold: the read returns TOV_OK, the CPU error is
        // zero, the reported length reaches the offset plus the identification's size, and the
        // bytes from the offset equal the identification. The && chain stops early, so if the
        // offset were 10 and the identification 6 bytes, a length of 15 gives false before
        // std::equal reads the buffer.
        return TovSZLRead(m_pContextHandle, m_hClient, m_hAdapter, m_hLine,
                          static_cast<std::int16_t>(tov::kSzlModuleIdentification),
                          static_cast<std::int16_t>(tov::kSzlIndexFirmwareIdentification),
                          kVendorBufferSize, &length, answer.data(), &error) == tov::TOV_OK &&
               error == 0 && static_cast<std::size_t>(length) >= at + maker.size() &&
               std::equal(maker.begin(), maker.end(), answer.begin() + at);
    }

private:
    TovContextHandle* m_pContextHandle;
    int32_t m_hClient, m_hAdapter, m_hLine;
};
} // namespace

extern "C" TovResult TovBausteinUebersicht(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, int32_t hLine, int16_t* psCounts)
{
    // Every wrapper rejects a null context before any stub call and reports it as an invalid first
    // parameter.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle, stub::TovRPC_BausteinUebersicht(pContextHandle, hClient, hAdapter,
                                                                  hLine, psCounts));
}

extern "C" TovResult TovBausteinLesen(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, int32_t lBlockNumber,
                                      int32_t lBlockType, int32_t lBufferSize, uint8_t* pBuffer,
                                      int32_t* plLength)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_BausteinLesen(pContextHandle, hClient, hAdapter, hLine, lBlockNumber,
                                             lBlockType, lBufferSize, pBuffer, plLength));
}

extern "C" TovResult TovBausteinSchreiben(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, int32_t hLine, int32_t lLength,
                                          const uint8_t* pRecord, int32_t lMakeValid)
{
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle,
                  stub::TovRPC_BausteinSchreiben(pContextHandle, hClient, hAdapter, hLine, lLength,
                                                 pRecord, lMakeValid));
}

// Generates one exported function for each operation that takes a count plus an array of block
// entries. All three share the same null-context check and pass lCount and pEntries to the stub
// unchanged.
#define TOVCLT_BLOCK_LIST_FUNCTION(name, operation)                                                \
    extern "C" TovResult name(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, \
                              int32_t hLine, int32_t lCount, const TovBlockEntry* pEntries)        \
    {                                                                                              \
        if (IsNullContext(pContextHandle))                                                         \
            return tov::TOV_E_INVALID_PARAMETER_1;                                                 \
        return Settle(pContextHandle, stub::operation(pContextHandle, hClient, hAdapter, hLine,    \
                                                      lCount, pEntries));                          \
    }
TOVCLT_BLOCK_LIST_FUNCTION(TovBausteinGueltigSetzenBlock, TovRPC_BausteinGueltigSetzenBlock)
TOVCLT_BLOCK_LIST_FUNCTION(TovDeleteBlocks, TovRPC_DeleteBlocks)
TOVCLT_BLOCK_LIST_FUNCTION(TovDeleteBlocksType, TovRPC_DeleteBlocksType)
#undef TOVCLT_BLOCK_LIST_FUNCTION

extern "C" TovResult TovCompress(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine)
{
    // Same shape as the other wrappers, but carries no payload beyond the three handles.
    if (IsNullContext(pContextHandle))
        return tov::TOV_E_INVALID_PARAMETER_1;
    return Settle(pContextHandle, stub::TovRPC_Compress(pContextHandle, hClient, hAdapter, hLine));
}

extern "C" TovResult TovWLDLesen(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, const char* pszFilePath,
                                 TovProgressCallback callback)
{
    // The service only borrows the handles, so it lives just for this call and UploadWld does the
    // actual work through its interface.
    CRpcBlockService service(pContextHandle, hClient, hAdapter, hLine);
    // A null path becomes an empty string, so the transfer code never receives a null pointer. The
    // same mapping appears in TovWLDSchreiben.
    return UploadWld(service, pszFilePath ? pszFilePath : "", callback);
}

extern "C" TovResult TovWLDSchreiben(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine, const char* pszFilePath,
                                     TovProgressCallback callback)
{
    CRpcBlockService service(pContextHandle, hClient, hAdapter, hLine);
    return DownloadWld(service, pszFilePath ? pszFilePath : "", callback);
}
