#pragma once
// The S7 side of one connection to the simulated CPU: takes one request
// message (bytes) and gives the messages the CPU sends back. Holds what a
// connection remembers between requests: the negotiated PDU size, pending
// continuations of SZL and block-list answers, open uploads and a running
// download. No I/O and no threads; one object per connection, on one thread.

#include "sim/S7Request.h"
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace sim
{
struct SResponderSettings
{
    // ISO-on-TCP needs setup communication first; a line without PDU
    // negotiation starts at the initial size.
    bool bRequireSetup = true;
    std::uint16_t uInitialPduSize = 240;
};

struct SS7Answer
{
    std::vector<ByteVector> messages; // in the order they go out
    bool bClose = false;              // the request was no S7 message at all
};

class CS7Responder
{
public:
    static constexpr std::uint16_t kMinPduSize = 64;
    static constexpr std::size_t kMaxOpenUploads = 8;
    static constexpr std::uint32_t kMaxBlockLength = 131584;

    explicit CS7Responder(CSimCpu& cpu, SResponderSettings settings = {});

    // The service of a request, for choosing its faults before Handle.
    static ES7Service Classify(ByteSpan request);
    SS7Answer Handle(ByteSpan request, const SFaultSet& faults = {});
    std::uint16_t PduSize() const { return m_uPduSize; }

private:
    struct SUpload
    {
        ByteVector record;
        std::size_t uSent = 0;
    };
    struct SDownload
    {
        SBlockId id;
        std::uint32_t uLength = 0;
        ByteVector received;
        bool bEnded = false; // the download-ended job went out, its acknowledgement is due
    };

    std::vector<ByteVector> Dispatch(ES7Service service, const SS7Message& request,
                                     const SFaultSet& faults);
    std::vector<ByteVector> Refuse(const SS7Message& request, std::uint16_t errorWord,
                                   bool asAckData) const;
    ByteVector Setup(const SS7Message& request, const SFaultSet& faults);
    ByteVector ReadVar(const SS7Message& request, const SFaultSet& faults);
    ByteVector WriteVar(const SS7Message& request, const SFaultSet& faults);
    std::uint8_t ReadItem(const SVarItem& item, ByteVector& data, std::uint8_t& transportSize);
    std::uint8_t WriteItem(const SVarItem& item, const SDataItem& data);
    ByteVector PiService(const SS7Message& request);
    std::uint16_t PiBlocks(ByteSpan block, bool insert);
    ByteVector UserData(ES7Service service, const SS7Message& request);
    ByteVector ReadSzl(const SS7Message& request, bool followUp);
    ByteVector BlockList(const SS7Message& request, bool followUp);
    ByteVector NextChunk(const SS7Message& request, std::deque<ByteVector>& pending);
    ByteVector StartUpload(const SS7Message& request);
    ByteVector Upload(const SS7Message& request);
    ByteVector EndUpload(const SS7Message& request);
    std::vector<ByteVector> RequestDownload(const SS7Message& request);
    std::vector<ByteVector> DownloadReply(const SS7Message& request);
    ByteVector CpuJob(std::uint16_t ref, std::uint8_t function, std::uint16_t errorWord);
    std::deque<ByteVector> Chunks(ByteVector bytes, std::size_t recordLength,
                                  std::size_t firstExtra) const;
    std::size_t UserDataCapacity() const;

    CSimCpu& m_Cpu;
    const SResponderSettings m_Settings;
    std::uint16_t m_uPduSize;
    bool m_bSetupDone = false;
    std::deque<ByteVector> m_PendingSzl;
    std::deque<ByteVector> m_PendingList;
    std::uint8_t m_uSequence = 0;
    std::map<std::uint16_t, SUpload> m_Uploads;
    std::uint16_t m_uUploadId = 0;
    std::optional<SDownload> m_Download;
    std::uint16_t m_uCpuRef = 0x0100; // references of the CPU's own jobs
    std::uint32_t m_uChunkCap = 0;    // payload cap of user-data answers, from the faults
};
} // namespace sim
