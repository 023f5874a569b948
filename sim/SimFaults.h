#pragma once
// Fault injection, scripted per test: each rule names a fault, the service
// it hits (any S7 request by default) and how often (0: until cleared). The
// front ends ask for the faults of every exchange and apply what they get.
// Safe to script from a test thread while connections run.

#include "platform/WakeEvent.h"
#include "sim/S7Request.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sim
{
// A latch that a test releases from its own thread: an answer held at it
// goes out once it is released, so that a test acts while a request waits
// for its answer without guessing how long that takes. Released once, for
// good.
class CSimLatch
{
public:
    void Release() const { m_Event.Set(); }
    // Readable once released, for a front end's poll.
    int Descriptor() const { return m_Event.Fd(); }

private:
    // Never cleared: released for good.
    mutable platform::CWakeEvent m_Event;
};

enum class EFaultKind
{
    Delay,          // answer after uValue ms
    NoAnswer,       // run the request, send nothing
    Drop,           // close the connection instead of running the request
    WrongPduRef,    // answer with another PDU reference
    Truncate,       // cut each answer to uValue bytes
    CorruptByte,    // answer byte uValue becomes uValue2
    RawCc,          // send bytes as the connect confirm
    CcTpduSize,     // connect confirm with TPDU size code uValue, or none (kNoTpduSize)
    EmptyDt,        // uValue empty DT TPDUs before the answer
    ErrorWord,      // error class/code uValue (uValue2 != 0: as acknowledgement with data)
    ItemReturnCode, // item uValue answers return code uValue2
    ItemCap,        // requests with more than uValue items are refused with uValue2
    PduSize,        // setup communication answers PDU size uValue
    DtFragment,     // answers in DT TPDUs of at most uValue data bytes
    TcpChunk,       // answers written to TCP in pieces of uValue bytes
    CutAndDrop,     // write only the first uValue bytes of the framed answer, then close
    RawAnswer,      // run the request, send bytes (whole TPKT packets) as its answer
    LeadMessage,    // send bytes as one more message before the answer
    UserDataChunk,  // user-data answers carry at most uValue payload bytes, the rest follows
    ErrorByte,      // fetch/write: refuse with error number uValue (a fetch answer is its header)
    HeaderOnly,     // fetch/write: a fetch answer without error and without its data
    Split,          // write the first uValue bytes of the answer, the rest uValue2 ms later
    Hold,           // keep the answer back and send it in one piece with the next answer
    Latched,        // keep the answer back until the test releases latch (TCP front ends)
};

struct SFault
{
    static constexpr std::uint32_t kNoTpduSize = 0xFFFFFFFF;

    EFaultKind eKind = EFaultKind::Delay;
    ES7Service eService = ES7Service::Any;
    std::uint32_t uTimes = 0; // 0: every time until cleared
    std::uint32_t uSkip = 0;  // exchanges of the service let pass before the rule hits
    std::uint32_t uValue = 0;
    std::uint32_t uValue2 = 0;
    ByteVector bytes;
    std::shared_ptr<const CSimLatch> latch;

    SFault On(ES7Service service) const;
    SFault Times(std::uint32_t times) const;
    SFault After(std::uint32_t exchanges) const;

    static SFault Delay(std::uint32_t ms);
    static SFault NoAnswer();
    static SFault Drop();
    static SFault WrongPduRef();
    static SFault Truncate(std::uint32_t length);
    static SFault CorruptByte(std::uint32_t offset, std::uint8_t value);
    static SFault RawCc(ByteVector bytes);
    static SFault CcTpduSize(std::uint32_t code);
    static SFault EmptyDt(std::uint32_t count);
    static SFault ErrorWord(std::uint16_t word, bool asAckData = false);
    static SFault ItemReturnCode(std::uint32_t item, std::uint8_t returnCode);
    static SFault ItemCap(std::uint32_t maxItems, std::uint16_t errorWord = kErrWrongFrame);
    static SFault PduSize(std::uint16_t size);
    static SFault DtFragment(std::uint32_t dataBytes);
    static SFault TcpChunk(std::uint32_t bytes);
    static SFault CutAndDrop(std::uint32_t bytes);
    static SFault RawAnswer(ByteVector bytes);
    static SFault LeadMessage(ByteVector bytes);
    static SFault UserDataChunk(std::uint32_t bytes);
    static SFault ErrorByte(std::uint8_t error);
    static SFault HeaderOnly();
    static SFault Split(std::uint32_t bytes, std::uint32_t pauseMs);
    static SFault Hold();
    static SFault Latched(std::shared_ptr<const CSimLatch> latch);
};

// The faults that apply to one exchange.
struct SFaultSet
{
    std::uint32_t uDelayMs = 0;
    bool bNoAnswer = false;
    bool bDrop = false;
    bool bWrongPduRef = false;
    std::optional<std::size_t> truncate;
    std::vector<std::pair<std::size_t, std::uint8_t>> corrupt;
    std::optional<ByteVector> rawCc;
    std::optional<std::uint32_t> ccTpduSize;
    std::uint32_t uEmptyDt = 0;
    std::optional<std::uint16_t> errorWord;
    bool bErrorAsAckData = false;
    std::map<std::size_t, std::uint8_t> itemReturnCodes;
    std::optional<std::size_t> itemCap;
    std::uint16_t uItemCapError = kErrWrongFrame;
    std::optional<std::uint16_t> pduSize;
    std::uint32_t uDtFragment = 0;
    std::uint32_t uTcpChunk = 0;
    std::optional<std::size_t> cutAndDrop;
    std::optional<ByteVector> rawAnswer;
    std::vector<ByteVector> leadMessages;
    std::uint32_t uUserDataChunk = 0;
    std::optional<std::uint8_t> errorByte;
    bool bHeaderOnly = false;
    std::optional<std::pair<std::size_t, std::uint32_t>> split; // bytes, pause ms
    bool bHold = false;
    std::shared_ptr<const CSimLatch> latch;
};

// The faults that change the answer messages themselves, in every front
// end alike: another PDU reference, corrupted bytes, cut messages.
void ApplyMessageFaults(const SFaultSet& faults, std::vector<ByteVector>& messages);

class CSimFaults
{
public:
    void Add(const SFault& fault);
    void Clear();
    std::size_t Count() const;
    // The faults for one exchange of the service; counted rules are used up.
    SFaultSet Take(ES7Service service);

private:
    static void Apply(const SFault& fault, SFaultSet& set);

    mutable std::mutex m_Lock;
    std::vector<SFault> m_Faults;
};
} // namespace sim
