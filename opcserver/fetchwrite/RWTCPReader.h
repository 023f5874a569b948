#pragma once
// The fetch side of a fetch/write station: one fetch in flight at most,
// advanced by one step at every tick of the timer thread (send the fetch of
// the next due record, or look for its answer), and the answer's data
// delivered to the record's data points. Works on an IRWTCPLink, so tests
// feed it bytes; runs under the network lock.

#include "opcserver/fetchwrite/FetchWriteHeader.h"
#include "opcserver/fetchwrite/RWTCPFifo.h"
#include "opcserver/fetchwrite/RWTCPLink.h"
#include "opcserver/fetchwrite/RWTCPRequestList.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tagserver
{
// The station as its messages name it.
struct SRWTCPStationNames
{
    std::string strName;
    std::string strAddressText;
    PLCType ePLCType = PLCTypeS7;
};

// A fetch without a complete answer fails after "FetchWriteAnswerTimeout" (5000 ms).
std::uint32_t FetchAnswerTimeoutMs();

class CRWTCPReader
{
public:
    enum EFetchState : std::int32_t
    {
        Idle = 0,
        WaitingForAnswer = 1,
    };

    CRWTCPReader(CRWTCPRequestList& requestList, CRWTCPFifo& fifo, IRWTCPLink& link,
                 const SRWTCPStationNames& names);
    CRWTCPReader(const CRWTCPReader&) = delete;
    CRWTCPReader& operator=(const CRWTCPReader&) = delete;

    void DoReadRequest();
    // A record that goes while its fetch is in flight is forgotten; its answer is dropped.
    void DeleteRequestListRecord(const CRWTCPRequestListRecord* pRecord);
    EFetchState GetFetchState() const { return m_eFetchState; }

private:
    void SendFetch();
    void LookForAnswer();
    void OnHeaderOnly();
    void OnWholeAnswer();
    void Deliver();
    // Reports the quality to the record of the fetch when it is still known.
    void ReportError(OpcQuality wQuality);
    std::string RequestText() const;

    CRWTCPRequestList& m_RequestList;
    CRWTCPFifo& m_Fifo;
    IRWTCPLink& m_Link;
    const SRWTCPStationNames& m_Names;
    EFetchState m_eFetchState = Idle;
    std::uint64_t m_ullFetchStartMs = 0;
    const CRWTCPRequestListRecord* m_pReadReqRecord = nullptr;
    std::array<std::uint8_t, kFetchWriteHeaderSize + kFetchWriteMaxBytes> m_byReceiveBuffer{};
    std::uint32_t m_ulReceived = 0;
    // The request of the fetch, copied from the record when it was sent.
    S7ItemArea m_eReqS7Object = S7AreaNone;
    std::uint32_t m_ulReqBstNr = 0;
    std::uint32_t m_ulReqByteNr = 0;
    std::uint32_t m_ulReqCountBytes = 0;
    std::vector<std::uint8_t> m_Conversion; // timers and counters as delivered
};
} // namespace tagserver
