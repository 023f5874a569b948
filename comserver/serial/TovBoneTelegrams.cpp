/*
 * Builds the session telegrams that the PC sends to a serial MPI adapter and checks the adapter's
 * answers, working only on byte arrays. Each parser first checks the length and the two leading
 * bytes through Begins, and only then reads the fields it returns, so a short or foreign telegram
 * is rejected without reading past its end.
 */
#include "comserver/serial/TovBoneTelegrams.h"

#include <algorithm>
#include <cstring>

namespace tovbone
{
namespace
{
bool Begins(const std::uint8_t* pData, std::size_t size, std::size_t minSize,
            std::uint8_t ucCommand)
{
    // The length check comes first, so bytes 0 and 1 are read only when minSize covers them; every
    // caller passes at least 3, or 9 for the init confirmation.
    return size >= minSize && pData[0] == kSessionTelegram && pData[1] == ucCommand;
}
} // namespace

std::array<std::uint8_t, kInitLength>
BuildInit(std::uint8_t ucOwnAddress, std::int32_t lBusBaudrate, std::uint8_t ucHighestStation)
{
    std::uint8_t ucRate = 0x02;
    std::array<std::uint8_t, 6> head = {0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01};
    std::array<std::uint8_t, 4> middle = {0x14, 0x00, 0x00, 0x05};
    std::uint8_t ucLast = 0x02;
    // The bus baud rate picks the bytes: 19,200 replaces head, middle, rate and last byte,
    // 1,500,000 changes only the rate byte, and any other value keeps the defaults.
    if (lBusBaudrate == 19200)
    {
        head = {0x64, 0x00, 0x25, 0x00, 0x3C, 0x00};
        middle = {0x16, 0x00, 0x00, 0x0A};
        ucRate = 0x01;
        ucLast = 0x01;
    }
    else if (lBusBaudrate == 1500000)
        ucRate = 0x04;
    // The own address goes at index 16 and the highest station at index 17 of the 23 bytes.
    return {0x01,      0x03,      0x02,      0x27,    0x00,         head[0],
            head[1],   head[2],   head[3],   head[4], head[5],      middle[0],
            middle[1], middle[2], middle[3], ucRate,  ucOwnAddress, ucHighestStation,
            ucLast,    0x01,      0x01,      0x03,    0x81};
}

std::array<std::uint8_t, 3> BuildRequest(std::uint8_t ucCommand)
{
    return {kSessionTelegram, ucCommand, 0x02};
}

bool ParseInitConfirmation(const std::uint8_t* pData, std::size_t size, std::string& strVersion)
{
    if (!Begins(pData, size, 2 + kVersionLength, kInit))
        return false;
    const char* pText = reinterpret_cast<const char*>(pData + 2);
    // strnlen stops at kVersionLength, so a version without a terminating zero still ends at byte
    // 8.
    strVersion.assign(pText, strnlen(pText, kVersionLength));
    return true;
}

bool IsExitConfirmation(const std::uint8_t* pData, std::size_t size)
{
    return Begins(pData, size, 3, kExit) && pData[2] == 0x20;
}

bool ParseStatusAnswer(const std::uint8_t* pData, std::size_t size, std::uint8_t& ucStatus)
{
    if (!Begins(pData, size, kStatusAnswerMin, kStatus))
        return false;
    ucStatus = pData[5];
    return true;
}

bool ParseStationListAnswer(const std::uint8_t* pData, std::size_t size, StationList& list)
{
    if (!Begins(pData, size, kStationListAnswerMin, kStationList))
        return false;
    // The size check before this line guarantees that all 129 bytes from offset 4 are present.
    std::copy_n(pData + 4, kStationListLength, list.begin());
    return true;
}
} // namespace tovbone
