#pragma once
// The memory-card transfers of the client library: a whole PLC program from
// the PLC into a WLD file (upload) and from a WLD file into the PLC
// (download, program blocks first, then the system data blocks with SDB 210
// and SDB 0 last). The PLC side is an interface, so the order of the calls
// and the handling of files and refusals are tested without a server.

#include "common/TovResult.h"
#include "common/rpc/TovRpcTypes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace tovclt
{
// The block operations a transfer uses; each answers the operation's result.
class IBlockService
{
public:
    virtual ~IBlockService() = default;
    // Operation 23: the seven block counts in TovBlockType order.
    virtual TovResult Overview(std::array<std::int16_t, 7>& counts) = 0;
    // Operation 21: the block at the index of the type's list into buffer.
    virtual TovResult UploadByIndex(std::int32_t index, std::int32_t type,
                                    std::span<std::uint8_t> buffer, std::int32_t& length) = 0;
    // Operation 19: one block record, made valid.
    virtual TovResult Download(std::span<const std::uint8_t> record) = 0;
    // Operation 27: every block of the type.
    virtual TovResult DeleteAllOfType(std::int32_t type) = 0;
    // The vendor test: whether the CPU is one of the maker's own.
    virtual bool IsMakerCpu() = 0;
};

// Uploads the OBs, FBs, FCs, DBs and SDBs into the file (created or emptied).
// 0xE0000073 when the file cannot be created or is no regular file (a FIFO,
// a device, also through a link), the first failing block's result,
// 0xA000002C or 0xE0000102 for file writes.
TovResult UploadWld(IBlockService& service, const std::filesystem::path& path,
                    TovProgressCallback callback);

// Downloads the file in two passes over one read of it: what happens to the
// file after the read changes nothing. 0xE0000073 when it cannot be opened
// for reading and writing or is no regular file; 0xE0000102, before a block
// is written, when the file was written while it was read (as far as its
// size and times tell, tov::wld::CWldFileImage). A damaged file (a damaged
// record) leaves the CPU's system data blocks in place and answers the
// record's code; 0xE0000121 when the PLC refused some program blocks.
TovResult DownloadWld(IBlockService& service, const std::filesystem::path& path,
                      TovProgressCallback callback);
} // namespace tovclt
