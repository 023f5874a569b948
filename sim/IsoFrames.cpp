/*
 * Implements RFC 1006 framing for the simulated CPU. A reader buffers stream bytes and cuts out
 * whole TPKT packets by their length field, and a parser pulls the TPDU fields out of one packet.
 * Builders produce connect confirm, disconnect request and data frames already wrapped in a TPKT
 * header. A parsed data TPDU's userData points into the packet it came from, so that packet must
 * outlive it.
 */
#include "sim/IsoFrames.h"

#include <algorithm>

namespace sim
{
namespace
{
constexpr std::uint8_t kTpktVersion = 3;

ByteVector WithTpkt(const ByteVector& tpdu)
{
    // Byte 1 stays zero. Bytes 2 and 3 hold the total length including the header, big endian, so
    // a 7-byte TPDU gives length 11.
    ByteVector out(kTpktHeaderSize + tpdu.size());
    out[0] = kTpktVersion;
    SetU16(out, 2, static_cast<std::uint16_t>(out.size()));
    std::copy(tpdu.begin(), tpdu.end(), out.begin() + kTpktHeaderSize);
    return out;
}
} // namespace

void CTpktReader::Feed(ByteSpan bytes)
{
    m_Buffer.insert(m_Buffer.end(), bytes.begin(), bytes.end());
}

CTpktReader::EResult CTpktReader::Next(ByteVector& packet)
{
    if (m_Buffer.size() < kTpktHeaderSize)
        return EResult::NeedMore;
    const std::size_t length = GetU16(m_Buffer, 2);
    // A wrong version, or a length too short for the header plus two TPDU bytes, returns Bad
    // without consuming anything.
    if (m_Buffer[0] != kTpktVersion || length < kTpktHeaderSize + 2)
        return EResult::Bad;
    if (m_Buffer.size() < length)
        return EResult::NeedMore;
    packet.assign(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(length));
    // Only this packet is removed; bytes of any following packet stay buffered for the next call.
    m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return EResult::Packet;
}

bool ParseTpdu(ByteSpan packet, STpdu& out)
{
    if (packet.size() < kTpktHeaderSize + 2)
        return false;
    const ByteSpan tpdu = packet.subspan(kTpktHeaderSize);
    // li counts the header bytes after itself, so the TPDU header spans li + 1 bytes.
    const std::size_t li = tpdu[0];
    if (li + 1 > tpdu.size() || li < 1)
        return false;
    // The low nibble is masked off so only the TPDU type is compared.
    out.uCode = tpdu[1] & 0xF0;
    if (out.uCode == kTpduDT)
    {
        // A DT header here is exactly the code byte and one more byte, whose top bit marks the
        // last fragment.
        if (li != 2)
            return false;
        out.bLast = (tpdu[2] & 0x80) != 0;
        out.userData = tpdu.subspan(3);
        return true;
    }
    // Other TPDU types are accepted with only uCode set, and the caller decides what to do with
    // them.
    if (out.uCode != kTpduCR && out.uCode != kTpduDR)
        return true;
    // The fixed part of CR and DR: destination and source reference, class or reason.
    if (li < 6 || tpdu.size() != li + 1)
        return false;
    // Offsets 2 and 3 hold the destination reference, which is not kept. The source reference at 4
    // and 5 is what the session echoes back in its reply.
    out.uSourceRef = GetU16(tpdu, 4);
    out.uClass = tpdu[6];
    // Each parameter is a code, a length byte and a value. A parameter running past the header
    // makes the whole TPDU malformed, and unknown codes are skipped. For example, C1 02 01 00 sets
    // a two-byte calling TSAP.
    for (std::size_t at = 7; at < li + 1;)
    {
        if (at + 2 > li + 1 || at + 2 + tpdu[at + 1] > li + 1)
            return false;
        const std::uint8_t code = tpdu[at];
        const ByteSpan value = tpdu.subspan(at + 2, tpdu[at + 1]);
        // A TPDU size parameter of any length other than 1 is skipped.
        if (code == kParamTpduSize && value.size() == 1)
            out.tpduSizeCode = value[0];
        else if (code == kParamCallingTsap)
            out.callingTsap.assign(value.begin(), value.end());
        else if (code == kParamCalledTsap)
            out.calledTsap.assign(value.begin(), value.end());
        at += 2 + value.size();
    }
    return true;
}

ByteVector BuildConnectConfirm(std::uint16_t destinationRef, std::uint16_t sourceRef,
                               std::optional<std::uint8_t> tpduSizeCode, ByteSpan callingTsap,
                               ByteSpan calledTsap)
{
    // The length indicator starts at 0 and is patched once all parameters are appended.
    ByteVector tpdu = {0x00, kTpduCC};
    PutU16(tpdu, destinationRef);
    PutU16(tpdu, sourceRef);
    tpdu.push_back(0x00); // class 0
    if (tpduSizeCode)
        tpdu.insert(tpdu.end(), {kParamTpduSize, 0x01, *tpduSizeCode});
    // Both TSAPs are echoed as received, each as a code, one length byte and the value.
    for (const auto& [code, tsap] :
         {std::pair{kParamCallingTsap, callingTsap}, std::pair{kParamCalledTsap, calledTsap}})
    {
        tpdu.push_back(code);
        tpdu.push_back(static_cast<std::uint8_t>(tsap.size()));
        tpdu.insert(tpdu.end(), tsap.begin(), tsap.end());
    }
    // With no size parameter and two 2-byte TSAPs the TPDU is 7 + 4 + 4 = 15 bytes, so li becomes
    // 14.
    tpdu[0] = static_cast<std::uint8_t>(tpdu.size() - 1);
    return WithTpkt(tpdu);
}

ByteVector BuildDisconnectRequest(std::uint16_t destinationRef, std::uint16_t sourceRef,
                                  std::uint8_t reason)
{
    // The length indicator is fixed at 6: the code, two references and the reason byte.
    ByteVector tpdu = {0x06, kTpduDR};
    PutU16(tpdu, destinationRef);
    PutU16(tpdu, sourceRef);
    tpdu.push_back(reason);
    return WithTpkt(tpdu);
}

std::vector<ByteVector> BuildDataTpdus(ByteSpan message, std::size_t maxData)
{
    // A zero limit is raised to 1 so every pass of the loop advances.
    maxData = std::max<std::size_t>(maxData, 1);
    std::vector<ByteVector> frames;
    std::size_t offset = 0;
    // The do-while makes an empty message still yield one last DT with no data. For example, 300
    // bytes at maxData 128 give frames of 128, 128 and 44 bytes, and only the last carries 0x80.
    do
    {
        const std::size_t take = std::min(maxData, message.size() - offset);
        const bool last = offset + take == message.size();
        ByteVector tpdu = {0x02, kTpduDT, static_cast<std::uint8_t>(last ? 0x80 : 0x00)};
        tpdu.insert(tpdu.end(), message.begin() + offset, message.begin() + offset + take);
        frames.push_back(WithTpkt(tpdu));
        offset += take;
    } while (offset < message.size());
    return frames;
}
} // namespace sim
