#pragma once
// CS7PGClt: the S7 client of an ISO-on-TCP station on its own RFC 1006
// connection: setup communication with PDU-size negotiation, a read of up to
// 78 variables in one job, a read of one large variable in pieces, and
// writes of one bit or of bytes. One job at a time per connection.

#include "common/TovResult.h"
#include "common/TovTypes.h"
#include "opcserver/iso/RFC1006Clt.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

namespace tagserver
{
constexpr std::size_t kReadListMaxItems = 78;
constexpr std::size_t kReadListEntrySize = 14; // caller tag and S7 item

// The request part of a multiple read (1104 bytes); it belongs to the caller.
struct SS7ReadList
{
    std::int32_t iItemCount;
    std::int32_t iAnswerBytes; // answer data bytes counted so far
    std::int32_t iFull;
    std::uint8_t abEntries[kReadListMaxItems][kReadListEntrySize];
};
static_assert(sizeof(SS7ReadList) == 1104);

// The block that the reads fill, in the layout of TovMultipleResponse; its
// size is not a multiple of 4, so it is packed.
constexpr std::size_t kS7ResponseRecordBytes = 65542;
#pragma pack(push, 2)
struct SS7Response
{
    std::int32_t iCursor;
    std::int32_t iLength;
    std::uint8_t abRecords[kS7ResponseRecordBytes];
};
#pragma pack(pop)
static_assert(sizeof(SS7Response) == 65550);

class CS7PGClt : public CRFC1006Clt
{
public:
    // Whether a host answers: (host, time-out ms, TTL, size) -> 1 or 0.
    using PingFunction = std::function<int(const char*, std::int32_t, std::int32_t, std::int32_t)>;

    CS7PGClt();
    ~CS7PGClt() override;

    int ConnectPLC(const char* szLocalAddress, const char* szRemoteHost, std::int32_t iRack,
                   std::int32_t iSlot, std::int32_t iConnectionType, std::int32_t iFastAcknowledge,
                   std::int32_t iPduSize);
    void DisconnectPLC();

    // The list operations take no lock: the lists belong to the caller.
    static TovResult ReadListInit(SS7ReadList* pList);
    TovResult ReadListAdd(SS7ReadList* pList, std::int32_t iTag, TovArea eArea,
                          std::int32_t iDbNumber, std::int32_t iStart, std::int32_t iCount) const;
    TovResult ReadVars(const SS7ReadList* pList, SS7Response* pResponse);
    static TovResult ReadListNext(SS7Response* pResponse, std::int32_t& iTag,
                                  std::int32_t& iItemStatus, std::int32_t& iLength,
                                  const std::uint8_t*& pData);
    TovResult ReadVarInPieces(const SS7ReadList* pList, SS7Response* pResponse);
    TovResult WriteBitVar(TovArea eArea, std::int32_t iDbNumber, std::int32_t iByte,
                          std::int32_t iBit, std::uint8_t bValue);
    TovResult WriteBytesVar(TovArea eArea, std::int32_t iDbNumber, std::int32_t iStart,
                            std::int32_t iCount, const std::uint8_t* pData);

    void SetPingBeforeConnect(bool bPing) { m_bPingBeforeConnect = bPing; }
    // Replaces the ICMP ping before a connection attempt (tests).
    void SetPingFunction(PingFunction ping) { m_Ping = std::move(ping); }
    std::int32_t NegotiatedPduSize() const { return m_iNegotiatedPduSize; }
    // Items per read job that the PLC has shown it serves (0: as many as the
    // PDU size allows). A PLC that answers a job with fewer items than it
    // asked for keeps that count as the limit of every later job.
    std::size_t LearnedItemLimit() const { return m_nLearnedItemLimit; }

protected:
    TovResult SetupCommunication();

private:
    // One job: the request out, the answer into m_abAnswer.
    TovResult Job(const std::vector<std::uint8_t>& request, std::uint32_t& nAnswerLength);
    void LearnItemLimit(std::uint32_t nAnswerLength, std::int32_t iAsked);

    bool m_bPingBeforeConnect = true;
    std::int32_t m_iRequestedPduSize = 0;
    // Read by the list operations, which take no lock, while a writer may connect.
    std::atomic<std::int32_t> m_iNegotiatedPduSize{240};
    std::atomic<std::size_t> m_nLearnedItemLimit{0};
    std::mutex m_JobLock;
    PingFunction m_Ping;
    std::uint8_t m_abAnswer[960] = {};
};

// Items of one read job at a negotiated PDU size.
std::size_t ReadItemLimit(std::int32_t iPduSize);

// The text of a code of these classes, of the communication library or of
// Winsock; empty when the code has none.
std::string_view GetCommErrorText(TovResult code);
} // namespace tagserver
