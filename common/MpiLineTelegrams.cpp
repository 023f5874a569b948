/*
 * Builds and checks the line telegrams exchanged with a PLC over the MPI bus: each builder starts
 * from the same four-byte header and appends a function byte or a string from the caller, and DM
 * telegrams carry a sequence number and S7 user data. BuildPduSizeRequest wraps an S7 setup job in
 * one last DM, and CheckPduSizeAnswer compares the reply against a table of fixed bytes to read
 * the granted size.
 */
#include "common/MpiLineTelegrams.h"

#include "common/IsoS7Codec.h"

#include <array>

namespace tovmpiline
{
namespace
{
// This is the PDU reference of the setup job; the answer's reference bytes are not compared.
constexpr std::uint16_t kPduSizeRequestReference = 0x0200;

Bytes Header(std::uint8_t ucByte1, std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap)
{
    return {kLineTelegram, ucByte1, ucRemoteSap, ucLocalSap};
}

void Append(Bytes& out, ByteSpan bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The S7 setup answer from byte 6 on: the fixed bytes by index; the PDU
// reference (4, 5) is not compared, 18 and 19 are the granted size.
struct SExpected
{
    std::size_t index;
    std::uint8_t value;
};
// The answer has 20 bytes from the user data on, and the first 18 are fixed except the reference
// at 4 and 5.
constexpr std::size_t kSetupAnswerFixed = 18;
constexpr std::size_t kSetupAnswerLength = 20;
constexpr std::size_t kPduReference = 4;
constexpr std::array<SExpected, 6> kSetupAnswerBytes = {
    {{0, 0x32}, {1, 0x03}, {7, 0x08}, {12, 0xF0}, {15, 0x01}, {17, 0x02}}};

// An index not in the table expects 0x00, so the table lists only the nonzero bytes.
std::uint8_t ExpectedAt(std::size_t index)
{
    for (const SExpected& expected : kSetupAnswerBytes)
        if (expected.index == index)
            return expected.value;
    return 0x00;
}
} // namespace

bool ParseHeader(ByteSpan telegram, SHeader& header)
{
    if (telegram.size() < kHeaderLength || telegram[0] != kLineTelegram)
        return false;
    header = {telegram[1], telegram[2], telegram[3], telegram[4]};
    return true;
}

std::uint8_t NextSequence(std::uint8_t ucSequence)
{
    // 255 wraps to 1 and skips 0: 254 -> 255 -> 1.
    return ucSequence == 0xFF ? 1 : static_cast<std::uint8_t>(ucSequence + 1);
}

Bytes BuildCR(std::uint8_t ucLocalSap, std::uint8_t ucPlcAddress, ByteSpan userCr,
              ByteSpan userCrOption)
{
    Bytes out = Header(kCrByte1, 0x00, ucLocalSap);
    // Without a user CR the default CR is sent whole and the option string is ignored; the PLC
    // address goes into its byte 13.
    if (userCr.empty())
    {
        const std::uint8_t defaultCr[] = {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02,         0x01, 0x06,
                                          0x01, 0x00, 0x00, 0x01, 0x02, ucPlcAddress, 0x01, 0x00};
        Append(out, defaultCr);
        return out;
    }
    Append(out, userCr);
    if (userCrOption.empty())
    {
        const std::uint8_t defaultOption[] = {0x02, ucPlcAddress, 0x01, 0x00};
        Append(out, defaultOption);
    }
    else
        Append(out, userCrOption);
    return out;
}

Bytes BuildCT(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, ByteSpan userCt)
{
    Bytes out = Header(kByte1, ucRemoteSap, ucLocalSap);
    // Without a user string the CT is the function byte 05 followed by 01.
    if (userCt.empty())
        out.insert(out.end(), {kCT, 0x01});
    else
        Append(out, userCt);
    return out;
}

Bytes BuildPduSizeRequest(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap,
                          std::uint8_t ucSequence, std::uint16_t uPduSize)
{
    // Setup communication with one job calling and two called, as the PLCs on
    // the bus expect it.
    const std::uint8_t param[] = {isos7::kFuncSetup,
                                  0x00,
                                  0x00,
                                  0x01,
                                  0x00,
                                  0x02,
                                  static_cast<std::uint8_t>(uPduSize >> 8),
                                  static_cast<std::uint8_t>(uPduSize)};
    // The job uses reference 0x0200 and fits in one fragment, so it is sent as F1.
    return BuildDM(ucRemoteSap, ucLocalSap, true, ucSequence,
                   isos7::BuildJob(kPduSizeRequestReference, param, {}));
}

Bytes BuildDM(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, bool bLast,
              std::uint8_t ucSequence, ByteSpan userData)
{
    Bytes out = Header(kByte1, ucRemoteSap, ucLocalSap);
    out.reserve(kUserDataOffset + userData.size());
    out.push_back(bLast ? kDMF1 : kDMF0);
    out.push_back(ucSequence);
    Append(out, userData);
    return out;
}

Bytes BuildDMC(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, std::uint8_t ucAcknowledged)
{
    Bytes out = Header(kByte1, ucRemoteSap, ucLocalSap);
    out.insert(out.end(), {kDMC, 0x01, ucAcknowledged});
    return out;
}

Bytes BuildDR(std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap, ByteSpan userDr)
{
    Bytes out = Header(kByte1, ucRemoteSap, ucLocalSap);
    if (userDr.empty())
        out.push_back(kDR);
    else
        Append(out, userDr);
    return out;
}

Bytes BuildDC(std::uint8_t ucDrByte1, std::uint8_t ucRemoteSap, std::uint8_t ucLocalSap)
{
    // Byte 1 comes from the caller instead of the fixed 0x0C.
    Bytes out = Header(ucDrByte1, ucRemoteSap, ucLocalSap);
    out.push_back(kDC);
    return out;
}

TovResult CheckPduSizeAnswer(ByteSpan telegram, std::uint8_t ucExpectedSequence,
                             std::uint16_t& uPduSize)
{
    // The sequence byte at offset 5 must exist and match before any S7 content is read; a telegram
    // too short for it reports a sequence error.
    if (telegram.size() <= kSequenceOffset || telegram[kSequenceOffset] != ucExpectedSequence)
        return tov::TOV_E_INVALID_REMOTE_SEQUENCE;
    const ByteSpan answer = telegram.subspan(kUserDataOffset);
    // The answer starts at offset 6, and fewer than 20 bytes cannot hold the granted size.
    if (answer.size() < kSetupAnswerLength)
        return tov::TOV_I_NOT_A_PDU_MSG;
    for (std::size_t i = 0; i < kSetupAnswerFixed; ++i)
    {
        if (i == kPduReference || i == kPduReference + 1)
            continue;
        if (answer[i] != ExpectedAt(i))
            return tov::TOV_I_NOT_A_PDU_MSG;
    }
    // Bytes 18 and 19 hold the granted size, big-endian: 00 F0 gives 240.
    uPduSize = static_cast<std::uint16_t>((answer[kSetupAnswerFixed] << 8) |
                                          answer[kSetupAnswerFixed + 1]);
    return tov::TOV_OK;
}
} // namespace tovmpiline
