#pragma once
// The S7 jobs of the block services: overview, listing, upload, download,
// insert, delete and compress. Each job runs its steps on a job line (send
// one message, receive the PLC's next one) and answers 0 or its error ORed
// with its job code. The operations of the RPC interface are built on them.

#include "common/TovResult.h"
#include "common/WldFile.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tov::blocks
{
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Job codes.
inline constexpr std::uint16_t kJobList = 0xF100; // listing and end of upload
inline constexpr std::uint16_t kJobRequestDownload = 0xF200;
inline constexpr std::uint16_t kJobInsert = 0xF300;
inline constexpr std::uint16_t kJobUploadPart = 0xF400;
inline constexpr std::uint16_t kJobDownloadEnded = 0xF500;
inline constexpr std::uint16_t kJobStartUpload = 0xF600;
inline constexpr std::uint16_t kJobDownloadPart = 0xF700;
inline constexpr std::uint16_t kJobOverview = 0xF800;
inline constexpr std::uint16_t kJobDelete = 0xFA00;
inline constexpr std::uint16_t kJobCompress = 0xFB00;

// Where the jobs run: one message out, the PLC's next message in.
class ITovJobLine
{
public:
    virtual ~ITovJobLine() = default;
    // Sends the message. A request gets a PDU reference of its own; a
    // message of type 3 (an answer to the PLC's job) keeps the reference
    // the job put into it.
    virtual TovResult Send(ByteSpan message) = 0;
    // The PLC's next message: 0 with it, 0xA000002D when none came in time,
    // or the line's error.
    virtual TovResult Receive(Bytes& message) = 0;
    virtual std::uint16_t GetPduSize() const = 0;
    // The caller is gone: no job step starts any more, and a transfer ends
    // before its next record.
    virtual bool IsCancelled() const { return false; }
};

// The seven block counts in TovBlockType order.
TovResult ReadOverview(ITovJobLine& line, std::array<std::int16_t, 7>& counts);
// The numbers of the blocks of the letter; more than capacity: 0xE000003A|F100.
TovResult ListBlocks(ITovJobLine& line, std::uint8_t letter, std::size_t capacity,
                     std::vector<std::uint16_t>& numbers);
// Uploads one block into buffer: the result and the collected length. A
// part that fails ends the upload with its result (after the end of the
// upload), never with 0 and length 0.
TovResult UploadBlock(ITovJobLine& line, std::uint8_t letter, std::uint16_t number,
                      std::span<std::uint8_t> buffer, std::int32_t& length);
// Starts an upload only, as a test that the block exists: 0 when it does.
TovResult TestBlockExists(ITovJobLine& line, std::uint8_t letter, std::uint16_t number);
// Downloads one block record; SDB 2 answers 0 and sends nothing. A record
// shorter than its header or than its announced length is refused.
TovResult DownloadBlock(ITovJobLine& line, ByteSpan record, bool bMakeValid);
// Inserts (makes valid) a downloaded block, up to 20 tries.
TovResult InsertBlock(ITovJobLine& line, std::uint8_t letter, std::uint16_t number);
TovResult DeleteBlock(ITovJobLine& line, std::uint8_t letter, std::uint16_t number);
TovResult Compress(ITovJobLine& line);

// The memory-card files on the server's side. Upload: every OB, FB, FC, DB
// and SDB of the overview's counts into the sink, each block tested before
// it is written (0xE0000101 for a block that is not what was listed). Download: every
// record of the source but SDB 2, SFCs and SFBs, made valid; the reader's
// code for a damaged file, which a file of more than kMaxTransferRecords
// records also gets at the first record beyond. Both end with kCancelled
// once the line is cancelled.
TovResult UploadPlcToWld(ITovJobLine& line, const std::array<std::int16_t, 7>& counts,
                         wld::IWldSink& sink);
TovResult DownloadWldToPlc(ITovJobLine& line, wld::IWldSource& source);

// The length of a record the download takes at most.
inline constexpr std::size_t kMaxRecordLength = 131'584;
// The records of one memory-card transfer: a CPU holds far fewer blocks
// than its block types could count (32,767 each).
inline constexpr std::size_t kMaxTransferRecords = 32'767;
// The result of a job step or a transfer whose caller is gone: the one of
// a receive cancelled alike.
inline constexpr TovResult kCancelled = TOV_E_TIMEOUT_CONNECT;
inline constexpr std::size_t kRecordHeaderLength = 36;
} // namespace tov::blocks
