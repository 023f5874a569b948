#pragma once
// The frame layer of the 3964R procedure, free of any I/O: a frame body is
// STX ... DLE ETX BCC on the wire, every data byte 0x10 doubled, and the BCC
// is the XOR of every byte after STX up to and including ETX as transmitted.

#include <cstddef>
#include <cstdint>

namespace tov3964r
{
constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t NAK = 0x15;

// Writes the body to pOut with every DLE doubled and XORs each written byte
// into ucBcc; answers the number of bytes written. pOut holds 2 * length.
std::size_t StuffBody(const std::uint8_t* pBody, std::size_t length, std::uint8_t* pOut,
                      std::uint8_t& ucBcc);
} // namespace tov3964r

// Receives one frame byte by byte once its STX was answered with DLE. The
// caller stores the data bytes it is told to store and acts on the end.
class C3964RReceiver
{
public:
    enum class EResult
    {
        eNone,    // nothing to do (a repeated leading STX, half of a DLE pair, DLE ETX)
        eData,    // store the byte
        eGoodBcc, // the frame is complete and its block check is right
        eBadBcc,  // the block check differs: byte is the one received
        eBadDle,  // a DLE followed by something else than DLE or ETX: byte is that
    };
    struct SStep
    {
        EResult result;
        std::uint8_t byte;
    };

    // A frame begins (its STX was answered).
    void Begin();
    SStep Feed(std::uint8_t byte);
    // The block check accumulated so far: after DLE ETX, the expected BCC.
    std::uint8_t GetBcc() const { return m_ucBcc; }
    // Forgets any half-received DLE pair or frame end.
    void ClearFlags();

private:
    std::uint8_t m_ucBcc = 0;
    bool m_bDleReceived = false;
    bool m_bEtxAfterDle = false;
    bool m_bLeadingStx = false;
};
