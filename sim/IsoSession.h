#pragma once
// One ISO-on-TCP connection of the simulated CPU as a pure state machine.
// The socket loop only carries bytes; tests feed this class directly.

#include "sim/IsoFrames.h"
#include "sim/S7Responder.h"
#include "sim/SimFaults.h"
#include "sim/SimSession.h"
#include "sim/SimStats.h"

#include <cstdint>
#include <vector>

namespace sim
{
struct SIsoSessionSettings
{
    std::uint8_t uMaxTpduSizeCode = 10; // 1024 bytes
    std::size_t uMaxMessage = 8192;     // reassembled DT message
    bool bCheckSlot = true;             // refuse a called TSAP of another rack or slot
};

class CIsoSession : public ISimSession
{
public:
    CIsoSession(CSimCpu& cpu, CSimFaults& faults, SIsoSessionSettings settings = {},
                CSimStats* stats = nullptr);

    std::vector<SSendAction> Feed(ByteSpan bytes) override;
    bool IsClosed() const { return m_bClosed; }
    bool IsConnected() const { return m_bConnected; }
    std::size_t TpduSize() const { return m_uTpduSize; }

private:
    void OnPacket(ByteSpan packet, std::vector<SSendAction>& actions);
    void OnConnectRequest(const STpdu& tpdu, std::vector<SSendAction>& actions);
    void OnMessage(std::vector<SSendAction>& actions);
    void Close(std::vector<SSendAction>& actions, ByteVector lastBytes = {});
    void AddFrames(const std::vector<ByteVector>& messages, const SFaultSet& faults,
                   std::vector<SSendAction>& actions);

    CSimCpu& m_Cpu;
    CSimFaults& m_Faults;
    const SIsoSessionSettings m_Settings;
    CSimStats* m_pStats;
    CS7Responder m_Responder;
    CTpktReader m_Reader;
    ByteVector m_Message; // DT user data collected until the last fragment
    bool m_bConnected = false;
    bool m_bClosed = false;
    std::size_t m_uTpduSize = 128;
    static constexpr std::uint16_t kOwnRef = 0x4431;
};
} // namespace sim
