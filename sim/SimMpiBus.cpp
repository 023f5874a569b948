/*
 * Simulates the PLC stations on an MPI line. OnTelegram parses each line telegram of the PC and
 * opens connections on connect requests. It collects numbered data fragments into one S7 request,
 * hands that request to the station's CS7Responder, and cuts the answer into numbered fragments.
 * All state sits behind m_Lock, which OnTelegram holds for the whole telegram, so the private
 * helpers and TakeFault run under it. Attach wires the bus to an adapter that sends the returned
 * telegrams in order, and Disconnect sends through that same adapter.
 */
#include "sim/SimMpiBus.h"

#include "common/MpiLineTelegrams.h"
#include "sim/SimMpiAdapter.h"

#include <algorithm>
#include <utility>

namespace sim
{
namespace
{
// A connect request carries the station's address in 02 <address> 01 00 at its end.
constexpr std::size_t kAddressFromEnd = 3;
constexpr std::uint8_t kAddressTag = 0x02;
} // namespace

// Unhooks the handler that captures this bus, so the adapter stops calling into it.
CSimMpiBus::~CSimMpiBus()
{
    std::lock_guard lock(m_Lock);
    if (m_pAdapter != nullptr)
        m_pAdapter->SetLineHandler(nullptr);
}

void CSimMpiBus::AddStation(std::uint8_t ucAddress, CSimCpu& cpu, CSimFaults& faults,
                            CSimStats* pStats)
{
    std::lock_guard lock(m_Lock);
    // A second station at the same address replaces the first. Only pointers are kept, so the CPU,
    // faults and stats must stay alive while the bus answers.
    m_Stations[ucAddress] = {&cpu, &faults, pStats};
}

void CSimMpiBus::Attach(CSimMpiAdapter& adapter)
{
    {
        std::lock_guard lock(m_Lock);
        m_pAdapter = &adapter;
    }
    // Set outside m_Lock; the handler takes m_Lock itself through OnTelegram.
    adapter.SetLineHandler(
        [this, &adapter](const std::vector<std::uint8_t>& telegram)
        {
            for (ByteVector& answer : OnTelegram(telegram))
                adapter.Send(std::move(answer));
        });
}

void CSimMpiBus::InjectFault(EMpiLineFault fault, int count)
{
    std::lock_guard lock(m_Lock);
    // Counts add up: two calls with 1 make the fault hit twice.
    m_Faults[fault] += count;
}

void CSimMpiBus::SetFragmentSize(std::size_t uBytes)
{
    std::lock_guard lock(m_Lock);
    m_uFragmentSize = uBytes;
}

int CSimMpiBus::GetConnectRequests() const
{
    std::lock_guard lock(m_Lock);
    return m_nConnectRequests;
}

std::size_t CSimMpiBus::GetOpenConnections() const
{
    std::lock_guard lock(m_Lock);
    return m_Connections.size();
}

std::vector<ByteVector> CSimMpiBus::GetReceived() const
{
    std::lock_guard lock(m_Lock);
    return m_Received;
}

bool CSimMpiBus::TakeFault(EMpiLineFault fault)
{
    // Called with m_Lock already held; each true result uses up one count.
    const auto it = m_Faults.find(fault);
    if (it == m_Faults.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

std::vector<ByteVector> CSimMpiBus::Disconnect(std::uint8_t ucAddress)
{
    std::vector<ByteVector> out;
    CSimMpiAdapter* pAdapter = nullptr;
    {
        std::lock_guard lock(m_Lock);
        pAdapter = m_pAdapter;
        // Removes every connection to the address and builds one DR for each removed connection
        // while the lock is held.
        std::erase_if(m_Connections,
                      [&](const auto& entry)
                      {
                          const auto& [ucPcSap, connection] = entry;
                          if (connection.ucStation != ucAddress)
                              return false;
                          out.push_back(tovmpiline::BuildDR(ucPcSap, connection.ucPlcSap, {}));
                          return true;
                      });
    }
    // Sent after the lock is released, through the adapter pointer copied under it.
    if (pAdapter != nullptr)
        for (const ByteVector& telegram : out)
            pAdapter->Send(telegram);
    return out;
}

std::vector<ByteVector> CSimMpiBus::OnTelegram(ByteSpan telegram)
{
    std::vector<ByteVector> out;
    std::lock_guard lock(m_Lock);
    // Recorded before parsing, so even a telegram that ParseHeader rejects shows up in
    // GetReceived.
    m_Received.emplace_back(telegram.begin(), telegram.end());
    tovmpiline::SHeader head;
    if (!tovmpiline::ParseHeader(telegram, head))
        return out;
    // Only a connect request goes to destination SAP 0. Any other telegram must match an open
    // connection on both SAPs, or it is ignored.
    if (head.ucByte1 == tovmpiline::kCrByte1 && head.ucDestinationSap == 0x00)
    {
        OnConnectRequest(telegram, out);
        return out;
    }
    const std::uint8_t ucPcSap = head.ucSourceSap;
    const auto it = m_Connections.find(ucPcSap);
    if (it == m_Connections.end() || it->second.ucPlcSap != head.ucDestinationSap)
        return out;
    SConnection& connection = it->second;
    switch (head.ucFunction)
    {
    case tovmpiline::kCT:
        out.push_back(tovmpiline::BuildCT(ucPcSap, connection.ucPlcSap, {}));
        break;
    case tovmpiline::kDMF0:
    case tovmpiline::kDMF1:
        OnData(connection, ucPcSap, telegram, out);
        break;
    case tovmpiline::kDR:
        // The PC's DR is confirmed with a DC before the connection goes.
        out.push_back(tovmpiline::BuildDC(head.ucByte1, ucPcSap, connection.ucPlcSap));
        m_Connections.erase(it);
        break;
    case tovmpiline::kDC:
        m_Connections.erase(it);
        break;
    default: // the PC's acknowledgements, and what a station does not know
        break;
    }
    return out;
}

void CSimMpiBus::OnConnectRequest(ByteSpan telegram, std::vector<ByteVector>& out)
{
    // Counted even when the request is malformed or names no station.
    ++m_nConnectRequests;
    const std::uint8_t ucPcSap = telegram[3];
    // A repeated request from the same PC SAP drops the old connection first, even if no new one
    // opens.
    m_Connections.erase(ucPcSap);
    if (telegram.size() < tovmpiline::kHeaderLength + kAddressFromEnd ||
        telegram[telegram.size() - kAddressFromEnd - 1] != kAddressTag)
        return;
    const auto station = m_Stations.find(telegram[telegram.size() - kAddressFromEnd]);
    if (station == m_Stations.end())
        return; // nobody answers at that address
    if (station->second.pStats != nullptr)
        station->second.pStats->NoteConnection();
    SConnection connection;
    connection.ucStation = station->first;
    connection.ucPlcSap = m_ucNextPlcSap;
    // PLC SAPs run from 0x14 to 0x7F and then wrap back to 0x14.
    m_ucNextPlcSap = m_ucNextPlcSap == 0x7F ? kFirstPlcSap : m_ucNextPlcSap + 1;
    // A line that does not negotiate starts at the size a CPU grants by default.
    connection.responder = std::make_unique<CS7Responder>(
        *station->second.pCpu,
        SResponderSettings{.bRequireSetup = false,
                           .uInitialPduSize = tovmpiline::kPduSizeBeforeNegotiation});
    ByteVector cc = {tovmpiline::kLineTelegram, tovmpiline::kByte1, ucPcSap, connection.ucPlcSap,
                     tovmpiline::kCC};
    cc.insert(cc.end(), std::begin(kCcTail), std::end(kCcTail));
    out.push_back(std::move(cc));
    m_Connections.emplace(ucPcSap, std::move(connection));
}

void CSimMpiBus::OnData(SConnection& connection, std::uint8_t ucPcSap, ByteSpan telegram,
                        std::vector<ByteVector>& out)
{
    const auto closeWithDR = [&]
    {
        out.push_back(tovmpiline::BuildDR(ucPcSap, connection.ucPlcSap, {}));
        m_Connections.erase(ucPcSap);
    };
    // A fragment out of sequence closes the connection with a DR instead of being acknowledged.
    if (telegram.size() <= tovmpiline::kSequenceOffset ||
        telegram[tovmpiline::kSequenceOffset] != connection.ucReceive)
    {
        closeWithDR();
        return;
    }
    const std::uint8_t ucSequence = connection.ucReceive;
    connection.ucReceive = tovmpiline::NextSequence(connection.ucReceive);
    const ByteSpan data = telegram.subspan(tovmpiline::kUserDataOffset);
    connection.message.insert(connection.message.end(), data.begin(), data.end());
    // A request that grows past kMaxMessage (8192 bytes) is refused the same way.
    if (connection.message.size() > kMaxMessage)
    {
        closeWithDR();
        return;
    }
    // DMF0 fragments are only collected and get no acknowledgement; a DMF1 fragment ends the
    // request and is acknowledged with its own sequence number.
    if (telegram[4] != tovmpiline::kDMF1)
        return;
    if (TakeFault(EMpiLineFault::eDisconnect))
    {
        closeWithDR();
        return;
    }
    if (!TakeFault(EMpiLineFault::eNoAcknowledge))
        out.push_back(tovmpiline::BuildDMC(ucPcSap, connection.ucPlcSap, ucSequence));
    // Taken out before Answer runs, which may erase the connection and its buffer with it;
    // otherwise the buffer starts empty for the next request.
    const ByteVector message = std::exchange(connection.message, {});
    Answer(connection, ucPcSap, message, out);
}

void CSimMpiBus::Answer(SConnection& connection, std::uint8_t ucPcSap, ByteSpan request,
                        std::vector<ByteVector>& out)
{
    const SStation& station = m_Stations.at(connection.ucStation);
    const ES7Service service = CS7Responder::Classify(request);
    if (station.pStats != nullptr)
        station.pStats->NoteRequest(service);
    const SFaultSet set = station.pFaults->Take(service);
    // Drop closes the connection with a DR before the responder runs the request.
    if (set.bDrop)
    {
        out.push_back(tovmpiline::BuildDR(ucPcSap, connection.ucPlcSap, {}));
        m_Connections.erase(ucPcSap);
        return;
    }
    SS7Answer answer = connection.responder->Handle(request, set);
    // With NoAnswer or a closing answer, the request has run but nothing goes out, and the
    // connection stays in the map.
    if (set.bNoAnswer || answer.bClose)
        return;
    if (set.rawAnswer)
        answer.messages = {*set.rawAnswer};
    ApplyMessageFaults(set, answer.messages);
    // The fragment size is the set size, or else the responder's PDU size, and at least 1. A
    // 500-byte message at 240 goes out as 240, 240 and 20 bytes, and only the last is marked. An
    // empty message yields no fragment.
    const std::size_t uFragment = std::max<std::size_t>(
        1, m_uFragmentSize != 0 ? m_uFragmentSize : connection.responder->PduSize());
    bool bFirst = true;
    for (ByteVector& message : answer.messages)
    {
        for (std::size_t offset = 0; offset < message.size(); offset += uFragment)
        {
            const std::size_t n = std::min(uFragment, message.size() - offset);
            const bool bLast = offset + n >= message.size();
            std::uint8_t ucSequence = connection.ucSend;
            connection.ucSend = tovmpiline::NextSequence(connection.ucSend);
            // Line faults touch only the first fragment of the whole answer. A lost fragment still
            // uses up its sequence number. A bad one is sent 7 higher while ucSend advances
            // normally.
            const bool bLose = bFirst && TakeFault(EMpiLineFault::eLostFragment);
            if (bFirst && TakeFault(EMpiLineFault::eBadSequence))
                ucSequence = static_cast<std::uint8_t>(ucSequence + 7);
            bFirst = false;
            if (!bLose)
                out.push_back(tovmpiline::BuildDM(ucPcSap, connection.ucPlcSap, bLast, ucSequence,
                                                  ByteSpan(message).subspan(offset, n)));
        }
    }
}
} // namespace sim
