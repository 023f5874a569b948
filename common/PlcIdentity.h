#pragma once
// The identification of the system maker's own CPUs: the order number in the
// module identification list (SZL 0x0111, index 0x0081 or 7) starts with this
// text. The CPU type check of the communication server, the memory-card
// download of the client library and the simulator all compare these bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tov
{
// The four characters at offset 10 of the SZL answer (the first characters of
// the order number in the first record).
inline constexpr std::string_view kMakerIdentification = "RUVI";
inline constexpr std::size_t kMakerIdentificationOffset = 10;

// The SZL reads that the check makes: module identification, first the index
// that only the maker's CPUs answer, then the basic firmware identification.
inline constexpr std::uint16_t kSzlModuleIdentification = 0x0111;
inline constexpr std::uint16_t kSzlIndexMakerIdentification = 0x0081;
inline constexpr std::uint16_t kSzlIndexFirmwareIdentification = 0x0007;
} // namespace tov
