#pragma once
// The bytes of the RPC interface on its stream socket: length-prefixed frames
// with a hard cap, the bind handshake and the call messages. Pure code: the
// transport feeds it bytes, and so do the tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tov::rpc
{
// The interface's fixed identifier and version 1.0.
constexpr std::array<std::uint8_t, 16> kInterfaceUuid = {
    0x5b, 0x1e, 0x7c, 0x42, 0x93, 0x0d, 0x4e, 0x8a, 0xb6, 0x21, 0x3f, 0xc4, 0x0a, 0x7e, 0x19, 0xd5};
constexpr std::uint16_t kVersionMajor = 1;
constexpr std::uint16_t kVersionMinor = 0;

constexpr std::size_t kFrameHeaderSize = 4;
// No frame is longer; checked before anything is allocated for it.
constexpr std::uint32_t kMaxFramePayload = 4u << 20;
// An in-and-out buffer carries at most this many bytes each way: the
// largest block an upload takes. A caller's larger buffer keeps the bytes
// beyond it.
constexpr std::uint32_t kMaxInOutBytes = 256u << 10;
// No request is longer: beside its few scalars an operation carries at most
// a block record (131,584 bytes) or an in-and-out buffer. The server reads
// requests with this cap, so each connection makes it buffer little.
constexpr std::uint32_t kMaxRequestPayload = kMaxInOutBytes + (64u << 10);
// The bind is the first frame of a connection and has this size exactly.
constexpr std::uint32_t kBindPayloadSize = 1 + 16 + 2 + 2;

enum class EMessage : std::uint8_t
{
    Bind = 1,
    BindAck = 2,
    Request = 3,
    Response = 4,
};

enum class EBindStatus : std::uint8_t
{
    Accepted = 0,
    UnknownInterface = 1,
    UnsupportedVersion = 2,
};

// How the server took a call; anything but Ok is a failure of the RPC layer,
// which the client turns into "server not available".
enum class ECallStatus : std::uint8_t
{
    Ok = 0,
    UnknownOperation = 1,
    Malformed = 2,
    ContextMismatch = 3,
    ServerFault = 4,
};

// A context on the wire: random bytes bound to one connection; all zero is null.
using CToken = std::array<std::uint8_t, 16>;
bool IsNullToken(const CToken& token);
CToken NewToken();

// Appends little-endian values to a buffer.
class CWriter
{
public:
    explicit CWriter(std::vector<std::uint8_t>& buffer) : m_Buffer(buffer) {}
    void U8(std::uint8_t v) { m_Buffer.push_back(v); }
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Bytes(const void* data, std::size_t size);
    std::size_t Size() const { return m_Buffer.size(); }

private:
    std::vector<std::uint8_t>& m_Buffer;
};

// Reads little-endian values from a bounded span; once a read runs past the
// end every later read fails too and Ok() stays false.
class CReader
{
public:
    explicit CReader(std::span<const std::uint8_t> bytes) : m_Bytes(bytes) {}
    bool U8(std::uint8_t& v);
    bool U16(std::uint16_t& v);
    bool U32(std::uint32_t& v);
    bool I16(std::int16_t& v);
    bool I32(std::int32_t& v);
    // A view of the next size bytes (inside the frame, not copied).
    bool Bytes(std::size_t size, const std::uint8_t*& data);
    bool Ok() const { return m_Ok; }
    bool AtEnd() const { return m_Ok && m_Pos == m_Bytes.size(); }
    std::size_t Remaining() const { return m_Bytes.size() - m_Pos; }

private:
    bool Take(std::size_t size, const std::uint8_t*& data);
    std::span<const std::uint8_t> m_Bytes;
    std::size_t m_Pos = 0;
    bool m_Ok = true;
};

// Frames are built in place: BeginFrame reserves the length prefix, EndFrame
// fills it in and refuses a payload above the cap.
void BeginFrame(std::vector<std::uint8_t>& buffer);
bool EndFrame(std::vector<std::uint8_t>& buffer, std::uint32_t maxPayload = kMaxFramePayload);

// Takes a byte stream apart into frames. The reader asks Want() where the next
// bytes go, writes at most that many and reports them with Commit, so a
// socket can read straight into the frame without copies. The payload grows
// with the bytes that arrive, so a length alone never takes memory.
class CFrameDecoder
{
public:
    enum class EState
    {
        Incomplete,
        Frame, // Payload() holds one complete frame
        Broken // a length of 0 or above the cap: the stream cannot be resynchronised
    };

    explicit CFrameDecoder(std::uint32_t maxPayload = kMaxFramePayload) : m_MaxPayload(maxPayload)
    {
    }

    std::span<std::uint8_t> Want();
    EState Commit(std::size_t count);
    // Feeds a chunk; consumes bytes up to the end of the first complete frame.
    // Returns the number of bytes consumed.
    std::size_t Feed(std::span<const std::uint8_t> bytes);
    EState State() const { return m_State; }
    // A byte of the frame has arrived.
    bool Started() const { return m_HeaderFill > 0; }
    // The bytes of the frame's payload still to come; 0 until its length is known.
    std::size_t Missing() const
    {
        return m_State == EState::Incomplete ? m_Length - m_PayloadFill : 0;
    }
    std::span<const std::uint8_t> Payload() const { return m_Payload; }
    // Starts on the next frame (after Frame).
    void Next();

private:
    std::uint32_t m_MaxPayload;
    EState m_State = EState::Incomplete;
    std::array<std::uint8_t, kFrameHeaderSize> m_Header{};
    std::size_t m_HeaderFill = 0;
    std::uint32_t m_Length = 0;
    std::vector<std::uint8_t> m_Payload;
    std::size_t m_PayloadFill = 0;
};

// Bind handshake.
void EncodeBind(std::vector<std::uint8_t>& frame, const std::array<std::uint8_t, 16>& uuid,
                std::uint16_t major, std::uint16_t minor);
EBindStatus CheckBind(std::span<const std::uint8_t> payload);
void EncodeBindAck(std::vector<std::uint8_t>& frame, EBindStatus status);
bool DecodeBindAck(std::span<const std::uint8_t> payload, EBindStatus& status);

// Header of a call: [Request][operation u16][token], parameters follow.
struct SRequestHeader
{
    std::uint16_t operation = 0;
    CToken token{};
};
void EncodeRequestHeader(CWriter& w, std::uint16_t operation, const CToken& token);
bool DecodeRequestHeader(CReader& r, SRequestHeader& header);

// Header of an answer: [Response][status][token], out values and result follow.
constexpr std::size_t kResponseHeaderSize = 1 + 1 + 16;
void EncodeResponseHeader(CWriter& w, ECallStatus status, const CToken& token);
bool DecodeResponseHeader(CReader& r, ECallStatus& status, CToken& token);
} // namespace tov::rpc
