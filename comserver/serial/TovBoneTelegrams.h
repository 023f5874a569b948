#pragma once
// The session telegrams between the PC and a serial MPI adapter, as bodies of
// 3964R frames: builders for what the PC sends and parsers for the adapter's
// answers. Pure functions over bytes, so the session can be fed in tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tovbone
{
constexpr std::uint8_t kLineTelegram = 0x00;
constexpr std::uint8_t kSessionTelegram = 0x01;

constexpr std::uint8_t kInit = 0x03;
constexpr std::uint8_t kExit = 0x04;
constexpr std::uint8_t kStationList = 0x07;
constexpr std::uint8_t kStatus = 0x08;

constexpr std::size_t kInitLength = 23;
constexpr std::size_t kVersionLength = 7;
constexpr std::size_t kStationListLength = 129;
constexpr std::size_t kStatusAnswerMin = 7;
constexpr std::size_t kStationListAnswerMin = 4 + kStationListLength;

using StationList = std::array<std::uint8_t, kStationListLength>;

// The initialisation with the bus parameters of the bus baud rate; any rate
// other than 19,200 and 1,500,000 gets those of 187,500.
std::array<std::uint8_t, kInitLength>
BuildInit(std::uint8_t ucOwnAddress, std::int32_t lBusBaudrate, std::uint8_t ucHighestStation);
// The three-byte requests 01 cc 02 of the exit, status and station list.
std::array<std::uint8_t, 3> BuildRequest(std::uint8_t ucCommand);

// An initialisation confirmation: at least 9 bytes beginning 01 03; the
// version text is bytes 2 to 8 up to the first zero.
bool ParseInitConfirmation(const std::uint8_t* pData, std::size_t size, std::string& strVersion);
// An exit confirmation: at least 3 bytes beginning 01 04 20.
bool IsExitConfirmation(const std::uint8_t* pData, std::size_t size);
// A status answer: at least 7 bytes beginning 01 08; byte 5 is the status.
bool ParseStatusAnswer(const std::uint8_t* pData, std::size_t size, std::uint8_t& ucStatus);
// A station-list answer: at least 133 bytes beginning 01 07; bytes 4 to 132.
bool ParseStationListAnswer(const std::uint8_t* pData, std::size_t size, StationList& list);
} // namespace tovbone
