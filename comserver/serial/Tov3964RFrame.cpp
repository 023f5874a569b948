/*
 * Implements the I/O-free 3964R frame layer. StuffBody escapes an outgoing body and folds every
 * written byte into the caller's block check. C3964RReceiver classifies incoming bytes one at a
 * time through three flags, and Begin must run before the first Feed of each frame to reset them.
 */
#include "comserver/serial/Tov3964RFrame.h"

namespace tov3964r
{
std::size_t StuffBody(const std::uint8_t* pBody, std::size_t length, std::uint8_t* pOut,
                      std::uint8_t& ucBcc)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const std::uint8_t byte = pBody[i];
        pOut[n++] = byte;
        ucBcc ^= byte;
        if (byte == DLE)
        {
            pOut[n++] = DLE;
            ucBcc ^= DLE;
        }
    }
    return n;
}
} // namespace tov3964r

using namespace tov3964r;

void C3964RReceiver::Begin()
{
    m_ucBcc = 0;
    m_bLeadingStx = true;
    ClearFlags();
}

void C3964RReceiver::ClearFlags()
{
    m_bDleReceived = false;
    m_bEtxAfterDle = false;
}

C3964RReceiver::SStep C3964RReceiver::Feed(std::uint8_t byte)
{
    // The adapter may repeat its STX before the body; those are not data.
    if (byte == STX && m_bLeadingStx)
        return {EResult::eNone, byte};
    m_bLeadingStx = false;

    // After DLE ETX the next byte is the BCC itself: it is compared with the accumulated XOR and
    // not folded into it.
    if (m_bEtxAfterDle)
        return {byte == m_ucBcc ? EResult::eGoodBcc : EResult::eBadBcc, byte};

    m_ucBcc ^= byte;
    if (byte == DLE)
    {
        // The flag toggles so DLEs pair up: 10 10 yields one data byte 0x10, while 10 03 ends the
        // body.
        m_bDleReceived = !m_bDleReceived;
        return m_bDleReceived ? SStep{EResult::eNone, byte} : SStep{EResult::eData, DLE};
    }
    if (byte == ETX && m_bDleReceived)
    {
        m_bEtxAfterDle = true;
        return {EResult::eNone, byte};
    }
    if (m_bDleReceived)
        return {EResult::eBadDle, byte};
    return {EResult::eData, byte};
}
