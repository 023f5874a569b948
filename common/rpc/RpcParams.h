/*
 * Describes, per parameter kind, how an argument is written into a request, read on the server,
 * handed to the server routine and sent back. Each kind nests a CClient, an aggregate over the
 * caller's arguments with Valid, Reset, EncodeIn, DecodeOut and Discard, and a CServer that holds
 * the decoded values for one call with DecodeIn, Args and EncodeOut. Args returns a tuple of C
 * arguments whose pointers refer into the CServer, and for counted bytes into the request frame,
 * so both must outlive the routine call and EncodeOut. The context kinds carry only a handle or a
 * handle pointer and have no wire code here.
 */
#pragma once
// Marshalling of each parameter kind of the operation list
// (TovRpcOperations.inc). Every kind has a client side (the caller's
// arguments: encode the in part, decode the out part into the caller's
// variables) and a server side (decode the in part into storage that lives for
// the call, hand the manager routine its C arguments, encode the out part).

#include "common/rpc/RpcWire.h"
#include "common/rpc/TovRpcTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace tov::rpc
{
// Context kinds: the transport and the call machinery handle them.
struct CParamCtx
{
    struct CClient
    {
        TovContextHandle* p;
    };
};
struct CParamCtxOut
{
    struct CClient
    {
        TovContextHandle* p;
    };
};
struct CParamCtxIn
{
    struct CClient
    {
        TovContextHandle h;
    };
};
struct CParamNoCtx
{
    struct CClient
    {
    };
};

// Defaults for the kinds that travel in only or out only. (The client sides
// are aggregates of the caller's arguments, so they take these as macros.)
#define TOVRPC_CLIENT_IN_ONLY                                                                      \
    void Reset() const {}                                                                          \
    bool DecodeOut(CReader&) const                                                                 \
    {                                                                                              \
        return true;                                                                               \
    }                                                                                              \
    void Discard() const {}
// Out-only kinds send nothing in the request; they still supply their own Reset, DecodeOut and
// Discard.
#define TOVRPC_CLIENT_OUT_ONLY                                                                     \
    void EncodeIn(CWriter&) const {}
// Server base for in-only kinds: the response carries nothing for them.
struct CServerInOnly
{
    bool EncodeOut(CWriter&) const { return true; }
};
// Server base for out-only kinds: nothing is read from the request, so the value keeps its default
// until the routine writes it.
struct CServerOutOnly
{
    bool DecodeIn(CReader&) { return true; }
};

template <class T> struct CParamInScalar
{
    struct CClient
    {
        TOVRPC_CLIENT_IN_ONLY
        T v;
        bool Valid() const { return true; }
        void EncodeIn(CWriter& w) const
        {
            // The wire width follows sizeof(T): 4 bytes for the 32-bit kind, 2 for the 16-bit
            // kind, and one byte otherwise.
            if constexpr (sizeof(T) == 4)
                w.I32(v);
            else if constexpr (sizeof(T) == 2)
                w.I16(v);
            else
                w.U8(v);
        }
    };
    struct CServer : CServerInOnly
    {
        T v{};
        bool DecodeIn(CReader& r)
        {
            if constexpr (sizeof(T) == 4)
                return r.I32(v);
            else if constexpr (sizeof(T) == 2)
                return r.I16(v);
            else
                return r.U8(v);
        }
        // The routine gets the value by copy, so it cannot change what is stored here.
        std::tuple<T> Args() const { return {v}; }
    };
};
using CParamInLong = CParamInScalar<std::int32_t>;
using CParamInShort = CParamInScalar<std::int16_t>;
using CParamInChar = CParamInScalar<std::uint8_t>;

template <class T> struct CParamOutScalar
{
    struct CClient
    {
        TOVRPC_CLIENT_OUT_ONLY
        T* p;
        bool Valid() const { return p != nullptr; }
        // Writes through p, which relies on Valid having found it not null.
        void Reset() const { *p = 0; }
        void Discard() const {}
        bool DecodeOut(CReader& r) const
        {
            if constexpr (sizeof(T) == 4)
                return r.I32(*p);
            else
                return r.I16(*p);
        }
    };
    struct CServer : CServerOutOnly
    {
        T v{};
        // The routine writes through &v, and EncodeOut sends whatever it left there, or 0 if it
        // wrote nothing.
        std::tuple<T*> Args() { return {&v}; }
        bool EncodeOut(CWriter& w) const
        {
            if constexpr (sizeof(T) == 4)
                w.I32(v);
            else
                w.I16(v);
            return true;
        }
    };
};
using CParamOutLong = CParamOutScalar<std::int32_t>;
using CParamOutShort = CParamOutScalar<std::int16_t>;

// A string that may be null: [present][length][bytes].
struct CParamInString
{
    struct CClient
    {
        TOVRPC_CLIENT_IN_ONLY
        const char* s;
        // Valid is false for a string longer than one frame's payload, because its length could
        // not be sent in a frame.
        bool Valid() const { return s == nullptr || std::strlen(s) <= kMaxFramePayload; }
        void EncodeIn(CWriter& w) const
        {
            // A null string sends flag 0 and no length, so an empty string (flag 1, length 0) and
            // null stay distinct.
            w.U8(s != nullptr);
            if (s == nullptr)
                return;
            const std::size_t length = std::strlen(s);
            w.U32(static_cast<std::uint32_t>(length));
            w.Bytes(s, length);
        }
    };
    struct CServer : CServerInOnly
    {
        bool present = false;
        std::string text;
        bool DecodeIn(CReader& r);
        // Null reaches the routine only when the client passed null; text keeps the bytes alive
        // for the call.
        std::tuple<const char*> Args() const { return {present ? text.c_str() : nullptr}; }
    };
};

// Bytes in, counted by the parameter before them; a count below 1 sends none.
template <class TCount> struct CParamInCountedBytes
{
    struct CClient
    {
        TOVRPC_CLIENT_IN_ONLY
        TCount n;
        const std::uint8_t* p;
        // The number of bytes that follow the count: a 32-bit count of 0 or below gives 0, while a
        // 16-bit count of -1 gives 65535.
        std::size_t Size() const
        {
            if constexpr (sizeof(TCount) == 2)
                return static_cast<std::uint16_t>(n); // the 16-bit count is taken unsigned
            else
                return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        // p may be null only when no bytes are sent.
        bool Valid() const { return Size() == 0 || (p != nullptr && Size() <= kMaxFramePayload); }
        void EncodeIn(CWriter& w) const
        {
            if constexpr (sizeof(TCount) == 2)
                w.I16(n);
            else
                w.I32(n);
            // The raw count goes out, and the server derives the same byte count from it by the
            // same rule.
            w.Bytes(p, Size());
        }
    };
    struct CServer : CServerInOnly
    {
        TCount n = 0;
        const std::uint8_t* p = nullptr; // inside the request frame
        bool DecodeIn(CReader& r)
        {
            bool ok = false;
            std::size_t size = 0;
            if constexpr (sizeof(TCount) == 2)
            {
                ok = r.I16(n);
                size = static_cast<std::uint16_t>(n);
            }
            else
            {
                ok = r.I32(n);
                size = n > 0 ? static_cast<std::size_t>(n) : 0;
            }
            if (!ok)
                return false;
            // A zero size leaves p null instead of pointing into the frame; nonzero sizes are not
            // copied, so the frame must live until the routine returns.
            return size == 0 || r.Bytes(size, p);
        }
        // The routine sees the count as received, so a negative 32-bit count reaches it together
        // with a null pointer.
        std::tuple<TCount, const std::uint8_t*> Args() const { return {n, p}; }
    };
};
using CParamInBytes = CParamInCountedBytes<std::int32_t>;
using CParamInBytesShort = CParamInCountedBytes<std::int16_t>;

// A caller's buffer of s bytes that goes to the server and comes back.
struct CParamInOutBytes
{
    struct CClient
    {
        std::int32_t n;
        std::uint8_t* p;
        std::size_t Size() const
        {
            // A count above kMaxInOutBytes is cut down to it, so only that many bytes go out and
            // come back; a zero or negative count gives 0.
            return n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), kMaxInOutBytes) : 0;
        }
        bool Valid() const { return Size() == 0 || p != nullptr; }
        void Reset() const {}
        void EncodeIn(CWriter& w) const
        {
            // A positive count is replaced by the clamped size so the server reads exactly what
            // follows; a zero or negative count is sent unchanged with no bytes.
            w.I32(n > 0 ? static_cast<std::int32_t>(Size()) : n);
            w.Bytes(p, Size());
        }
        bool DecodeOut(CReader& r) const;
        void Discard() const {}
    };
    struct CServer
    {
        std::int32_t n = 0;
        std::vector<std::uint8_t> bytes;
        bool DecodeIn(CReader& r);
        std::tuple<std::int32_t, std::uint8_t*> Args()
        {
            // With no bytes the routine gets null plus the count, which may be zero or negative.
            return {n, bytes.empty() ? nullptr : bytes.data()};
        }
        bool EncodeOut(CWriter& w) const
        {
            // The reply carries as many bytes as came in. DecodeIn took the client's clamped
            // count, so this equals the Size() the client reads back.
            w.Bytes(bytes.data(), bytes.size());
            return true;
        }
    };
};

// Bytes whose length the server decides: [n][present][bytes]. The server's
// routine allocates them with malloc; the caller releases them with free.
struct CParamOutBytes
{
    struct CClient
    {
        TOVRPC_CLIENT_OUT_ONLY
        std::int32_t* pn;
        std::uint8_t** pp;
        // Both out pointers must exist because Reset and DecodeOut write through each.
        bool Valid() const { return pn != nullptr && pp != nullptr; }
        void Reset() const
        {
            *pn = 0;
            *pp = nullptr;
        }
        bool DecodeOut(CReader& r) const;
        // *pp must hold null or a buffer from malloc, as Reset and DecodeOut leave it, because it
        // is passed to free.
        void Discard() const
        {
            std::free(*pp);
            *pp = nullptr;
        }
    };
    struct CServer : CServerOutOnly
    {
        std::int32_t n = 0;
        std::uint8_t* p = nullptr;
        CServer() = default;
        // Copies are deleted because the destructor frees p, and two copies would free the same
        // buffer.
        CServer(const CServer&) = delete;
        CServer& operator=(const CServer&) = delete;
        // Frees the routine's buffer when this storage ends; EncodeOut only copies from it.
        ~CServer() { std::free(p); }
        std::tuple<std::int32_t*, std::uint8_t**> Args() { return {&n, &p}; }
        bool EncodeOut(CWriter& w) const;
    };
};

// The seven block counts, in and back out.
struct CParamInOutShort7
{
    struct CClient
    {
        std::int16_t* p;
        bool Valid() const { return p != nullptr; }
        void Reset() const {}
        void EncodeIn(CWriter& w) const
        {
            // Exactly seven 16-bit values go each way, so p must point to at least seven.
            for (int i = 0; i < 7; ++i)
                w.I16(p[i]);
        }
        bool DecodeOut(CReader& r) const
        {
            for (int i = 0; i < 7; ++i)
                if (!r.I16(p[i]))
                    return false;
            return true;
        }
        void Discard() const {}
    };
    struct CServer
    {
        std::int16_t counts[7] = {};
        bool DecodeIn(CReader& r)
        {
            for (auto& c : counts)
                if (!r.I16(c))
                    return false;
            return true;
        }
        // The array decays to a pointer; the routine edits the counts in place, and EncodeOut
        // returns them.
        std::tuple<std::int16_t*> Args() { return {counts}; }
        bool EncodeOut(CWriter& w) const
        {
            for (auto c : counts)
                w.I16(c);
            return true;
        }
    };
};

// Block list entries, eight bytes each as they lie in memory.
struct CParamInBlocks
{
    struct CClient
    {
        TOVRPC_CLIENT_IN_ONLY
        std::int32_t n;
        const TovBlockEntry* p;
        // Zero for a zero or negative n.
        std::size_t Count() const { return n > 0 ? static_cast<std::size_t>(n) : 0; }
        bool Valid() const
        {
            // kMaxFramePayload / 8 matches the eight-byte entries, so the entries alone fit within
            // one frame's payload.
            return Count() == 0 || (p != nullptr && Count() <= kMaxFramePayload / 8);
        }
        void EncodeIn(CWriter& w) const
        {
            w.I32(n);
            // Entries go out as their raw in-memory bytes, and the server copies them back into
            // TovBlockEntry the same way.
            w.Bytes(p, Count() * sizeof(TovBlockEntry));
        }
    };
    struct CServer : CServerInOnly
    {
        std::int32_t n = 0;
        std::vector<TovBlockEntry> entries;
        bool DecodeIn(CReader& r);
        std::tuple<std::int32_t, const TovBlockEntry*> Args() const
        {
            // n is passed as received, even if negative, with null when there are no entries.
            return {n, entries.empty() ? nullptr : entries.data()};
        }
    };
};
} // namespace tov::rpc
