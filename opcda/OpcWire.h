#pragma once
// The OPC layer's protocol between processes: the messages of both sides,
// defined once, and their bytes. Every message lists its fields in Tie();
// the same list drives encoding and decoding, so the two sides cannot
// drift apart. Pure code: sockets feed it frames, and so do the tests.
//
// A frame is a little-endian u32 payload length (1 .. kMaxFramePayload)
// and the payload: [message type u8][request id u32][fields]. Requests of
// the client carry an id that the answer repeats; pushes of the server
// (data changes, shutdown) carry 0. See opcda/PROTOCOL.md.

#include "opcda/DaSession.h"

#include "common/rpc/RpcWire.h"

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace opcda::wire
{
using tov::rpc::CFrameDecoder;
using tov::rpc::CReader;
using tov::rpc::CWriter;

// The newest version this side speaks, and the oldest it still serves:
// version 2 sends a browse answer that does not fit one frame in parts.
constexpr std::uint16_t kProtocolVersion = 2;
constexpr std::uint16_t kOldestProtocolVersion = 1;
// No frame is longer, in either direction; checked before anything is allocated.
constexpr std::uint32_t kMaxFramePayload = 1u << 20;
// Item IDs, names and other short texts, in bytes of UTF-8.
constexpr std::uint32_t kMaxName = 4096;
// Text values (a BSTR).
constexpr std::uint32_t kMaxValueText = 65536;
// Elements of any list or array.
constexpr std::uint32_t kMaxCount = 65536;

enum class EMessage : std::uint8_t
{
    Hello = 1,
    HelloAck = 2,
    Browse = 3,
    BrowseAck = 4,
    Validate = 5,
    ValidateAck = 6,
    AddGroup = 7,
    AddGroupAck = 8,
    SetGroupState = 9,
    SetGroupStateAck = 10,
    RemoveGroup = 11,
    RemoveGroupAck = 12,
    AddItems = 13,
    AddItemsAck = 14,
    RemoveItems = 15,
    RemoveItemsAck = 16,
    Read = 17,
    ReadAck = 18,
    Write = 19,
    WriteAck = 20,
    Ping = 21,
    Pong = 22,
    BrowsePart = 24,
    DataChange = 32,
    Shutdown = 33,
};

// ---- client to server ----

struct SHello
{
    static constexpr EMessage kType = EMessage::Hello;
    std::uint16_t version = kProtocolVersion;
    std::string clientName;
    auto Tie() { return std::tie(version, clientName); }
};

struct SBrowse
{
    static constexpr EMessage kType = EMessage::Browse;
    std::string itemId; // "" is the root
    auto Tie() { return std::tie(itemId); }
};

struct SValidate
{
    static constexpr EMessage kType = EMessage::Validate;
    std::vector<std::string> itemIds;
    auto Tie() { return std::tie(itemIds); }
};

struct SAddGroup
{
    static constexpr EMessage kType = EMessage::AddGroup;
    std::uint32_t updateRate = 1000;
    bool active = true;
    auto Tie() { return std::tie(updateRate, active); }
};

struct SSetGroupState
{
    static constexpr EMessage kType = EMessage::SetGroupState;
    std::uint32_t groupHandle = 0;
    bool setRate = false;
    std::uint32_t updateRate = 0;
    bool setActive = false;
    bool active = false;
    auto Tie() { return std::tie(groupHandle, setRate, updateRate, setActive, active); }
};

struct SRemoveGroup
{
    static constexpr EMessage kType = EMessage::RemoveGroup;
    std::uint32_t groupHandle = 0;
    auto Tie() { return std::tie(groupHandle); }
};

struct SAddItems
{
    static constexpr EMessage kType = EMessage::AddItems;
    std::uint32_t groupHandle = 0;
    std::vector<SItemDef> items;
    auto Tie() { return std::tie(groupHandle, items); }
};

struct SRemoveItems
{
    static constexpr EMessage kType = EMessage::RemoveItems;
    std::uint32_t groupHandle = 0;
    std::vector<std::uint32_t> serverHandles;
    auto Tie() { return std::tie(groupHandle, serverHandles); }
};

struct SRead
{
    static constexpr EMessage kType = EMessage::Read;
    std::uint32_t groupHandle = 0;
    std::vector<std::uint32_t> serverHandles;
    auto Tie() { return std::tie(groupHandle, serverHandles); }
};

struct SWrite
{
    static constexpr EMessage kType = EMessage::Write;
    std::uint32_t groupHandle = 0;
    std::vector<std::uint32_t> serverHandles;
    std::vector<Variant> values; // as many as handles
    auto Tie() { return std::tie(groupHandle, serverHandles, values); }
};

struct SPing
{
    static constexpr EMessage kType = EMessage::Ping;
    auto Tie() { return std::tie(); }
};

// ---- server to client ----

struct SHelloAck
{
    static constexpr EMessage kType = EMessage::HelloAck;
    HRESULT result = E_FAIL;
    std::uint16_t version = kProtocolVersion;
    // The client sends something at least this often, or is dropped.
    std::uint32_t clientCheckPeriod = 0;
    std::string progId;
    std::string vendorInfo;
    auto Tie() { return std::tie(result, version, clientCheckPeriod, progId, vendorInfo); }
};

struct SBrowseAck
{
    static constexpr EMessage kType = EMessage::BrowseAck;
    HRESULT result = E_FAIL;
    std::vector<SBrowseElement> elements;
    auto Tie() { return std::tie(result, elements); }
};

// Elements of a browse answer that come before its BrowseAck, with the
// browse's request id (version 2 on).
struct SBrowsePart
{
    static constexpr EMessage kType = EMessage::BrowsePart;
    std::vector<SBrowseElement> elements;
    auto Tie() { return std::tie(elements); }
};

struct SValidateAck
{
    static constexpr EMessage kType = EMessage::ValidateAck;
    std::vector<SItemResult> results;
    auto Tie() { return std::tie(results); }
};

struct SAddGroupAck
{
    static constexpr EMessage kType = EMessage::AddGroupAck;
    HRESULT result = E_FAIL;
    std::uint32_t groupHandle = 0;
    std::uint32_t revisedRate = 0;
    auto Tie() { return std::tie(result, groupHandle, revisedRate); }
};

struct SSetGroupStateAck
{
    static constexpr EMessage kType = EMessage::SetGroupStateAck;
    HRESULT result = E_FAIL;
    std::uint32_t revisedRate = 0;
    auto Tie() { return std::tie(result, revisedRate); }
};

struct SRemoveGroupAck
{
    static constexpr EMessage kType = EMessage::RemoveGroupAck;
    HRESULT result = E_FAIL;
    auto Tie() { return std::tie(result); }
};

struct SAddItemsAck
{
    static constexpr EMessage kType = EMessage::AddItemsAck;
    std::vector<SItemResult> results;
    auto Tie() { return std::tie(results); }
};

struct SRemoveItemsAck
{
    static constexpr EMessage kType = EMessage::RemoveItemsAck;
    std::vector<HRESULT> results;
    auto Tie() { return std::tie(results); }
};

struct SReadAck
{
    static constexpr EMessage kType = EMessage::ReadAck;
    std::vector<SReadResult> results;
    auto Tie() { return std::tie(results); }
};

struct SWriteAck
{
    static constexpr EMessage kType = EMessage::WriteAck;
    std::vector<HRESULT> results;
    auto Tie() { return std::tie(results); }
};

struct SPong
{
    static constexpr EMessage kType = EMessage::Pong;
    auto Tie() { return std::tie(); }
};

struct SDataChange
{
    static constexpr EMessage kType = EMessage::DataChange;
    std::uint32_t groupHandle = 0;
    std::vector<SItemValue> items;
    auto Tie() { return std::tie(groupHandle, items); }
};

struct SShutdown
{
    static constexpr EMessage kType = EMessage::Shutdown;
    std::string reason;
    auto Tie() { return std::tie(reason); }
};

using CClientMessage = std::variant<SHello, SBrowse, SValidate, SAddGroup, SSetGroupState,
                                    SRemoveGroup, SAddItems, SRemoveItems, SRead, SWrite, SPing>;
using CServerMessage =
    std::variant<SHelloAck, SBrowseAck, SBrowsePart, SValidateAck, SAddGroupAck, SSetGroupStateAck,
                 SRemoveGroupAck, SAddItemsAck, SRemoveItemsAck, SReadAck, SWriteAck, SPong,
                 SDataChange, SShutdown>;

// The answer type of each request.
template <class T> struct SAnswerOf;
template <> struct SAnswerOf<SHello>
{
    using type = SHelloAck;
};
template <> struct SAnswerOf<SBrowse>
{
    using type = SBrowseAck;
};
template <> struct SAnswerOf<SValidate>
{
    using type = SValidateAck;
};
template <> struct SAnswerOf<SAddGroup>
{
    using type = SAddGroupAck;
};
template <> struct SAnswerOf<SSetGroupState>
{
    using type = SSetGroupStateAck;
};
template <> struct SAnswerOf<SRemoveGroup>
{
    using type = SRemoveGroupAck;
};
template <> struct SAnswerOf<SAddItems>
{
    using type = SAddItemsAck;
};
template <> struct SAnswerOf<SRemoveItems>
{
    using type = SRemoveItemsAck;
};
template <> struct SAnswerOf<SRead>
{
    using type = SReadAck;
};
template <> struct SAnswerOf<SWrite>
{
    using type = SWriteAck;
};
template <> struct SAnswerOf<SPing>
{
    using type = SPong;
};
template <class T> using AnswerOf = typename SAnswerOf<T>::type;

// ---- the bytes ----

// A whole frame (length prefix included) in frame; false when the message
// does not fit the frame cap or a field its own cap (nothing to send then).
bool EncodeFrame(const CClientMessage& message, std::uint32_t requestId,
                 std::vector<std::uint8_t>& frame);
bool EncodeFrame(const CServerMessage& message, std::uint32_t requestId,
                 std::vector<std::uint8_t>& frame);

// A browse answer in as many frames as it needs, each within kMaxFramePayload
// and kMaxCount: BrowsePart frames, then the BrowseAck with the result and
// the last elements (alone when all fit one frame). False when an element
// does not fit its own caps (nothing to send then).
bool EncodeBrowseAnswer(SBrowseAck answer, std::uint32_t requestId,
                        std::vector<std::vector<std::uint8_t>>& frames);

// One payload (without the length prefix). False for an unknown type, a
// field out of bounds, a count or text above its cap, a value type that the
// protocol does not carry, or bytes left over.
bool DecodeClientMessage(std::span<const std::uint8_t> payload, std::uint32_t& requestId,
                         CClientMessage& message);
bool DecodeServerMessage(std::span<const std::uint8_t> payload, std::uint32_t& requestId,
                         CServerMessage& message);

// Item IDs and names travel as UTF-8; the layer and its applications hold
// Windows-1252. False when the text has no Windows-1252 form.
bool Utf8ToLayerText(const std::string& utf8, std::string& layerText);
} // namespace opcda::wire
