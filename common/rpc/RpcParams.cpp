/*
 * Decoders and encoders for the parameter kinds whose wire form has a presence flag, a count or a
 * variable length. Each decoder reads through a CReader and returns false as soon as a field is
 * missing or out of range, which can leave the call's storage partly filled. The server sides copy
 * bytes out of the request frame into storage they own. The client sides write into the caller's
 * variables.
 */
#include "common/rpc/RpcParams.h"

namespace tov::rpc
{
bool CParamInString::CServer::DecodeIn(CReader& r)
{
    std::uint8_t flag = 0;
    // A flag other than 0 or 1 makes the parameter malformed; it is not read as present.
    if (!r.U8(flag) || flag > 1)
        return false;
    present = flag == 1;
    if (!present)
        return true;
    std::uint32_t length = 0;
    const std::uint8_t* bytes = nullptr;
    if (!r.U32(length) || !r.Bytes(length, bytes))
        return false;
    text.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

bool CParamInOutBytes::CClient::DecodeOut(CReader& r) const
{
    const std::uint8_t* bytes = nullptr;
    // The reply holds exactly the clamped number of bytes the client sent, so Size() again says
    // how many to take; with Size() 0, Bytes takes none and succeeds.
    if (!r.Bytes(Size(), bytes))
        return false;
    // The copy is skipped at zero because Valid lets p be null then.
    if (Size() != 0)
        std::memcpy(p, bytes, Size());
    return true;
}

bool CParamInOutBytes::CServer::DecodeIn(CReader& r)
{
    const std::uint8_t* in = nullptr;
    if (!r.I32(n))
        return false;
    // A zero or negative count carries no bytes, but n itself is kept so the routine sees it as
    // sent.
    const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (!r.Bytes(size, in)) // checked against the frame before the copy is made
        return false;
    bytes.assign(in, in + size);
    return true;
}

bool CParamOutBytes::CClient::DecodeOut(CReader& r) const
{
    std::uint8_t present = 0;
    if (!r.I32(*pn) || !r.U8(present) || present > 1)
        return false;
    if (present == 0)
        return true;
    const std::uint8_t* bytes = nullptr;
    // *pn is written before this check, so it already holds the server's count even when decoding
    // fails here.
    if (*pn <= 0 || !r.Bytes(static_cast<std::size_t>(*pn), bytes))
        return false;
    *pp = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(*pn)));
    if (*pp == nullptr)
        return false;
    std::memcpy(*pp, bytes, static_cast<std::size_t>(*pn));
    return true;
}

bool CParamOutBytes::CServer::EncodeOut(CWriter& w) const
{
    // The bytes count as present only when the routine returned both a buffer and a positive
    // length; a null buffer with n 5 sends n 5 and flag 0.
    const bool present = p != nullptr && n > 0;
    // A longer buffer could not fit in one frame, so the reply fails here instead of being built.
    if (present && static_cast<std::uint32_t>(n) > kMaxFramePayload)
        return false;
    w.I32(n);
    w.U8(present);
    if (present)
        w.Bytes(p, static_cast<std::size_t>(n));
    return true;
}

bool CParamInBlocks::CServer::DecodeIn(CReader& r)
{
    const std::uint8_t* bytes = nullptr;
    if (!r.I32(n))
        return false;
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Dividing the remaining bytes before multiplying keeps count * sizeof from overflowing on a
    // huge count: with 100 bytes left and 8-byte entries, 12 fit and a count of 13 is refused.
    if (count > r.Remaining() / sizeof(TovBlockEntry) ||
        !r.Bytes(count * sizeof(TovBlockEntry), bytes))
        return false;
    entries.resize(count);
    if (count != 0)
        std::memcpy(entries.data(), bytes, count * sizeof(TovBlockEntry));
    return true;
}
} // namespace tov::rpc
