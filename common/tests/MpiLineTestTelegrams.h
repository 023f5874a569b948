#pragma once
// Line telegrams written out byte by byte, for the tests of the codec, the
// line and the simulated stations.

#include "common/MpiLineTelegrams.h"

namespace tovmpiline::test
{
// The default CR of the local SAP to the PLC's address.
inline Bytes DefaultCr(std::uint8_t ucLocalSap, std::uint8_t ucPlcAddress)
{
    return {0x00, 0x0D, 0x00, ucLocalSap, 0xE0, 0x04, 0x00, 0x80,         0x00, 0x02,
            0x01, 0x06, 0x01, 0x00,       0x00, 0x01, 0x02, ucPlcAddress, 0x01, 0x00};
}

// The PLC's answer to the PDU-size request, as a last fragment to the local SAP.
inline Bytes SetupAnswer(std::uint8_t ucLocalSap, std::uint8_t ucPlcSap, std::uint8_t ucSequence,
                         std::uint16_t uPduSize, std::uint8_t ucAmqCalled = 2)
{
    return {0x00,
            kByte1,
            ucLocalSap,
            ucPlcSap,
            kDMF1,
            ucSequence,
            0x32,
            0x03,
            0x00,
            0x00,
            0x44,
            0x55,
            0x00,
            0x08,
            0x00,
            0x00,
            0x00,
            0x00,
            0xF0,
            0x00,
            0x00,
            0x01,
            0x00,
            ucAmqCalled,
            static_cast<std::uint8_t>(uPduSize >> 8),
            static_cast<std::uint8_t>(uPduSize)};
}
} // namespace tovmpiline::test
