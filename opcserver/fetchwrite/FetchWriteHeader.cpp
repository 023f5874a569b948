/*
 * Builds and checks the fixed 16-byte fetch/write headers byte by byte. A request carries the op
 * code, the area, the block number and a big-endian start and length. An answer is accepted only
 * when its fixed bytes and op code match. Start addresses are turned from bytes into words where
 * the PLC counts in words.
 */
#include "opcserver/fetchwrite/FetchWriteHeader.h"

#include <cstdio>

namespace tagserver
{
namespace
{
constexpr std::uint8_t kOpWrite = 3;
constexpr std::uint8_t kOpFetch = 5;
constexpr std::uint8_t kEmptyBlock = 0xFF;
} // namespace

void BuildFetchWriteHeader(std::uint8_t* pBuffer, std::int32_t iKind, FetchWriteOrgId eOrgId,
                           std::uint8_t byDBNumber, std::uint16_t wStart, std::uint16_t wLength)
{
    pBuffer[0] = 'S';
    pBuffer[1] = '5';
    pBuffer[2] = kFetchWriteHeaderSize;
    pBuffer[3] = 1; // identifier op code
    pBuffer[4] = 3; // length of the op code block
    pBuffer[5] = iKind == kFetchWriteKindWrite ? kOpWrite : kOpFetch;
    pBuffer[6] = 3; // identifier organisation block
    pBuffer[7] = 8; // length of the organisation block
    pBuffer[8] = eOrgId;
    // Only DB and DX requests carry a block number; any other area sends 0 there.
    pBuffer[9] = eOrgId == FetchWriteOrgDB || eOrgId == FetchWriteOrgDX ? byDBNumber : 0;
    // High byte first: a start of 300 (0x012C) is sent as 0x01 0x2C.
    pBuffer[10] = static_cast<std::uint8_t>(wStart >> 8);
    pBuffer[11] = static_cast<std::uint8_t>(wStart);
    pBuffer[12] = static_cast<std::uint8_t>(wLength >> 8);
    pBuffer[13] = static_cast<std::uint8_t>(wLength);
    pBuffer[14] = kEmptyBlock;
    pBuffer[15] = 2; // length of the empty block
}

std::uint16_t FetchWriteStart(S7ItemArea eArea, std::uint32_t ulByteNr, PLCType ePLCType)
{
    const bool bWords = eArea == S7AreaTimer || eArea == S7AreaCounter ||
                        (ePLCType == PLCTypeS5 && (eArea == S7AreaDB || eArea == S7AreaDX));
    // Word addressing halves the byte number and drops an odd remainder, so byte 21 of an S5 data
    // block starts at word 10.
    return static_cast<std::uint16_t>(bWords ? ulByteNr / 2 : ulByteNr);
}

bool IsFetchWriteAnswerHeader(const std::uint8_t* pHeader, std::uint8_t byOpCode)
{
    // Byte 5 holds the op code, so its entry here is only a placeholder.
    static constexpr std::uint8_t kLead[] = {'S', '5', kFetchWriteHeaderSize, 1, 3, 0, 0x0F, 3};
    for (std::size_t i = 0; i < sizeof kLead; ++i)
        if (pHeader[i] != (i == 5 ? byOpCode : kLead[i]))
            return false;
    return pHeader[9] == kEmptyBlock && pHeader[10] == 7;
}

std::string FetchWriteHeaderText(const std::uint8_t* pHeader)
{
    std::string strText;
    char szByte[4];
    for (std::uint32_t i = 0; i < kFetchWriteHeaderSize; ++i)
    {
        std::snprintf(szByte, sizeof szByte, i ? " %02x" : "%02x", pHeader[i]);
        strText += szByte;
    }
    return strText;
}
} // namespace tagserver
