/*
 * Answers S7 requests as a simulated CPU and keeps the state that lasts across requests. Handle
 * parses and classifies each request, applies the setup, PDU-size and injected-fault gates, and
 * then Dispatch passes the request to a handler that reads or changes m_Cpu. Setup negotiates
 * m_uPduSize, which bounds read answers, upload parts and user-data chunks. Long SZL and
 * block-list answers are queued and handed out one per follow-up request, with m_uSequence
 * numbering them. Uploads are kept by id from StartUpload through Upload to EndUpload. A download
 * is driven by jobs the responder sends, and DownloadReply consumes the client's acknowledgements
 * to them.
 */
#include "sim/S7Responder.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace sim
{
namespace
{
constexpr std::size_t kUserDataOverhead = 26;   // header 10, parameter 12, data head 4
constexpr std::size_t kReadAnswerOverhead = 14; // header 12, parameter 2
constexpr std::size_t kUploadOverhead = 18;     // header 12, parameter 2, data head 4

ByteVector Header(std::uint8_t type, std::uint16_t ref, std::size_t paramLength,
                  std::size_t dataLength)
{
    // The ten header bytes are protocol id, type, two zero bytes, reference, parameter length and
    // data length.
    ByteVector out = {kProtocolId, type, 0x00, 0x00};
    PutU16(out, ref);
    PutU16(out, static_cast<std::uint16_t>(paramLength));
    PutU16(out, static_cast<std::uint16_t>(dataLength));
    return out;
}

ByteVector AckData(std::uint16_t ref, std::uint16_t errorWord, ByteSpan param, ByteSpan data)
{
    ByteVector out = Header(kMsgAckData, ref, param.size(), data.size());
    // The error word makes this the longer acknowledgement header that ParseS7Message reads at
    // offset 10.
    PutU16(out, errorWord);
    out.insert(out.end(), param.begin(), param.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

ByteVector Refusal(std::uint16_t ref, std::uint16_t errorWord)
{
    // A bare acknowledgement: header and error word, with no parameter or data.
    ByteVector out = Header(kMsgAck, ref, 0, 0);
    PutU16(out, errorWord);
    return out;
}

ByteVector Job(std::uint16_t ref, ByteSpan param)
{
    // Jobs the responder sends to the client carry only a parameter.
    ByteVector out = Header(kMsgJob, ref, param.size(), 0);
    out.insert(out.end(), param.begin(), param.end());
    return out;
}

// A user-data answer; a refused one, or one of a service without data,
// carries no data item (return code 0x0A, no length).
ByteVector UserDataAnswer(std::uint16_t ref, std::uint8_t group, std::uint8_t subfunction,
                          std::uint8_t sequence, bool last, std::uint16_t errorWord,
                          std::optional<ByteSpan> payload)
{
    ByteVector data;
    // The refused form is a 4-byte data head with no payload.
    if (errorWord != kErrNone || !payload)
        data = {0x0A, 0x00, 0x00, 0x00};
    else
    {
        data = {0xFF, 0x09};
        // The payload length follows the two leading bytes, so a payload of L bytes gives data of
        // L+4 bytes. With the 12-byte parameter and 10-byte header, that makes the 26 bytes of
        // kUserDataOverhead.
        PutU16(data, static_cast<std::uint16_t>(payload->size()));
        data.insert(data.end(), payload->begin(), payload->end());
    }
    ByteVector out = Header(kMsgUserData, ref, 12, data.size());
    // The sequence goes in twice. The last byte is 0x00 on the final answer and 0x01 when more
    // will follow.
    const std::uint8_t param[] = {0x00,        0x01,
                                  0x12,        0x08,
                                  0x12,        static_cast<std::uint8_t>(kUserDataResponse | group),
                                  subfunction, sequence,
                                  sequence,    static_cast<std::uint8_t>(last ? 0x00 : 0x01)};
    out.insert(out.end(), std::begin(param), std::end(param));
    PutU16(out, errorWord);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::optional<EArea> AreaFromByte(std::uint8_t area)
{
    switch (area)
    {
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x1C:
    case 0x1D:
        // The accepted area bytes are cast straight to EArea, so the enum values equal the wire
        // bytes.
        return static_cast<EArea>(area);
    default:
        return std::nullopt;
    }
}

// Bytes per element; 0 marks a transport type this CPU cannot read or write.
std::size_t ElementSize(std::uint8_t transportType)
{
    switch (transportType)
    {
    case kTypeByte:
    case kTypeChar:
        return 1;
    case kTypeWord:
    case kTypeInt:
    case kTypeCounter:
    case kTypeTimer:
        return 2;
    case kTypeDWord:
    case kTypeDInt:
    case kTypeReal:
        return 4;
    default:
        return 0;
    }
}

// The resolved memory target of one item, shared by ReadItem and WriteItem.
struct SItemTarget
{
    EArea eArea = EArea::Flags;
    bool bBit = false;
    std::uint32_t uStart = 0; // byte, or timer or counter number
    std::uint8_t uBit = 0;
    std::size_t uBytes = 0;
};

// Where an ANY-pointer item points and how many bytes it covers; an item
// return code when the CPU cannot serve it.
std::uint8_t ResolveItem(const SVarItem& item, SItemTarget& out)
{
    if (!item.bAny)
        return kItemTypeNotSupported;
    const std::optional<EArea> area = AreaFromByte(item.uArea);
    if (!area)
        return kItemNoSuchObject;
    out.eArea = *area;
    if (item.uTransportType == kTypeBool)
    {
        // A bit item must address exactly one bit and must not point at a timer or counter area.
        if (item.uCount != 1 || IsElementArea(*area))
            return kItemTypeNotSupported;
        out.bBit = true;
        // The bit address splits into a byte and a bit: 83 gives byte 10, bit 3.
        out.uStart = item.uAddress >> 3;
        out.uBit = static_cast<std::uint8_t>(item.uAddress & 7);
        out.uBytes = 1;
        return kItemOk;
    }
    const std::size_t size = ElementSize(item.uTransportType);
    if (size == 0)
        return kItemTypeNotSupported;
    // Timers and counters are addressed by number, with their own transport type only.
    const bool elementType =
        item.uTransportType == kTypeTimer || item.uTransportType == kTypeCounter;
    // Timer and counter types must go with an element area and other types with byte areas. An
    // element type must also equal the area byte itself.
    if (elementType != IsElementArea(*area) ||
        (elementType && item.uTransportType != static_cast<std::uint8_t>(*area)))
        return kItemTypeInconsistent;
    // Elements are numbered from the low 16 address bits without shifting; byte areas turn the bit
    // address into a byte address.
    out.uStart = elementType ? item.uAddress & 0xFFFF : item.uAddress >> 3;
    // For example, three word elements cover 6 bytes.
    out.uBytes = item.uCount * size;
    return kItemOk;
}

// The block name of a block service: "_0", letter, five digits, one more character.
ByteVector BlockName(SBlockId id, char last)
{
    std::string digits = std::to_string(id.uNumber);
    // Zero-padded to five digits: number 42 becomes "00042". The name is then "_0", the letter,
    // "00042" and the last character, with length byte 9 in front.
    digits.insert(0, 5 - std::min<std::size_t>(5, digits.size()), '0');
    const std::string name = std::string("_0") + id.cLetter + digits + last;
    ByteVector out = {static_cast<std::uint8_t>(name.size())};
    for (char c : name)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

bool EqualsText(ByteSpan bytes, std::string_view text)
{
    // An exact match: a prefix or a longer name does not count.
    return bytes.size() == text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}
} // namespace

// Until a setup request arrives, the PDU size is the configured initial value.
CS7Responder::CS7Responder(CSimCpu& cpu, SResponderSettings settings)
    : m_Cpu(cpu), m_Settings(settings), m_uPduSize(settings.uInitialPduSize)
{
}

ES7Service CS7Responder::Classify(ByteSpan request)
{
    SS7Message message;
    // Lets callers name a request's service, for example to match fault rules, without answering
    // it; unparseable input counts as Other.
    return ParseS7Message(request, message) == EMessageCheck::Ok ? ClassifyRequest(message)
                                                                 : ES7Service::Other;
}

SS7Answer CS7Responder::Handle(ByteSpan request, const SFaultSet& faults)
{
    SS7Answer answer;
    SS7Message message;
    const EMessageCheck check = ParseS7Message(request, message);
    // Without a readable header there is nothing to answer, so the connection is closed instead.
    if (check == EMessageCheck::TooShort || check == EMessageCheck::NotS7)
    {
        answer.bClose = true;
        return answer;
    }
    if (check == EMessageCheck::LengthMismatch)
    {
        // The header is readable: refuse the frame as a CPU does.
        answer.messages.push_back(Refusal(message.uPduRef, kErrWrongFrame));
        return answer;
    }
    const ES7Service service = ClassifyRequest(message);
    // The chunk cap is taken from each request's faults, but it only takes effect when chunks are
    // built, not for follow-ups of chunks already queued.
    m_uChunkCap = faults.uUserDataChunk;
    // Injected lead messages go out ahead of the real answer.
    answer.messages = faults.leadMessages;
    std::vector<ByteVector> messages;
    // Download replies bypass the setup, PDU-size and forced-error gates, because they answer jobs
    // this responder sent.
    if (service == ES7Service::DownloadReply)
        messages = DownloadReply(message);
    else if (m_Settings.bRequireSetup && !m_bSetupDone && service != ES7Service::Setup)
        messages = Refuse(message, kErrWrongFrame, false);
    else if (m_bSetupDone && request.size() > m_uPduSize)
        messages = Refuse(message, kErrWrongFrame, false);
    else if (faults.errorWord)
        messages = Refuse(message, *faults.errorWord, faults.bErrorAsAckData);
    else
        messages = Dispatch(service, message, faults);
    answer.messages.insert(answer.messages.end(), messages.begin(), messages.end());
    return answer;
}

std::vector<ByteVector> CS7Responder::Refuse(const SS7Message& request, std::uint16_t errorWord,
                                             bool asAckData) const
{
    // User-data requests get a refusal shaped as a user-data answer, provided their head parses.
    if (request.uType == kMsgUserData)
    {
        SUserDataHead head;
        if (ParseUserDataHead(request.param, head))
            return {UserDataAnswer(request.uPduRef, head.Group(), head.uSubfunction, 0, true,
                                   errorWord, {})};
    }
    if (asAckData && !request.param.empty())
        return {AckData(request.uPduRef, errorWord, request.param.first(1), {})};
    return {Refusal(request.uPduRef, errorWord)};
}

std::vector<ByteVector> CS7Responder::Dispatch(ES7Service service, const SS7Message& request,
                                               const SFaultSet& faults)
{
    switch (service)
    {
    case ES7Service::Setup:
        return {Setup(request, faults)};
    case ES7Service::ReadVar:
        return {ReadVar(request, faults)};
    case ES7Service::WriteVar:
        return {WriteVar(request, faults)};
    case ES7Service::Start:
        // Start and Stop answer with the function byte and whatever error word the CPU returns.
        return {CpuJob(request.uPduRef, kFuncPiService, m_Cpu.Start())};
    case ES7Service::Stop:
        return {CpuJob(request.uPduRef, kFuncPlcStop, m_Cpu.Stop())};
    case ES7Service::PiService:
        return {PiService(request)};
    case ES7Service::MemoryReset:
    case ES7Service::ReadSzl:
    case ES7Service::ReadClock:
    case ES7Service::SetClock:
    case ES7Service::BlockOverview:
    case ES7Service::BlockList:
        return {UserData(service, request)};
    case ES7Service::StartUpload:
        return {StartUpload(request)};
    case ES7Service::Upload:
        return {Upload(request)};
    case ES7Service::EndUpload:
        return {EndUpload(request)};
    case ES7Service::RequestDownload:
        // A download can answer with two messages: the acknowledgement and the first job.
        return RequestDownload(request);
    default:
        // Services with no handler, including Other, are refused as not implemented.
        return Refuse(request, kErrNotImplemented, false);
    }
}

ByteVector CS7Responder::CpuJob(std::uint16_t ref, std::uint8_t function, std::uint16_t errorWord)
{
    const std::uint8_t param[] = {function};
    return AckData(ref, errorWord, param, {});
}

ByteVector CS7Responder::Setup(const SS7Message& request, const SFaultSet& faults)
{
    const ByteSpan p = request.param;
    // The setup parameter has 8 bytes: function, one byte, calling AMQ at 2, called AMQ at 4 and
    // PDU size at 6.
    if (p.size() != 8)
        return Refusal(request.uPduRef, kErrWrongFrame);
    const std::uint16_t requested = GetU16(p, 6);
    if (requested < kMinPduSize)
        return Refusal(request.uPduRef, kErrWrongFrame);
    const std::uint16_t maxAmq = m_Cpu.Config().uMaxAmq;
    // The negotiated size is the smaller of the two: a request for 960 against a maximum of 480
    // gives 480. A repeated setup negotiates again.
    m_uPduSize = std::min(requested, m_Cpu.Config().uMaxPduSize);
    m_bSetupDone = true;
    ByteVector param = {kFuncSetup, 0x00};
    // An AMQ of 0 becomes 1, and values above the CPU maximum are lowered to it.
    PutU16(param, std::clamp<std::uint16_t>(GetU16(p, 2), 1, maxAmq));
    PutU16(param, std::clamp<std::uint16_t>(GetU16(p, 4), 1, maxAmq));
    // A fault can announce a different PDU size, but m_uPduSize keeps the negotiated value.
    PutU16(param, faults.pduSize.value_or(m_uPduSize));
    return AckData(request.uPduRef, kErrNone, param, {});
}

ByteVector CS7Responder::ReadVar(const SS7Message& request, const SFaultSet& faults)
{
    std::vector<SVarItem> items;
    if (!ParseVarItems(request.param, items))
        return Refusal(request.uPduRef, kErrWrongFrame);
    // The injected item cap refuses the whole job before anything is read.
    if (faults.itemCap && items.size() > *faults.itemCap)
        return Refusal(request.uPduRef, faults.uItemCapError);
    const SCpuConfig& config = m_Cpu.Config();
    if (config.uReadItemsPerJob != 0 && items.size() > config.uReadItemsPerJob)
        items.resize(config.uReadItemsPerJob);
    ByteVector data;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        ByteVector bytes;
        std::uint8_t transportSize = kDataNull;
        std::uint8_t rc = ReadItem(items[i], bytes, transportSize);
        const auto forced = faults.itemReturnCodes.find(i);
        // A forced code replaces the read result of that item index only when the forced code is
        // not kItemOk.
        if (forced != faults.itemReturnCodes.end() && forced->second != kItemOk)
            rc = forced->second;
        if (rc != kItemOk)
        {
            bytes.clear();
            transportSize = kDataNull;
        }
        data.push_back(rc);
        data.push_back(transportSize);
        const bool inBytes = transportSize == kDataOctets || transportSize == kDataReal;
        // The length is in bits except for octet and real data. Three bytes of kDataByte are
        // announced as 24, while a refused item uses the configured length.
        const std::size_t length = rc != kItemOk               ? config.uRefusedItemLength
                                   : transportSize == kDataBit ? 1
                                   : inBytes                   ? bytes.size()
                                                               : bytes.size() * 8;
        PutU16(data, static_cast<std::uint16_t>(length));
        data.insert(data.end(), bytes.begin(), bytes.end());
        // Odd-length items get a fill byte, except the last one.
        if (i + 1 < items.size() && bytes.size() % 2 != 0)
            data.push_back(0x00);
        // The answer is checked after each item. Once 14 bytes plus the data pass the PDU size,
        // for example 14 + 230 > 240, the whole job is refused.
        if (kReadAnswerOverhead + data.size() > m_uPduSize)
            return Refusal(request.uPduRef, kErrWrongFrame);
    }
    const std::uint8_t param[] = {kFuncReadVar, static_cast<std::uint8_t>(items.size())};
    return AckData(request.uPduRef, kErrNone, param, data);
}

std::uint8_t CS7Responder::ReadItem(const SVarItem& item, ByteVector& data,
                                    std::uint8_t& transportSize)
{
    SItemTarget target;
    const std::uint8_t rc = ResolveItem(item, target);
    if (rc != kItemOk)
        return rc;
    if (target.bBit)
    {
        transportSize = kDataBit;
        data = {0};
        // A bit is returned as one byte, filled in by the CPU.
        return m_Cpu.ReadBit(target.eArea, item.uDbNumber, target.uStart, target.uBit, data[0]);
    }
    const bool elements = IsElementArea(target.eArea);
    // Element areas and char items are answered as octets and everything else as bytes, which
    // changes how ReadVar states the length.
    transportSize = elements || item.uTransportType == kTypeChar ? kDataOctets : kDataByte;
    // Element areas are read by element count, byte areas by byte count.
    return m_Cpu.Read(target.eArea, item.uDbNumber, target.uStart,
                      static_cast<std::uint32_t>(elements ? item.uCount : target.uBytes), data);
}

ByteVector CS7Responder::WriteVar(const SS7Message& request, const SFaultSet& faults)
{
    std::vector<SVarItem> items;
    std::vector<SDataItem> data;
    // ParseWriteData expects one data item per request item, so data[i] below is always valid.
    if (!ParseVarItems(request.param, items) || !ParseWriteData(request.data, items.size(), data))
        return Refusal(request.uPduRef, kErrWrongFrame);
    if (faults.itemCap && items.size() > *faults.itemCap)
        return Refusal(request.uPduRef, faults.uItemCapError);
    ByteVector codes;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto forced = faults.itemReturnCodes.find(i);
        if (forced != faults.itemReturnCodes.end() && forced->second != kItemOk)
            codes.push_back(forced->second); // refused: memory stays as it is
        else
            codes.push_back(WriteItem(items[i], data[i]));
    }
    const std::uint8_t param[] = {kFuncWriteVar, static_cast<std::uint8_t>(items.size())};
    return AckData(request.uPduRef, kErrNone, param, codes);
}

std::uint8_t CS7Responder::WriteItem(const SVarItem& item, const SDataItem& data)
{
    SItemTarget target;
    const std::uint8_t rc = ResolveItem(item, target);
    if (rc != kItemOk)
        return rc;
    // The data must match the resolved size exactly: a write of two words needs 4 data bytes, and
    // a bit item needs bit data.
    if (target.bBit != (data.uTransportSize == kDataBit) || data.bytes.size() != target.uBytes)
        return kItemTypeInconsistent;
    if (target.bBit)
        return m_Cpu.WriteBit(target.eArea, item.uDbNumber, target.uStart, target.uBit,
                              (data.bytes[0] & 1) != 0);
    return m_Cpu.Write(target.eArea, item.uDbNumber, target.uStart, data.bytes);
}

ByteVector CS7Responder::PiService(const SS7Message& request)
{
    // 28, six bytes, FD, parameter block length, the block, name length, name.
    const ByteSpan p = request.param;
    if (p.size() < 11)
        return Refusal(request.uPduRef, kErrWrongFrame);
    const std::size_t blockLength = GetU16(p, 8);
    // The name length byte must describe exactly the rest of the parameter. With a block length of
    // 0, the length byte sits at 10 and the name starts at 11.
    if (10 + blockLength + 1 > p.size() || 10 + blockLength + 1 + p[10 + blockLength] != p.size())
        return Refusal(request.uPduRef, kErrWrongFrame);
    const ByteSpan block = p.subspan(10, blockLength);
    const ByteSpan name = p.subspan(10 + blockLength + 1);
    // Unknown names still get an ack-data answer, carrying the not-implemented error word.
    std::uint16_t errorWord = kErrNotImplemented;
    if (EqualsText(name, "_INSE"))
        errorWord = PiBlocks(block, true);
    else if (EqualsText(name, "_DELE"))
        errorWord = PiBlocks(block, false);
    else if (EqualsText(name, "_GARB"))
        errorWord = m_Cpu.Compress();
    else if (EqualsText(name, "_MODU"))
        errorWord = m_Cpu.CopyRamToRom();
    const std::uint8_t param[] = {kFuncPiService};
    return AckData(request.uPduRef, errorWord, param, {});
}

std::uint16_t CS7Responder::PiBlocks(ByteSpan block, bool insert)
{
    // A count, a zero byte, then per block "0", letter, five digits, file-system character.
    if (block.size() < 2 || block[0] == 0 || block.size() != 2 + std::size_t{block[0]} * 8)
        return kErrCannotPerform;
    for (std::size_t i = 0; i < block[0]; ++i)
    {
        const ByteSpan entry = block.subspan(2 + i * 8, 8);
        std::uint32_t number = 0;
        // The last byte of each entry is not checked; the number must fit 16 bits.
        if (entry[0] != '0' || !ParseDigits(entry.subspan(2, 5), number) || number > 0xFFFF)
            return kErrCannotPerform;
        const SBlockId id{static_cast<char>(entry[1]), static_cast<std::uint16_t>(number)};
        const std::uint16_t errorWord = insert ? m_Cpu.InsertBlock(id) : m_Cpu.DeleteBlock(id);
        // The first CPU error ends the loop. Blocks handled before it stay inserted or deleted.
        if (errorWord != kErrNone)
            return errorWord;
    }
    return kErrNone;
}

std::size_t CS7Responder::UserDataCapacity() const
{
    const std::size_t capacity = m_uPduSize - kUserDataOverhead;
    // An injected chunk cap can only shrink the capacity, never grow it.
    return m_uChunkCap ? std::min<std::size_t>(capacity, m_uChunkCap) : capacity;
}

std::deque<ByteVector> CS7Responder::Chunks(ByteVector bytes, std::size_t recordLength,
                                            std::size_t firstExtra) const
{
    // Whole records per answer where a record fits, else plain byte pieces.
    std::deque<ByteVector> chunks;
    std::size_t offset = 0;
    // The do-while always yields at least one chunk, so an empty result still produces one final,
    // empty answer.
    do
    {
        const std::size_t capacity = UserDataCapacity();
        const std::size_t extra = chunks.empty() ? firstExtra : 0;
        std::size_t take = capacity;
        // The first chunk also carries firstExtra head bytes. With a capacity of 214, records of
        // 20 and 8 extra bytes, it takes 8 + 200 = 208 bytes.
        if (recordLength > 0 && recordLength + extra <= capacity)
            take = extra + (capacity - extra) / recordLength * recordLength;
        take = std::min(take, bytes.size() - offset);
        chunks.emplace_back(bytes.begin() + offset, bytes.begin() + offset + take);
        offset += take;
    } while (offset < bytes.size());
    return chunks;
}

ByteVector CS7Responder::NextChunk(const SS7Message& request, std::deque<ByteVector>& pending)
{
    SUserDataHead head;
    // The parse result is ignored; a failed parse leaves group and subfunction at zero.
    ParseUserDataHead(request.param, head);
    if (pending.empty())
        return UserDataAnswer(request.uPduRef, head.Group(), head.uSubfunction, 0, true,
                              kErrCannotPerform, {});
    const ByteVector chunk = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    // m_uSequence is shared by the SZL and block-list queues. It skips 0 when it wraps, because
    // the last answer always carries 0.
    if (!last && ++m_uSequence == 0)
        m_uSequence = 1;
    return UserDataAnswer(request.uPduRef, head.Group(), head.uSubfunction, last ? 0 : m_uSequence,
                          last, kErrNone, ByteSpan(chunk));
}

ByteVector CS7Responder::UserData(ES7Service service, const SS7Message& request)
{
    SUserDataHead head;
    ParseUserDataHead(request.param, head);
    const ByteSpan d = request.data;
    const auto answer = [&](std::uint16_t errorWord, std::optional<ByteSpan> payload)
    {
        return UserDataAnswer(request.uPduRef, head.Group(), head.uSubfunction, 0, true, errorWord,
                              payload);
    };
    switch (service)
    {
    case ES7Service::ReadSzl:
        // Both first requests and follow-ups of SZL reads and block lists go to their own
        // handlers.
        return ReadSzl(request, head.bFollowUp);
    case ES7Service::BlockList:
        return BlockList(request, head.bFollowUp);
    case ES7Service::MemoryReset:
    {
        const std::uint16_t errorWord = m_Cpu.MemoryReset();
        return answer(errorWord, {});
    }
    case ES7Service::ReadClock:
    {
        const auto clock = m_Cpu.ReadClock();
        return answer(kErrNone, ByteSpan(clock));
    }
    case ES7Service::SetClock:
        // Clock data must be 14 bytes: a 4-byte head whose length field is 10, then the ten clock
        // bytes passed to the CPU.
        if (d.size() != 14 || d[0] != 0xFF || GetU16(d, 2) != 10)
            return answer(kErrCannotPerform, {});
        return answer(m_Cpu.SetClock(d.subspan(4)), {});
    case ES7Service::BlockOverview:
    {
        ByteVector payload;
        const auto counts = m_Cpu.BlockCounts();
        for (std::size_t i = 0; i < counts.size(); ++i)
        {
            // Each block type adds 4 bytes: '0', its letter and its 16-bit count.
            payload.push_back('0');
            payload.push_back(static_cast<std::uint8_t>(kOverviewLetters[i]));
            PutU16(payload, counts[i]);
        }
        return answer(kErrNone, ByteSpan(payload));
    }
    default:
        return answer(kErrNotImplemented, {});
    }
}

ByteVector CS7Responder::ReadSzl(const SS7Message& request, bool followUp)
{
    if (followUp)
        return NextChunk(request, m_PendingSzl);
    // A new SZL request drops any chunks still pending from an earlier one.
    m_PendingSzl.clear();
    const ByteSpan d = request.data;
    SSzl list;
    std::uint16_t errorWord = kErrCannotPerform;
    ByteVector whole;
    // The request data must be 8 bytes: a head announcing 4 bytes, then the SZL id and index.
    if (d.size() == 8 && d[0] == 0xFF && GetU16(d, 2) == 4)
    {
        const std::uint16_t id = GetU16(d, 4), index = GetU16(d, 6);
        errorWord = m_Cpu.ReadSzl(id, index, list);
        PutU16(whole, id);
        PutU16(whole, index);
        PutU16(whole, list.uRecordLength);
        PutU16(whole, list.RecordCount());
        // The 8-byte head of id, index, record length and record count is why Chunks gets 8 extra
        // bytes for the first piece.
        whole.insert(whole.end(), list.records.begin(), list.records.end());
    }
    if (errorWord != kErrNone)
        return UserDataAnswer(request.uPduRef, kGroupSzl, kSubReadSzl, 0, true, errorWord, {});
    m_PendingSzl = Chunks(std::move(whole), list.uRecordLength, 8);
    return NextChunk(request, m_PendingSzl);
}

ByteVector CS7Responder::BlockList(const SS7Message& request, bool followUp)
{
    if (followUp)
        return NextChunk(request, m_PendingList);
    m_PendingList.clear();
    const ByteSpan d = request.data;
    // The data must be 6 bytes: a head announcing 2, then '0' and a letter that maps to a block
    // type.
    if (d.size() != 6 || d[0] != 0xFF || GetU16(d, 2) != 2 || d[4] != '0' ||
        BlockTypeByteFromLetter(static_cast<char>(d[5])) == 0)
        return UserDataAnswer(request.uPduRef, kGroupBlocks, kSubBlockList, 0, true,
                              kErrCannotPerform, {});
    const char letter = static_cast<char>(d[5]);
    ByteVector entries;
    for (std::uint16_t number : m_Cpu.ListBlocks(letter))
    {
        PutU16(entries, number);
        entries.push_back(0x22);                              // flags
        entries.push_back(letter == kLetterDB ? 0x05 : 0x01); // language
    }
    // Entries are 4 bytes each, so chunks split only between whole entries.
    m_PendingList = Chunks(std::move(entries), 4, 0);
    return NextChunk(request, m_PendingList);
}

ByteVector CS7Responder::StartUpload(const SS7Message& request)
{
    const ByteSpan p = request.param;
    const std::uint8_t refused[] = {kFuncStartUpload};
    SBlockName name;
    if (p.size() != 18 || p[8] != 9 || !ParseBlockName(p.subspan(9, 9), name) ||
        m_Uploads.size() >= kMaxOpenUploads)
        return AckData(request.uPduRef, kErrCannotPerform, refused, {});
    SUpload upload;
    if (!m_Cpu.UploadBlock({name.cLetter, name.uNumber}, upload.record))
        return AckData(request.uPduRef, kErrBlockNotFound, refused, {});
    // Ids skip 0 and any id still in use, so wrap-around never reuses an open upload.
    do
        ++m_uUploadId;
    while (m_uUploadId == 0 || m_Uploads.contains(m_uUploadId));
    const std::string length = std::to_string(upload.record.size());
    ByteVector param = {kFuncStartUpload, 0x00, 0x01, 0x00, 0x00, 0x00};
    PutU16(param, m_uUploadId);
    param.push_back(7);
    // The record length goes out as seven zero-padded decimal digits: 1234 becomes "0001234".
    param.insert(param.end(), 7 - std::min<std::size_t>(7, length.size()), '0');
    param.insert(param.end(), length.begin(), length.end());
    m_Uploads[m_uUploadId] = std::move(upload);
    return AckData(request.uPduRef, kErrNone, param, {});
}

ByteVector CS7Responder::Upload(const SS7Message& request)
{
    const ByteSpan p = request.param;
    const std::uint8_t refused[] = {kFuncUpload};
    const auto it = p.size() == 8 ? m_Uploads.find(GetU16(p, 6)) : m_Uploads.end();
    if (it == m_Uploads.end())
        return AckData(request.uPduRef, kErrCannotPerform, refused, {});
    SUpload& upload = it->second;
    // Each part is limited by the PDU size less 18 bytes of overhead. A 500-byte record with a PDU
    // of 240 goes out as 222, 222 and 56 bytes.
    const std::size_t part =
        std::min(upload.record.size() - upload.uSent, std::size_t{m_uPduSize} - kUploadOverhead);
    ByteVector data;
    PutU16(data, static_cast<std::uint16_t>(part));
    data.push_back(0x00);
    data.push_back(0xFB);
    const auto from = upload.record.begin() + static_cast<std::ptrdiff_t>(upload.uSent);
    data.insert(data.end(), from, from + static_cast<std::ptrdiff_t>(part));
    upload.uSent += part;
    const std::uint8_t param[] = {kFuncUpload,
                                  static_cast<std::uint8_t>(upload.uSent < upload.record.size())};
    return AckData(request.uPduRef, kErrNone, param, data);
}

ByteVector CS7Responder::EndUpload(const SS7Message& request)
{
    const ByteSpan p = request.param;
    // An upload id counts as known only if erasing it removed an entry.
    const bool known = p.size() == 8 && m_Uploads.erase(GetU16(p, 6)) == 1;
    const std::uint8_t param[] = {kFuncEndUpload};
    return AckData(request.uPduRef, known ? kErrNone : kErrCannotPerform, param, {});
}

std::vector<ByteVector> CS7Responder::RequestDownload(const SS7Message& request)
{
    // 1A 00 01 00 00 00 00 00, block name, 0D '1', 6 digits whole length, 6 digits code length.
    const ByteSpan p = request.param;
    const std::uint8_t param[] = {kFuncRequestDownload};
    SBlockName name;
    std::uint32_t length = 0, codeLength = 0;
    // Only one download at a time; the parameter must be 32 bytes with a 9-byte block name at 9.
    if (m_Download || p.size() != 32 || p[8] != 9 || !ParseBlockName(p.subspan(9, 9), name) ||
        p[18] != 0x0D || p[19] != '1' || !ParseDigits(p.subspan(20, 6), length) ||
        !ParseDigits(p.subspan(26, 6), codeLength))
        return {AckData(request.uPduRef, kErrCannotPerform, param, {})};
    const SBlockId id{name.cLetter, name.uNumber};
    // System block letters, sizes outside the header-to-maximum range, and code longer than the
    // body are refused.
    if (BlockTypeByteFromLetter(id.cLetter) == 0 || id.cLetter == kLetterSFC ||
        id.cLetter == kLetterSFB || length < kBlockHeaderSize || length > kMaxBlockLength ||
        codeLength > length - kBlockHeaderSize)
        return {AckData(request.uPduRef, kErrBlockRefused, param, {})};
    m_Download = SDownload{id, length, {}, false};
    ByteVector job = {kFuncDownloadBlock, 0, 0, 0, 0, 0, 0, 0};
    const ByteVector blockName = BlockName(id, 'P');
    job.insert(job.end(), blockName.begin(), blockName.end());
    // The acknowledgement comes first. The responder then sends its own job, with its own
    // reference counter, asking the client for the first part.
    return {AckData(request.uPduRef, kErrNone, param, {}), Job(++m_uCpuRef, job)};
}

std::vector<ByteVector> CS7Responder::DownloadReply(const SS7Message& request)
{
    if (!m_Download || request.param.empty())
        return {};
    SDownload& download = *m_Download;
    const std::uint8_t function = request.param[0];
    // Anything other than a successful ack-data answer to a download-block job, or any answer
    // after the end was sent, clears the download and gets no reply.
    if (download.bEnded || function != kFuncDownloadBlock || request.uType != kMsgAckData ||
        request.uErrorWord != kErrNone)
    {
        // The acknowledgement of the download-ended job, or the client gave up.
        m_Download.reset();
        return {};
    }
    const ByteSpan d = request.data;
    std::uint16_t errorWord = kErrNone;
    // A missing second parameter byte or a zero there marks the client's last part.
    bool last = request.param.size() < 2 || request.param[1] == 0x00;
    // The part's 16-bit length plus its 4-byte head must equal the data, and the parts together
    // must not pass the announced length.
    if (d.size() < 4 || GetU16(d, 0) + 4u != d.size() ||
        download.received.size() + d.size() - 4 > download.uLength)
    {
        errorWord = kErrBlockRefused;
        last = true;
    }
    else
        download.received.insert(download.received.end(), d.begin() + 4, d.end());
    const ByteVector blockName = BlockName(download.id, 'P');
    if (!last)
    {
        ByteVector job = {kFuncDownloadBlock, 0, 0, 0, 0, 0, 0, 0};
        job.insert(job.end(), blockName.begin(), blockName.end());
        // Each non-final part is followed by another job asking for the next one.
        return {Job(++m_uCpuRef, job)};
    }
    if (errorWord == kErrNone)
        errorWord = download.received.size() == download.uLength
                        ? m_Cpu.DownloadBlock(download.id, download.received)
                        : kErrBlockRefused;
    // The client's acknowledgement of this ended job then takes the clear-state path at the top.
    download.bEnded = true;
    ByteVector job = {kFuncDownloadEnded, 0};
    PutU16(job, errorWord);
    job.insert(job.end(), {0, 0, 0, 0});
    job.insert(job.end(), blockName.begin(), blockName.end());
    return {Job(++m_uCpuRef, job)};
}
} // namespace sim
