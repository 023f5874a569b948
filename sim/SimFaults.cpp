/*
 * Builds fault rules and hands each exchange the faults that hit it. A rule starts from one static
 * factory, which fills its kind and values through Make, and is narrowed by On, Times and After;
 * each of these returns an altered copy, so the calls chain. CSimFaults keeps the rules in
 * insertion order behind one mutex. Take walks them for one service, counts down skips and uses,
 * and merges each hit into an SFaultSet through Apply. ApplyMessageFaults then edits the answer
 * bytes that a front end built from that set.
 */
#include "sim/SimFaults.h"

namespace sim
{
namespace
{
// Service stays Any and uTimes stays 0 from the struct's defaults, so a rule fresh from Make hits
// every non-connect request until cleared.
SFault Make(EFaultKind kind, std::uint32_t value = 0, std::uint32_t value2 = 0)
{
    SFault fault;
    fault.eKind = kind;
    fault.uValue = value;
    fault.uValue2 = value2;
    return fault;
}

// Take never lets these kinds hit through Any, even when a rule is moved back to Any with On, so
// they reach only an exchange that names Connect.
bool IsConnectFault(EFaultKind kind)
{
    return kind == EFaultKind::RawCc || kind == EFaultKind::CcTpduSize;
}
} // namespace

SFault SFault::On(ES7Service service) const
{
    SFault copy = *this;
    copy.eService = service;
    return copy;
}

SFault SFault::Times(std::uint32_t times) const
{
    SFault copy = *this;
    copy.uTimes = times;
    return copy;
}

SFault SFault::After(std::uint32_t exchanges) const
{
    SFault copy = *this;
    copy.uSkip = exchanges;
    return copy;
}

SFault SFault::Delay(std::uint32_t ms)
{
    return Make(EFaultKind::Delay, ms);
}
SFault SFault::NoAnswer()
{
    return Make(EFaultKind::NoAnswer);
}
SFault SFault::Drop()
{
    return Make(EFaultKind::Drop);
}
SFault SFault::WrongPduRef()
{
    return Make(EFaultKind::WrongPduRef);
}
SFault SFault::Truncate(std::uint32_t length)
{
    return Make(EFaultKind::Truncate, length);
}
SFault SFault::CorruptByte(std::uint32_t offset, std::uint8_t value)
{
    return Make(EFaultKind::CorruptByte, offset, value);
}
SFault SFault::RawCc(ByteVector bytes)
{
    // Bound to Connect because Take gives connect-confirm kinds only to a rule that names that
    // service.
    SFault fault = Make(EFaultKind::RawCc).On(ES7Service::Connect);
    fault.bytes = std::move(bytes);
    return fault;
}
SFault SFault::CcTpduSize(std::uint32_t code)
{
    return Make(EFaultKind::CcTpduSize, code).On(ES7Service::Connect);
}
SFault SFault::EmptyDt(std::uint32_t count)
{
    return Make(EFaultKind::EmptyDt, count);
}
SFault SFault::ErrorWord(std::uint16_t word, bool asAckData)
{
    // The flag travels as 1 or 0 in uValue2; Apply reads any non-zero value as true.
    return Make(EFaultKind::ErrorWord, word, asAckData ? 1 : 0);
}
SFault SFault::ItemReturnCode(std::uint32_t item, std::uint8_t returnCode)
{
    return Make(EFaultKind::ItemReturnCode, item, returnCode);
}
SFault SFault::ItemCap(std::uint32_t maxItems, std::uint16_t errorWord)
{
    return Make(EFaultKind::ItemCap, maxItems, errorWord);
}
SFault SFault::PduSize(std::uint16_t size)
{
    // Bound to Setup, the exchange whose answer carries the PDU size.
    return Make(EFaultKind::PduSize, size).On(ES7Service::Setup);
}
SFault SFault::DtFragment(std::uint32_t dataBytes)
{
    return Make(EFaultKind::DtFragment, dataBytes);
}
SFault SFault::TcpChunk(std::uint32_t bytes)
{
    return Make(EFaultKind::TcpChunk, bytes);
}
SFault SFault::CutAndDrop(std::uint32_t bytes)
{
    return Make(EFaultKind::CutAndDrop, bytes);
}
SFault SFault::RawAnswer(ByteVector bytes)
{
    SFault fault = Make(EFaultKind::RawAnswer);
    fault.bytes = std::move(bytes);
    return fault;
}
SFault SFault::LeadMessage(ByteVector bytes)
{
    SFault fault = Make(EFaultKind::LeadMessage);
    fault.bytes = std::move(bytes);
    return fault;
}
SFault SFault::UserDataChunk(std::uint32_t bytes)
{
    return Make(EFaultKind::UserDataChunk, bytes);
}

SFault SFault::ErrorByte(std::uint8_t error)
{
    return Make(EFaultKind::ErrorByte, error);
}
SFault SFault::HeaderOnly()
{
    return Make(EFaultKind::HeaderOnly);
}
// uValue holds the byte count of the first write, and uValue2 holds the pause in ms before the
// rest.
SFault SFault::Split(std::uint32_t bytes, std::uint32_t pauseMs)
{
    return Make(EFaultKind::Split, bytes, pauseMs);
}
SFault SFault::Hold()
{
    return Make(EFaultKind::Hold);
}
SFault SFault::Latched(std::shared_ptr<const CSimLatch> latch)
{
    SFault fault = Make(EFaultKind::Latched);
    fault.latch = std::move(latch);
    return fault;
}

void CSimFaults::Add(const SFault& fault)
{
    std::lock_guard lock(m_Lock);
    m_Faults.push_back(fault);
}

void CSimFaults::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Faults.clear();
}

std::size_t CSimFaults::Count() const
{
    std::lock_guard lock(m_Lock);
    return m_Faults.size();
}

SFaultSet CSimFaults::Take(ES7Service service)
{
    SFaultSet set;
    std::lock_guard lock(m_Lock);
    // Example: SFault::Delay(50).On(service).After(2).Times(1) lets the first two exchanges of
    // that service pass (uSkip 2, 1, then 0), applies on the third and is erased there. Exchanges
    // of other services leave its skip alone.
    for (auto it = m_Faults.begin(); it != m_Faults.end();)
    {
        // "Any" means any S7 request; the connect confirm is hit only by name.
        const bool hits = it->eService == service ||
                          (it->eService == ES7Service::Any && service != ES7Service::Connect &&
                           !IsConnectFault(it->eKind));
        if (!hits || it->uSkip > 0)
        {
            if (hits)
                --it->uSkip;
            ++it;
            continue;
        }
        Apply(*it, set);
        // uTimes 1 is the last use, so the rule goes. uTimes 0 never counts down and stays until
        // Clear. erase returns the next iterator, so the loop skips ++it.
        if (it->uTimes == 1)
        {
            it = m_Faults.erase(it);
            continue;
        }
        if (it->uTimes > 1)
            --it->uTimes;
        ++it;
    }
    return set;
}

void CSimFaults::Apply(const SFault& fault, SFaultSet& set)
{
    // Rules merge in the order they were added. Delay and EmptyDt add up: two Delay(100) rules
    // give 200 ms. CorruptByte and LeadMessage collect. Every other kind overwrites, so the later
    // rule of that kind wins.
    switch (fault.eKind)
    {
    case EFaultKind::Delay:
        set.uDelayMs += fault.uValue;
        break;
    case EFaultKind::NoAnswer:
        set.bNoAnswer = true;
        break;
    case EFaultKind::Drop:
        set.bDrop = true;
        break;
    case EFaultKind::WrongPduRef:
        set.bWrongPduRef = true;
        break;
    case EFaultKind::Truncate:
        set.truncate = fault.uValue;
        break;
    case EFaultKind::CorruptByte:
        set.corrupt.emplace_back(fault.uValue, static_cast<std::uint8_t>(fault.uValue2));
        break;
    case EFaultKind::RawCc:
        set.rawCc = fault.bytes;
        break;
    case EFaultKind::CcTpduSize:
        set.ccTpduSize = fault.uValue;
        break;
    case EFaultKind::EmptyDt:
        set.uEmptyDt += fault.uValue;
        break;
    case EFaultKind::ErrorWord:
        set.errorWord = static_cast<std::uint16_t>(fault.uValue);
        set.bErrorAsAckData = fault.uValue2 != 0;
        break;
    case EFaultKind::ItemReturnCode:
        // Keyed by item index, so two codes for one item leave the later one.
        set.itemReturnCodes[fault.uValue] = static_cast<std::uint8_t>(fault.uValue2);
        break;
    case EFaultKind::ItemCap:
        set.itemCap = fault.uValue;
        set.uItemCapError = static_cast<std::uint16_t>(fault.uValue2);
        break;
    case EFaultKind::PduSize:
        set.pduSize = static_cast<std::uint16_t>(fault.uValue);
        break;
    case EFaultKind::DtFragment:
        set.uDtFragment = fault.uValue;
        break;
    case EFaultKind::TcpChunk:
        set.uTcpChunk = fault.uValue;
        break;
    case EFaultKind::CutAndDrop:
        set.cutAndDrop = fault.uValue;
        break;
    case EFaultKind::RawAnswer:
        set.rawAnswer = fault.bytes;
        break;
    case EFaultKind::LeadMessage:
        set.leadMessages.push_back(fault.bytes);
        break;
    case EFaultKind::UserDataChunk:
        set.uUserDataChunk = fault.uValue;
        break;
    case EFaultKind::ErrorByte:
        set.errorByte = static_cast<std::uint8_t>(fault.uValue);
        break;
    case EFaultKind::HeaderOnly:
        set.bHeaderOnly = true;
        break;
    case EFaultKind::Split:
        set.split = std::pair<std::size_t, std::uint32_t>(fault.uValue, fault.uValue2);
        break;
    case EFaultKind::Hold:
        set.bHold = true;
        break;
    case EFaultKind::Latched:
        set.latch = fault.latch;
        break;
    }
}
void ApplyMessageFaults(const SFaultSet& faults, std::vector<ByteVector>& messages)
{
    for (ByteVector& message : messages)
    {
        // The 16-bit value at offset 4 goes up by one, and 0xFFFF wraps to 0; messages shorter
        // than 6 bytes keep theirs.
        if (faults.bWrongPduRef && message.size() >= 6)
            SetU16(message, 4, static_cast<std::uint16_t>(GetU16(message, 4) + 1));
        // Offsets past a message's end are skipped per message, so one rule can hit long answers
        // and miss shorter ones.
        for (const auto& [offset, value] : faults.corrupt)
            if (offset < message.size())
                message[offset] = value;
        // Runs after the corruption, so a byte set beyond the cut is lost. A length at or above
        // the size changes nothing: truncate 10 cuts a 20-byte message to 10 bytes and leaves an
        // 8-byte one whole.
        if (faults.truncate && *faults.truncate < message.size())
            message.resize(*faults.truncate);
    }
}
} // namespace sim
