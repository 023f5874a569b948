/*
 * Splits raw S7 messages into their parts and reads the fields the responder needs from them.
 * ParseS7Message checks the header and cuts the parameter and data spans, which all point into the
 * caller's bytes. ClassifyRequest then names the service, using ParseUserDataHead for user-data
 * messages. The remaining parsers decode the parameter or data of one service. Each parser
 * bounds-checks every offset before reading and reports malformed input as false or an error code.
 */
#include "sim/S7Request.h"

#include <algorithm>

namespace sim
{
namespace
{
constexpr std::size_t kVarItemSize = 12; // 0x12, length 0x0A, then the ANY pointer
// Five digits at offsets 3 to 7 of a block name, after "_0" and the letter.
constexpr std::size_t kMaxBlockNumberDigits = 5;
} // namespace

EMessageCheck ParseS7Message(ByteSpan bytes, SS7Message& out)
{
    // The job header is the shortest accepted header; acknowledgement types are checked against
    // their longer header below.
    if (bytes.size() < kJobHeaderSize)
        return EMessageCheck::TooShort;
    if (bytes[0] != kProtocolId)
        return EMessageCheck::NotS7;
    // Set before the type is validated, so out.uType is filled even when NotS7 is returned.
    out.uType = bytes[1];
    std::size_t header = kJobHeaderSize;
    switch (out.uType)
    {
    case kMsgJob:
    case kMsgUserData:
        break;
    case kMsgAck:
    case kMsgAckData:
        // Acknowledgements carry an error word at offset 10, after the parameter and data lengths,
        // so their header is longer.
        header = kAckHeaderSize;
        if (bytes.size() < header)
            return EMessageCheck::TooShort;
        out.uErrorWord = GetU16(bytes, 10);
        break;
    default:
        return EMessageCheck::NotS7;
    }
    // Read before the length check, so a caller that gets LengthMismatch can still answer with the
    // client's reference.
    out.uPduRef = GetU16(bytes, 4);
    const std::size_t paramLength = GetU16(bytes, 6), dataLength = GetU16(bytes, 8);
    // The message must be exactly header, parameter and data with nothing left over. With a job
    // header of 10 bytes, a parameter of 14 and data of 0, the message must be 24 bytes long.
    if (header + paramLength + dataLength != bytes.size())
        return EMessageCheck::LengthMismatch;
    out.param = bytes.subspan(header, paramLength);
    out.data = bytes.subspan(header + paramLength, dataLength);
    return EMessageCheck::Ok;
}

bool ParseUserDataHead(ByteSpan param, SUserDataHead& out)
{
    // Eight bytes is the shortest head: the 00 01 12 prefix, the length byte and a 4-byte body.
    if (param.size() < 8 || param[0] != 0x00 || param[1] != 0x01 || param[2] != 0x12)
        return false;
    const std::size_t length = param[3];
    // A length byte of 4 means a 8-byte parameter and 8 means 12 bytes; nothing may follow the
    // head.
    if ((length != 4 && length != 8) || param.size() != 4 + length)
        return false;
    out.uMethod = param[4];
    out.uTypeGroup = param[5];
    out.uSubfunction = param[6];
    out.uSequence = param[7];
    // Only the longer head marks a follow-up, and the SZL and block-list services use it to hand
    // out their next pending chunk.
    out.bFollowUp = length == 8;
    return true;
}

ES7Service ClassifyRequest(const SS7Message& message)
{
    // Any acknowledgement from the client is treated as part of a download, whatever its parameter
    // holds.
    if (message.uType == kMsgAck || message.uType == kMsgAckData)
        return ES7Service::DownloadReply;
    if (message.uType == kMsgUserData)
    {
        SUserDataHead head;
        if (!ParseUserDataHead(message.param, head))
            return ES7Service::Other;
        // Only the low nibble of the type-group byte selects the group, so requests and responses
        // of one group classify alike.
        switch (head.Group())
        {
        case kGroupProgrammer:
            return head.uSubfunction == kSubMemoryReset ? ES7Service::MemoryReset
                                                        : ES7Service::Other;
        case kGroupBlocks:
            if (head.uSubfunction == kSubBlockOverview)
                return ES7Service::BlockOverview;
            return head.uSubfunction == kSubBlockList ? ES7Service::BlockList : ES7Service::Other;
        case kGroupSzl:
            return head.uSubfunction == kSubReadSzl ? ES7Service::ReadSzl : ES7Service::Other;
        case kGroupTime:
            if (head.uSubfunction == kSubReadClock)
                return ES7Service::ReadClock;
            return head.uSubfunction == kSubSetClock ? ES7Service::SetClock : ES7Service::Other;
        default:
            return ES7Service::Other;
        }
    }
    // An empty parameter has no function byte to switch on.
    if (message.param.empty())
        return ES7Service::Other;
    switch (message.param[0])
    {
    case kFuncSetup:
        return ES7Service::Setup;
    case kFuncReadVar:
        return ES7Service::ReadVar;
    case kFuncWriteVar:
        return ES7Service::WriteVar;
    case kFuncPlcStop:
        return ES7Service::Stop;
    case kFuncPiService:
    {
        // The start is the PI service "P_PROGRAM"; every other name is another service.
        constexpr std::string_view kProgram = "P_PROGRAM";
        const ByteSpan p = message.param;
        if (p.size() >= 10)
        {
            // The PI parameter block length sits at offset 8; the name length byte follows the
            // block.
            const std::size_t block = GetU16(p, 8);
            const std::size_t nameAt = 10 + block + 1;
            // Start needs the length byte to read 9 and exactly those nine bytes to end the
            // parameter. With a block length of 2, the length byte is at 12, the name fills 13 to
            // 21, and the parameter must be 22 bytes long.
            if (nameAt <= p.size() && p[nameAt - 1] == kProgram.size() &&
                p.size() - nameAt == kProgram.size() &&
                std::equal(kProgram.begin(), kProgram.end(), p.begin() + nameAt))
                return ES7Service::Start;
        }
        return ES7Service::PiService;
    }
    case kFuncRequestDownload:
        return ES7Service::RequestDownload;
    case kFuncStartUpload:
        return ES7Service::StartUpload;
    case kFuncUpload:
        return ES7Service::Upload;
    case kFuncEndUpload:
        return ES7Service::EndUpload;
    default:
        return ES7Service::Other;
    }
}

bool ParseVarItems(ByteSpan param, std::vector<SVarItem>& out)
{
    out.clear();
    if (param.size() < 2)
        return false;
    // The item count comes from the second byte; the first is the function.
    const std::size_t count = param[1];
    std::size_t offset = 2;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Each item opens with the 0x12 spec byte and its own length byte.
        if (offset + 2 > param.size() || param[offset] != 0x12)
            return false;
        const std::size_t length = param[offset + 1];
        if (offset + 2 + length > param.size())
            return false;
        SVarItem item;
        // Only the 10-byte ANY form is decoded; other item forms are kept with bAny false, so the
        // count still matches the data items of a write.
        if (length == kVarItemSize - 2 && param[offset + 2] == kSyntaxAny)
        {
            item.bAny = true;
            item.uTransportType = param[offset + 3];
            item.uCount = GetU16(param, offset + 4);
            item.uDbNumber = GetU16(param, offset + 6);
            item.uArea = param[offset + 8];
            // The 24-bit address is a bit address for byte areas: 0x000053 is bit 83, byte 10 bit
            // 3.
            item.uAddress = GetU24(param, offset + 9);
        }
        out.push_back(item);
        offset += 2 + length;
    }
    // No items, or bytes left after the last item, also make the parameter malformed.
    return count > 0 && offset == param.size();
}

bool ParseWriteData(ByteSpan data, std::size_t count, std::vector<SDataItem>& out)
{
    out.clear();
    std::size_t offset = 0;
    bool bOdd = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (offset + 4 > data.size())
            return false;
        SDataItem item;
        item.uTransportSize = data[offset + 1];
        const std::size_t length = GetU16(data, offset + 2);
        const bool inBits = item.uTransportSize == kDataBit || item.uTransportSize == kDataByte ||
                            item.uTransportSize == kDataInt;
        // These transport sizes state their length in bits, rounded up to whole bytes: 24 gives 3
        // bytes and a single bit gives 1.
        const std::size_t bytes = inBits ? (length + 7) / 8 : length;
        if (offset + 4 + bytes > data.size())
            return false;
        item.bytes = data.subspan(offset + 4, bytes);
        out.push_back(item);
        offset += 4 + bytes;
        // An item with an odd byte count is followed by a fill byte when another item comes after
        // it.
        bOdd = bytes % 2 != 0;
        if (i + 1 < count && bOdd)
            ++offset; // fill byte between items
    }
    // Clients that pad every odd item send a fill byte after the last one too.
    if (bOdd && offset + 1 == data.size())
        ++offset;
    // Every byte of the data part must be used up.
    return offset == data.size();
}

bool ParseDigits(ByteSpan text, std::uint32_t& value)
{
    value = 0;
    // At most nine digits, so 999999999 still fits in 32 bits without overflow.
    if (text.empty() || text.size() > 9)
        return false;
    for (std::uint8_t c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool ParseBlockName(ByteSpan text, SBlockName& out)
{
    std::uint32_t number = 0;
    // The ninth byte is not checked. Numbers such as "99999" are refused because they do not fit
    // 16 bits.
    if (text.size() != 9 || text[0] != '_' || text[1] != '0' ||
        !ParseDigits(text.subspan(3, kMaxBlockNumberDigits), number) || number > 0xFFFF)
        return false;
    out.cLetter = static_cast<char>(text[2]);
    out.uNumber = static_cast<std::uint16_t>(number);
    return true;
}
} // namespace sim
