#pragma once
// The line telegrams between the PC and a PLC on the MPI bus, as bodies of
// 3964R frames behind the adapter session: builders for what the PC sends and
// the checks of what the PLC answers. Pure functions over bytes, shared by the
// communication server's lines and the simulator's stations (the header
// 00 <byte 1> <destination> <source> is the same in both directions).

#include "common/TovResult.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovmpiline
{
using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

constexpr std::uint8_t kLineTelegram = 0x00;
constexpr std::uint8_t kCrByte1 = 0x0D;
constexpr std::uint8_t kByte1 = 0x0C;

// Byte 4: the function of a telegram.
constexpr std::uint8_t kCR = 0xE0;
constexpr std::uint8_t kCC = 0xD0;
constexpr std::uint8_t kCT = 0x05;
constexpr std::uint8_t kDMF0 = 0xF0; // a fragment with more to follow
constexpr std::uint8_t kDMF1 = 0xF1; // the last fragment
constexpr std::uint8_t kDMC = 0xB0;
constexpr std::uint8_t kDR = 0x80;
constexpr std::uint8_t kDC = 0xC0;

constexpr std::size_t kHeaderLength = 5; // 00, byte 1, destination, source, function
constexpr std::size_t kSequenceOffset = 5;
constexpr std::size_t kUserDataOffset = 6;
constexpr std::size_t kAckOffset = 6; // the acknowledged number of a DMC
constexpr std::uint16_t kPduSizeBeforeNegotiation = 240;

struct SHeader
{
    std::uint8_t ucByte1 = 0;
    std::uint8_t ucDestinationSap = 0; // the local SAP in what the PC receives
    std::uint8_t ucSourceSap = 0;      // the PLC's SAP in what the PC receives
    std::uint8_t ucFunction = 0;
};

// A line telegram: at least 5 bytes beginning with 00.
bool ParseHeader(ByteSpan telegram, SHeader& header);

// n -> n + 1; after 255 comes 1 (0 only after a reset).
std::uint8_t NextSequence(std::uint8_t ucSequence);

// 00 0D 00 l, then the user CR string with its option string (02 <PLC> 01 00
// when the option string is empty), or the default CR without a user string.
Bytes BuildCR(std::uint8_t ucLocalSap, std::uint8_t ucPlcAddress, ByteSpan userCr,
              ByteSpan userCrOption);
// 00 0C r l and the user CT string, or 05 01.
Bytes BuildCT(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, ByteSpan userCt);
// The S7 setup communication in one last fragment, proposing the PDU size.
Bytes BuildPduSizeRequest(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap,
                          std::uint8_t ucSequence, std::uint16_t uPduSize);
// 00 0C r l F0|F1 s and the user data.
Bytes BuildDM(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, bool bLast,
              std::uint8_t ucSequence, ByteSpan userData);
Bytes BuildDMC(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, std::uint8_t ucAcknowledged);
// 00 0C r l and the user DR string, or 80.
Bytes BuildDR(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, ByteSpan userDr);
Bytes BuildDC(std::uint8_t ucDrByte1, std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap);

// The PLC's answer to the PDU-size request, a last fragment: its sequence
// number must be the expected one (TOV_E_INVALID_REMOTE_SEQUENCE), its S7
// setup answer must have the fixed bytes (TOV_I_NOT_A_PDU_MSG at the first
// mismatch or when it ends too early). On success uPduSize is the granted size.
TovResult CheckPduSizeAnswer(ByteSpan telegram, std::uint8_t ucExpectedSequence,
                             std::uint16_t& uPduSize);
} // namespace tovmpiline
