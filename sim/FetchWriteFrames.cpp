/*
 * Encodes and decodes fetch/write headers and cuts a byte stream into requests.
 * ParseFwRequestHeader accepts a header only if every fixed byte matches. FwDataBytes turns the
 * length into bytes, doubling it for word areas. CFwRequestReader buffers the bytes that Feed
 * appends, and Next takes off one request at a time once its header and any write data are
 * complete.
 */
#include "sim/FetchWriteFrames.h"

namespace sim
{
namespace
{
constexpr std::uint8_t kIdOpCode = 1;
constexpr std::uint8_t kOpBlockLength = 3;
constexpr std::uint8_t kIdOrgBlock = 3;
constexpr std::uint8_t kOrgBlockLength = 8;
constexpr std::uint8_t kAnswerOrgBlock = 0x0F;
constexpr std::uint8_t kAnswerOrgLength = 3;
constexpr std::uint8_t kEmptyBlock = 0xFF;
constexpr std::uint8_t kRequestEmptyLength = 2;
constexpr std::uint8_t kAnswerEmptyLength = 7;
} // namespace

bool ParseFwRequestHeader(ByteSpan header, SFwRequest& out)
{
    if (header.size() != kFwHeaderSize || header[0] != 'S' || header[1] != '5' ||
        header[2] != kFwHeaderSize || header[3] != kIdOpCode || header[4] != kOpBlockLength ||
        (header[5] != kFwOpWrite && header[5] != kFwOpFetch) || header[6] != kIdOrgBlock ||
        header[7] != kOrgBlockLength || header[14] != kEmptyBlock ||
        header[15] != kRequestEmptyLength)
        return false;
    out.uOpCode = header[5];
    out.uOrgId = header[8];
    out.uDbNumber = header[9];
    // The start and the length sit at offsets 10 and 12. Bytes 14 and 15 close the header as an
    // empty block.
    out.uStart = GetU16(header, 10);
    out.uLength = GetU16(header, 12);
    return true;
}

ByteVector BuildFwRequestHeader(const SFwRequest& request)
{
    // Ten fixed bytes, then two 16-bit fields, then the two-byte empty block, for 16 bytes in all.
    ByteVector header = {'S',
                         '5',
                         kFwHeaderSize,
                         kIdOpCode,
                         kOpBlockLength,
                         request.uOpCode,
                         kIdOrgBlock,
                         kOrgBlockLength,
                         request.uOrgId,
                         request.uDbNumber};
    PutU16(header, request.uStart);
    PutU16(header, request.uLength);
    header.push_back(kEmptyBlock);
    header.push_back(kRequestEmptyLength);
    return header;
}

bool IsFwWordArea(std::uint8_t orgId)
{
    return orgId == kFwOrgDataBlock || orgId == kFwOrgExtendedDataBlock || orgId == kFwOrgTimers ||
           orgId == kFwOrgCounters;
}

std::size_t FwDataBytes(const SFwRequest& request)
{
    // For example, a length of 10 is 20 bytes in a data block but 10 bytes in the flags area.
    return std::size_t{request.uLength} * (IsFwWordArea(request.uOrgId) ? 2 : 1);
}

ByteVector BuildFwAnswerHeader(std::uint8_t opCode, std::uint8_t error)
{
    return {'S',
            '5',
            kFwHeaderSize,
            kIdOpCode,
            kOpBlockLength,
            opCode,
            kAnswerOrgBlock,
            kAnswerOrgLength,
            error,
            kEmptyBlock,
            kAnswerEmptyLength,
            0,
            0,
            0,
            0,
            0};
}

void CFwRequestReader::Feed(ByteSpan bytes)
{
    m_Pending.insert(m_Pending.end(), bytes.begin(), bytes.end());
}

CFwRequestReader::EResult CFwRequestReader::Next(SFwRequest& request, ByteVector& data)
{
    if (m_Pending.size() < kFwHeaderSize)
        return EResult::NeedMore;
    // A bad header is not removed from the buffer, so every later call returns Bad again.
    if (!ParseFwRequestHeader(ByteSpan(m_Pending).first(kFwHeaderSize), request))
        return EResult::Bad;
    // Only a write carries data. For example, a write of 4 words to a data block needs 16 + 8 = 24
    // bytes before it is returned.
    const std::size_t dataBytes = request.uOpCode == kFwOpWrite ? FwDataBytes(request) : 0;
    if (m_Pending.size() < kFwHeaderSize + dataBytes)
        return EResult::NeedMore;
    const auto begin = m_Pending.begin() + kFwHeaderSize;
    data.assign(begin, begin + static_cast<std::ptrdiff_t>(dataBytes));
    // The header and its data are removed together, so the next call starts at the following
    // request.
    m_Pending.erase(m_Pending.begin(), begin + static_cast<std::ptrdiff_t>(dataBytes));
    return EResult::Request;
}
} // namespace sim
