#pragma once
// The PLC side of MPI lines behind the simulated serial adapter: stations on
// the bus, each with the S7 CPU model that also serves the ISO-on-TCP front
// end. A connect request to a station's address opens a connection (CC, CT),
// user data comes in acknowledged fragments and goes to the CPU's responder,
// whose answers go back in fragments of their own. Faults of a real bus can
// be injected: a DR from the PLC, wrong sequence numbers, lost fragments,
// missing acknowledgements; the S7 faults of the station's script apply.
//
//   sim::CSimCpu cpu;  sim::CSimFaults faults;
//   sim::CSimMpiBus bus;
//   bus.AddStation(2, cpu, faults);   // or (2, cpu, faults, &stats)
//   bus.Attach(simAdapter);   // the CSimMpiAdapter on the pseudo terminal

#include "sim/S7Responder.h"
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"
#include "sim/SimStats.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CSimMpiAdapter;

namespace sim
{
enum class EMpiLineFault
{
    eDisconnect,    // the PC's next message is answered with a DR, nothing else
    eBadSequence,   // the next answer's first fragment has a wrong sequence number
    eLostFragment,  // the next answer's first fragment never goes out
    eNoAcknowledge, // the PC's next message is not acknowledged
};

class CSimMpiBus
{
public:
    // What a station adds behind 00 0C <PC SAP> <PLC SAP> D0 in its CC.
    static constexpr std::uint8_t kCcTail[] = {0x04, 0x00, 0x80, 0x00, 0x02,
                                               0x00, 0x02, 0x01, 0x00};
    static constexpr std::uint8_t kFirstPlcSap = 0x14;
    static constexpr std::size_t kMaxMessage = 8192;

    CSimMpiBus() = default;
    ~CSimMpiBus();
    CSimMpiBus(const CSimMpiBus&) = delete;
    CSimMpiBus& operator=(const CSimMpiBus&) = delete;

    // The station's connections and requests are noted in stats when given.
    void AddStation(std::uint8_t ucAddress, CSimCpu& cpu, CSimFaults& faults,
                    CSimStats* pStats = nullptr);
    // The answers to one line telegram of the PC, in the order they go out.
    std::vector<ByteVector> OnTelegram(ByteSpan telegram);
    // The station closes every connection it has (DR); the telegrams go out
    // through the attached adapter and are returned as well.
    std::vector<ByteVector> Disconnect(std::uint8_t ucAddress);
    // The adapter passes the PC's line telegrams here and sends the answers.
    void Attach(CSimMpiAdapter& adapter);

    void InjectFault(EMpiLineFault fault, int count = 1);
    // Answers go out in fragments of this many bytes (0: the PDU size).
    void SetFragmentSize(std::size_t uBytes);

    int GetConnectRequests() const;
    std::size_t GetOpenConnections() const;
    // Every line telegram of the PC, in order.
    std::vector<ByteVector> GetReceived() const;

private:
    struct SConnection
    {
        std::uint8_t ucStation = 0;
        std::uint8_t ucPlcSap = 0;
        std::uint8_t ucReceive = 0;
        std::uint8_t ucSend = 0;
        ByteVector message;
        std::unique_ptr<CS7Responder> responder;
    };
    struct SStation
    {
        CSimCpu* pCpu;
        CSimFaults* pFaults;
        CSimStats* pStats;
    };

    void OnConnectRequest(ByteSpan telegram, std::vector<ByteVector>& out);
    void OnData(SConnection& connection, std::uint8_t ucPcSap, ByteSpan telegram,
                std::vector<ByteVector>& out);
    // Runs the request on the station's CPU; the connection may be gone afterwards.
    void Answer(SConnection& connection, std::uint8_t ucPcSap, ByteSpan request,
                std::vector<ByteVector>& out);
    bool TakeFault(EMpiLineFault fault);

    mutable std::mutex m_Lock; // everything below
    CSimMpiAdapter* m_pAdapter = nullptr;
    std::map<std::uint8_t, SStation> m_Stations;
    std::map<std::uint8_t, SConnection> m_Connections; // by the PC's SAP
    std::map<EMpiLineFault, int> m_Faults;
    std::size_t m_uFragmentSize = 0;
    std::uint8_t m_ucNextPlcSap = kFirstPlcSap;
    int m_nConnectRequests = 0;
    std::vector<ByteVector> m_Received;
};
} // namespace sim
