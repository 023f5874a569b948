/*
 * Implements the wire format: a little-endian writer, a bounds-checked reader, length-prefixed
 * frames with an incremental decoder, the bind handshake, and request and response headers. A
 * frame is a little-endian payload length followed by the payload; BeginFrame reserves the header,
 * writers append, and EndFrame patches the length in. CFrameDecoder fills its header and then a
 * payload buffer that grows by doubling as data arrives, and it needs Next after each complete
 * frame before it accepts more. Request and response headers carry a random per-call token from
 * NewToken.
 */
#include "common/rpc/RpcWire.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace tov::rpc
{
namespace
{
// Payload buffer size at the first growth step.
constexpr std::size_t kFirstChunk = 4096;
// Capacity above which Next gives the payload memory back.
constexpr std::size_t kKeptCapacity = 64 * 1024;
} // namespace

bool IsNullToken(const CToken& token)
{
    return std::all_of(token.begin(), token.end(), [](std::uint8_t b) { return b == 0; });
}

CToken NewToken()
{
    CToken token{};
    do
    {
        std::size_t fill = 0;
        while (fill < token.size())
        {
            // getrandom may return fewer bytes than asked, so filling resumes at fill.
            const ssize_t got = getrandom(token.data() + fill, token.size() - fill, 0);
            if (got > 0)
                fill += static_cast<std::size_t>(got);
            else
            {
                // getrandom cannot fail on a running kernel short of EINTR;
                // fall back to the library's source rather than a fixed value.
                std::random_device device;
                // Fills the rest from random_device, which also ends the inner loop.
                for (; fill < token.size(); ++fill)
                    token[fill] = static_cast<std::uint8_t>(device());
            }
        }
    } while (IsNullToken(token));
    return token;
}

void CWriter::U16(std::uint16_t v)
{
    // Little-endian: 0x1234 goes out as 34 then 12.
    m_Buffer.push_back(static_cast<std::uint8_t>(v));
    m_Buffer.push_back(static_cast<std::uint8_t>(v >> 8));
}

void CWriter::U32(std::uint32_t v)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
    m_Buffer.insert(m_Buffer.end(), bytes, bytes + 4);
}

void CWriter::Bytes(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_Buffer.insert(m_Buffer.end(), p, p + size);
}

bool CReader::Take(std::size_t size, const std::uint8_t*& data)
{
    // Comparing with the remaining bytes cannot overflow the way m_Pos + size could; after one
    // failure m_Ok stays false, so every later read fails too.
    if (!m_Ok || size > m_Bytes.size() - m_Pos)
    {
        m_Ok = false;
        return false;
    }
    data = m_Bytes.data() + m_Pos;
    m_Pos += size;
    return true;
}

bool CReader::U8(std::uint8_t& v)
{
    const std::uint8_t* p = nullptr;
    if (!Take(1, p))
        return false;
    v = p[0];
    return true;
}

bool CReader::U16(std::uint16_t& v)
{
    const std::uint8_t* p = nullptr;
    if (!Take(2, p))
        return false;
    v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return true;
}

bool CReader::U32(std::uint32_t& v)
{
    const std::uint8_t* p = nullptr;
    if (!Take(4, p))
        return false;
    v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return true;
}

bool CReader::I16(std::int16_t& v)
{
    std::uint16_t u = 0;
    if (!U16(u))
        return false;
    // The two's-complement bit pattern is kept: 0xFFFF reads as -1.
    v = static_cast<std::int16_t>(u);
    return true;
}

bool CReader::I32(std::int32_t& v)
{
    std::uint32_t u = 0;
    if (!U32(u))
        return false;
    v = static_cast<std::int32_t>(u);
    return true;
}

bool CReader::Bytes(std::size_t size, const std::uint8_t*& data)
{
    return Take(size, data);
}

void BeginFrame(std::vector<std::uint8_t>& buffer)
{
    // Zero bytes hold the header's place until EndFrame knows the length.
    buffer.assign(kFrameHeaderSize, 0);
}

bool EndFrame(std::vector<std::uint8_t>& buffer, std::uint32_t maxPayload)
{
    const std::size_t payload = buffer.size() - kFrameHeaderSize;
    // An empty payload is refused, as the decoder rejects length 0 too; on failure the header
    // stays zero.
    if (payload == 0 || payload > maxPayload)
        return false;
    const auto n = static_cast<std::uint32_t>(payload);
    buffer[0] = static_cast<std::uint8_t>(n);
    buffer[1] = static_cast<std::uint8_t>(n >> 8);
    buffer[2] = static_cast<std::uint8_t>(n >> 16);
    buffer[3] = static_cast<std::uint8_t>(n >> 24);
    return true;
}

std::span<std::uint8_t> CFrameDecoder::Want()
{
    if (m_State != EState::Incomplete)
        return {};
    // While the header is incomplete, only the rest of it is offered, so a payload byte is never
    // taken as a header byte.
    if (m_HeaderFill < m_Header.size())
        return std::span<std::uint8_t>(m_Header).subspan(m_HeaderFill);
    // The buffer grows only when it is full: with m_Length 20000 its size goes 4096, 8192, 16384,
    // then 20000.
    if (m_PayloadFill == m_Payload.size())
    {
        // Room for what has come so far again, at least a page, at most the rest.
        const std::size_t grown = std::max<std::size_t>(m_Payload.size() * 2, kFirstChunk);
        m_Payload.resize(std::min<std::size_t>(grown, m_Length));
    }
    return std::span<std::uint8_t>(m_Payload).subspan(m_PayloadFill);
}

CFrameDecoder::EState CFrameDecoder::Commit(std::size_t count)
{
    if (m_State != EState::Incomplete)
        return m_State;
    if (m_HeaderFill < m_Header.size())
    {
        // count is capped so a larger count cannot push the fill past the header.
        m_HeaderFill += std::min(count, m_Header.size() - m_HeaderFill);
        if (m_HeaderFill < m_Header.size())
            return m_State;
        const std::uint32_t length = static_cast<std::uint32_t>(m_Header[0]) |
                                     (static_cast<std::uint32_t>(m_Header[1]) << 8) |
                                     (static_cast<std::uint32_t>(m_Header[2]) << 16) |
                                     (static_cast<std::uint32_t>(m_Header[3]) << 24);
        // Broken is final: Want, Commit and Next all act only on Incomplete or Frame states.
        if (length == 0 || length > m_MaxPayload)
            return m_State = EState::Broken;
        m_Length = length;
        // The payload buffer is not sized here; Want grows it on demand.
        m_PayloadFill = 0;
        return m_State;
    }
    // The same cap keeps the payload fill within what Want offered.
    m_PayloadFill += std::min(count, m_Payload.size() - m_PayloadFill);
    if (m_PayloadFill == m_Length)
        m_State = EState::Frame;
    return m_State;
}

std::size_t CFrameDecoder::Feed(std::span<const std::uint8_t> bytes)
{
    std::size_t used = 0;
    // Stops at a complete frame, so the next frame's bytes stay with the caller, and the return
    // value says how many were used.
    while (m_State == EState::Incomplete && used < bytes.size())
    {
        const std::span<std::uint8_t> want = Want();
        const std::size_t n = std::min(want.size(), bytes.size() - used);
        std::memcpy(want.data(), bytes.data() + used, n);
        used += n;
        Commit(n);
    }
    return used;
}

void CFrameDecoder::Next()
{
    if (m_State != EState::Frame)
        return;
    m_State = EState::Incomplete;
    m_HeaderFill = 0;
    m_PayloadFill = 0;
    m_Length = 0;
    // clear keeps the capacity, so frames up to kKeptCapacity reuse it without reallocating.
    m_Payload.clear();
    // An idle connection keeps no large frame's memory.
    if (m_Payload.capacity() > kKeptCapacity)
        m_Payload.shrink_to_fit();
}

// Bind payload: message type, interface UUID, then major and minor version.
void EncodeBind(std::vector<std::uint8_t>& frame, const std::array<std::uint8_t, 16>& uuid,
                std::uint16_t major, std::uint16_t minor)
{
    BeginFrame(frame);
    CWriter w(frame);
    w.U8(static_cast<std::uint8_t>(EMessage::Bind));
    w.Bytes(uuid.data(), uuid.size());
    w.U16(major);
    w.U16(minor);
    EndFrame(frame);
}

EBindStatus CheckBind(std::span<const std::uint8_t> payload)
{
    CReader r(payload);
    std::uint8_t type = 0;
    const std::uint8_t* uuid = nullptr;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    // Any mismatch, including trailing bytes, counts as an unknown interface; the UUID is compared
    // last so uuid is read only after Bytes has set it.
    if (!r.U8(type) || type != static_cast<std::uint8_t>(EMessage::Bind) ||
        !r.Bytes(kInterfaceUuid.size(), uuid) || !r.U16(major) || !r.U16(minor) || !r.AtEnd() ||
        !std::equal(kInterfaceUuid.begin(), kInterfaceUuid.end(), uuid))
        return EBindStatus::UnknownInterface;
    // Minor versions only add; a client of an older minor version is served.
    if (major != kVersionMajor || minor > kVersionMinor)
        return EBindStatus::UnsupportedVersion;
    return EBindStatus::Accepted;
}

void EncodeBindAck(std::vector<std::uint8_t>& frame, EBindStatus status)
{
    BeginFrame(frame);
    CWriter w(frame);
    w.U8(static_cast<std::uint8_t>(EMessage::BindAck));
    w.U8(static_cast<std::uint8_t>(status));
    EndFrame(frame);
}

bool DecodeBindAck(std::span<const std::uint8_t> payload, EBindStatus& status)
{
    CReader r(payload);
    std::uint8_t type = 0;
    std::uint8_t value = 0;
    if (!r.U8(type) || type != static_cast<std::uint8_t>(EMessage::BindAck) || !r.U8(value) ||
        !r.AtEnd())
        return false;
    status = static_cast<EBindStatus>(value);
    return true;
}

// Request header: type byte, 16-bit operation, then the token.
void EncodeRequestHeader(CWriter& w, std::uint16_t operation, const CToken& token)
{
    w.U8(static_cast<std::uint8_t>(EMessage::Request));
    w.U16(operation);
    w.Bytes(token.data(), token.size());
}

bool DecodeRequestHeader(CReader& r, SRequestHeader& header)
{
    std::uint8_t type = 0;
    const std::uint8_t* token = nullptr;
    if (!r.U8(type) || type != static_cast<std::uint8_t>(EMessage::Request) ||
        !r.U16(header.operation) || !r.Bytes(header.token.size(), token))
        return false;
    // The token is copied out so the header no longer depends on the frame.
    std::copy(token, token + header.token.size(), header.token.begin());
    return true;
}

void EncodeResponseHeader(CWriter& w, ECallStatus status, const CToken& token)
{
    w.U8(static_cast<std::uint8_t>(EMessage::Response));
    w.U8(static_cast<std::uint8_t>(status));
    w.Bytes(token.data(), token.size());
}

bool DecodeResponseHeader(CReader& r, ECallStatus& status, CToken& token)
{
    std::uint8_t type = 0;
    std::uint8_t value = 0;
    const std::uint8_t* bytes = nullptr;
    if (!r.U8(type) || type != static_cast<std::uint8_t>(EMessage::Response) || !r.U8(value) ||
        !r.Bytes(token.size(), bytes))
        return false;
    status = static_cast<ECallStatus>(value);
    std::copy(bytes, bytes + token.size(), token.begin());
    return true;
}
} // namespace tov::rpc
