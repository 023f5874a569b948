#pragma once
// The system status lists that Cpubench reads, checked and taken apart. An
// answer is the buffer TovSZLRead fills: the four header words (list id,
// index, record length, record count) in host order, then the records,
// big-endian. Pure functions, so every answer can be tested without a CPU.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cpubench
{
constexpr std::uint16_t kSzlModuleIdentification = 0x0111;
constexpr std::uint16_t kSzlHardwareIdentification = 0x0E11;
constexpr std::uint16_t kSzlMakerLeds = 0x0E19;
constexpr std::uint16_t kSzlLeds = 0x0019;
constexpr std::uint16_t kSzlCommunicationStatus = 0x0132;

constexpr std::int32_t kIdentAnswerBytes = 36;
constexpr std::int32_t kLedAnswerBytes = 408; // 100 records at most
constexpr std::int32_t kModeSwitchAnswerBytes = 48;

struct SSzlHeader
{
    std::uint16_t uId = 0;
    std::uint16_t uIndex = 0;
    std::uint16_t uRecordLength = 0;
    std::uint16_t uRecordCount = 0;
};

// The header of an answer; all zero when it is shorter than a header.
SSzlHeader SzlHeader(std::span<const std::uint8_t> answer);
// The big-endian word at a byte of the first record (0 when beyond the answer).
std::uint16_t SzlRecordWord(std::span<const std::uint8_t> answer, std::size_t nRecordByte);

// A module identification record of the index: 36 bytes, one record of 28
// whose index word is the index. Order number (the PLC's Windows-1252 text,
// as UTF-8 without blanks at the ends) and version (record bytes 24 to 27,
// least significant first).
bool IsPlausibleIdentRecord(std::span<const std::uint8_t> answer, std::uint16_t uIndex);
std::string IdentOrderNumber(std::span<const std::uint8_t> answer);
std::uint32_t IdentVersion(std::span<const std::uint8_t> answer);
// The hardware identification: 36 bytes and records of 28 (the index is not compared).
bool IsPlausibleHardwareRecord(std::span<const std::uint8_t> answer);

// One LED of the status dialog: its name, the control that shows it, its id in the lists.
struct SLedEntry
{
    const char* pszName;
    std::int32_t nControlId;
    std::uint16_t uLedId;
};
constexpr std::size_t kLedCount = 10;
extern const std::array<SLedEntry, kLedCount> kLedTable;

// LED states as the status dialog shows them.
constexpr std::int32_t kLedUnknown = -1;
constexpr std::int32_t kLedOff = 0;
constexpr std::int32_t kLedOn = 1;
constexpr std::int32_t kLedFlashingSlowly = 2;
constexpr std::int32_t kLedFlashingFast = 3;

// Records of 4 bytes and exactly as many bytes as the header counts.
bool IsPlausibleLedList(std::span<const std::uint8_t> answer);
// Sets the state of every entry that has a record in the list (the first
// record of its id); the others keep theirs.
void ApplyLedList(std::span<const std::uint8_t> answer, std::span<const SLedEntry> table,
                  std::span<std::int32_t> states);

// The communication status list index 4: 48 bytes, record index 4, records
// of 40; the mode-switch position (1 RUN, 2 RUN-P, 3 STOP, 4 MRES).
bool IsPlausibleModeSwitch(std::span<const std::uint8_t> answer);
std::uint16_t ModeSwitchPosition(std::span<const std::uint8_t> answer);
} // namespace cpubench
