#pragma once
// One simulated PLC for tests and the demo: a CPU model with its fault
// script and statistics behind the ISO-on-TCP front end.
//
//   sim::CSimPlc plc({.iso = {.sAddress = "127.0.0.7", .uPort = 0}});
//   ASSERT_EQ(plc.Start(), 0);
//   plc.Faults().Add(sim::SFault::Delay(300).On(sim::ES7Service::ReadVar).Times(1));
//   ... connect a client to 127.0.0.7:plc.Port() ...
//   EXPECT_EQ(plc.Cpu().Peek(sim::EArea::DataBlock, 1, 0, 2), (sim::ByteVector{0x12, 0x34}));

#include "sim/IsoTcpServer.h"
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"
#include "sim/SimStats.h"

#include <string>

namespace sim
{
struct SSimPlcSettings
{
    std::string sName = "PLC";
    SCpuConfig cpu;
    SIsoServerSettings iso;
};

class CSimPlc
{
public:
    explicit CSimPlc(SSimPlcSettings settings = {});

    // 0 when the front end listens, else the errno of the failure.
    int Start() { return m_Iso.Start(); }
    void Stop() { m_Iso.Stop(); }

    const std::string& Name() const { return m_sName; }
    const std::string& Address() const { return m_sAddress; }
    std::uint16_t Port() const { return m_Iso.Port(); }
    CSimCpu& Cpu() { return m_Cpu; }
    CSimFaults& Faults() { return m_Faults; }
    CSimStats& Stats() { return m_Stats; }
    CIsoTcpServer& Iso() { return m_Iso; }

private:
    const std::string m_sName;
    const std::string m_sAddress;
    CSimCpu m_Cpu;
    CSimFaults m_Faults;
    CSimStats m_Stats;
    CIsoTcpServer m_Iso; // last: stops before the objects it serves go
};
} // namespace sim
