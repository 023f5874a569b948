#pragma once
// One simulated PLC for tests and the demo: a CPU model with its fault
// script and statistics behind the ISO-on-TCP front end and, when asked
// for, the fetch/write front end on the same address.
//
//   sim::CSimPlc plc({.iso = {.sAddress = "127.0.0.7", .uPort = 0}});
//   ASSERT_EQ(plc.Start(), 0);
//   plc.Faults().Add(sim::SFault::Delay(300).On(sim::ES7Service::ReadVar).Times(1));
//   ... connect a client to 127.0.0.7:plc.Port() ...
//   EXPECT_EQ(plc.Cpu().Peek(sim::EArea::DataBlock, 1, 0, 2), (sim::ByteVector{0x12, 0x34}));

#include "sim/FetchWriteServer.h"
#include "sim/IsoTcpServer.h"
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"
#include "sim/SimStats.h"

#include <memory>
#include <optional>
#include <string>

namespace sim
{
struct SSimPlcSettings
{
    std::string sName = "PLC";
    SCpuConfig cpu;
    SIsoServerSettings iso;
    std::optional<SFetchWriteSettings> fetchWrite;
};

class CSimPlc
{
public:
    explicit CSimPlc(SSimPlcSettings settings = {});

    // 0 when every front end listens, else the errno of the failure; the
    // endpoint that failed ("address:port") goes to pFailed.
    int Start(std::string* pFailed = nullptr);
    void Stop();

    const std::string& Name() const { return m_sName; }
    const std::string& Address() const { return m_sAddress; }
    std::uint16_t Port() const { return m_Iso.Port(); }
    CSimCpu& Cpu() { return m_Cpu; }
    CSimFaults& Faults() { return m_Faults; }
    CSimStats& Stats() { return m_Stats; }
    CIsoTcpServer& Iso() { return m_Iso; }
    // Null unless the settings asked for fetch/write.
    CFetchWriteServer* FetchWrite() { return m_pFetchWrite.get(); }

private:
    const std::string m_sName;
    const std::string m_sAddress;
    CSimCpu m_Cpu;
    CSimFaults m_Faults;
    CSimStats m_Stats;
    // Last: the front ends stop before the objects they serve go.
    CIsoTcpServer m_Iso;
    std::unique_ptr<CFetchWriteServer> m_pFetchWrite;
};
} // namespace sim
