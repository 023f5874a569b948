#pragma once
// One fetch/write connection of the simulated CPU as a pure state machine.
// A PLC serves fetches and writes on two ports of their own: a connection
// of the fetch port answers fetches only, one of the write port writes only;
// the other op code, or a header that is no request, closes the connection.

#include "sim/FetchWriteFrames.h"
#include "sim/SimCpu.h"
#include "sim/SimFaults.h"
#include "sim/SimSession.h"
#include "sim/SimStats.h"

#include <optional>
#include <vector>

namespace sim
{
enum class EFwPort
{
    Fetch,
    Write,
};

struct SFetchWriteSessionSettings
{
    // S5 style: data blocks are addressed by word number, not by byte number.
    bool bWordAddressedBlocks = false;
};

class CFetchWriteSession : public ISimSession
{
public:
    CFetchWriteSession(CSimCpu& cpu, CSimFaults& faults, EFwPort port,
                       SFetchWriteSessionSettings settings = {}, CSimStats* stats = nullptr);

    std::vector<SSendAction> Feed(ByteSpan bytes) override;
    bool IsClosed() const { return m_bClosed; }

private:
    void OnRequest(const SFwRequest& request, ByteSpan data, std::vector<SSendAction>& actions);
    // The error number of the request; a fetch fills data.
    std::uint8_t Perform(const SFwRequest& request, ByteSpan writeData, ByteVector& fetched);
    void Close(std::vector<SSendAction>& actions);

    CSimCpu& m_Cpu;
    CSimFaults& m_Faults;
    const EFwPort m_ePort;
    const SFetchWriteSessionSettings m_Settings;
    CSimStats* m_pStats;
    CFwRequestReader m_Reader;
    ByteVector m_Held; // an answer kept back for the next one
    bool m_bClosed = false;
};
} // namespace sim
