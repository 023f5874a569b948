/*
 * Parses system status list answers: an eight-byte header of four host-order words, followed by
 * records whose words are big-endian. The plausibility checks test size, record length and, where
 * one applies, the record index, and should pass before the readers run. ApplyLedList maps LED
 * records through kLedTable into dialog states. The identification readers give the order number
 * and version, and ModeSwitchPosition gives the switch word.
 */
#include "cpubench/core/SzlAnswers.h"

#include "platform/Cp1252.h"
#include "platform/IniFile.h"

#include <cstring>

namespace cpubench
{
namespace
{
constexpr std::size_t kHeaderBytes = 8;
constexpr std::uint16_t kIdentRecordBytes = 28;
constexpr std::uint16_t kLedRecordBytes = 4;
constexpr std::uint16_t kModeSwitchIndex = 4;
constexpr std::uint16_t kModeSwitchRecordBytes = 40;

// memcpy reads the word at any alignment, in host byte order, unlike SzlRecordWord.
std::uint16_t HostWord(std::span<const std::uint8_t> answer, std::size_t at)
{
    std::uint16_t word = 0;
    std::memcpy(&word, answer.data() + at, sizeof word);
    return word;
}
} // namespace

// The third value is compared with the first word of each LED record; the second is the dialog LED
// control.
const std::array<SLedEntry, kLedCount> kLedTable = {{
    {"PLC-RUN", 1018, 0x0004},
    {"PLC-STOP", 1019, 0x0005},
    {"PLC-SF", 1020, 0x0001},
    {"PLC-MCC", 1021, 0x1000},
    {"PLC-FRCE", 1022, 0x0006},
    {"PLC-DESL", 1023, 0x1001},
    {"PB-M Run", 1013, 0x2000},
    {"PB-M Err", 1014, 0x2001},
    {"PB-M DE", 1015, 0x2002},
    {"PB-M IF", 1016, 0x2003},
}};

SSzlHeader SzlHeader(std::span<const std::uint8_t> answer)
{
    // A short answer gives a zeroed header, so every record-length check fails on it.
    if (answer.size() < kHeaderBytes)
        return {};
    return {HostWord(answer, 0), HostWord(answer, 2), HostWord(answer, 4), HostWord(answer, 6)};
}

std::uint16_t SzlRecordWord(std::span<const std::uint8_t> answer, std::size_t nRecordByte)
{
    const std::size_t at = kHeaderBytes + nRecordByte;
    if (at + 2 > answer.size())
        return 0;
    // Big-endian: record bytes 0x12 0x34 give 0x1234. Reads past the end give 0.
    return static_cast<std::uint16_t>(answer[at] << 8 | answer[at + 1]);
}

bool IsPlausibleIdentRecord(std::span<const std::uint8_t> answer, std::uint16_t uIndex)
{
    return answer.size() == kIdentAnswerBytes &&
           SzlHeader(answer).uRecordLength == kIdentRecordBytes &&
           SzlRecordWord(answer, 0) == uIndex;
}

bool IsPlausibleHardwareRecord(std::span<const std::uint8_t> answer)
{
    return answer.size() == kIdentAnswerBytes &&
           SzlHeader(answer).uRecordLength == kIdentRecordBytes;
}

std::string IdentOrderNumber(std::span<const std::uint8_t> answer)
{
    if (answer.size() < kIdentAnswerBytes)
        return {};
    // The order number starts at record byte 2, is at most 20 bytes long and ends at the first
    // NUL.
    const char* pText = reinterpret_cast<const char*>(answer.data() + kHeaderBytes + 2);
    const std::string text(pText, ::strnlen(pText, 20));
    return std::string(platform::TrimBlanks(platform::Cp1252ToUtf8(text)));
}

std::uint32_t IdentVersion(std::span<const std::uint8_t> answer)
{
    if (answer.size() < kIdentAnswerBytes)
        return 0;
    const std::uint8_t* p = answer.data() + kHeaderBytes + 24;
    // Little-endian at record byte 24: bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsPlausibleLedList(std::span<const std::uint8_t> answer)
{
    const SSzlHeader header = SzlHeader(answer);
    // The size must match the header's count exactly: three records need 8 + 3 * 4 = 20 bytes.
    return answer.size() >= kHeaderBytes && header.uRecordLength == kLedRecordBytes &&
           answer.size() == kHeaderBytes + std::size_t{kLedRecordBytes} * header.uRecordCount;
}

void ApplyLedList(std::span<const std::uint8_t> answer, std::span<const SLedEntry> table,
                  std::span<std::int32_t> states)
{
    const std::size_t nRecords = SzlHeader(answer).uRecordCount;
    // For each table entry the first record with a matching id sets its state; entries with no
    // such record keep their previous state.
    for (std::size_t e = 0; e < table.size() && e < states.size(); ++e)
        for (std::size_t r = 0; r < nRecords; ++r)
        {
            const std::size_t at = kHeaderBytes + r * kLedRecordBytes;
            // Stops at a truncated record, so an answer that was never checked cannot be read past
            // its end.
            if (at + kLedRecordBytes > answer.size())
                break;
            if (static_cast<std::uint16_t>(answer[at] << 8 | answer[at + 1]) != table[e].uLedId)
                continue;
            const std::uint8_t uOn = answer[at + 2];
            const std::uint8_t uFlash = answer[at + 3];
            // A zero on-byte means off, whatever the flash byte says; otherwise flash 0 is steady,
            // 1 is fast and any other value is slow.
            if (uOn == 0)
                states[e] = kLedOff;
            else if (uFlash == 0)
                states[e] = kLedOn;
            else if (uFlash == 1)
                states[e] = kLedFlashingFast;
            else
                states[e] = kLedFlashingSlowly;
            break;
        }
}

bool IsPlausibleModeSwitch(std::span<const std::uint8_t> answer)
{
    return answer.size() == kModeSwitchAnswerBytes &&
           SzlRecordWord(answer, 0) == kModeSwitchIndex &&
           SzlHeader(answer).uRecordLength == kModeSwitchRecordBytes;
}

std::uint16_t ModeSwitchPosition(std::span<const std::uint8_t> answer)
{
    // The position is the big-endian word at record byte 8; a short answer gives 0.
    return SzlRecordWord(answer, 8);
}
} // namespace cpubench
