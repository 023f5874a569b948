// The CPU state reads and the CPU commands of the PLC connection.

#include "cpubench/core/PlcConnection.h"

#include "common/TovResult.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace cpubench
{
namespace
{
// ReadList classifies only this result as Refused. ChangeMode and CopyRamToRom trace sCpuError
// with kCodePlc only for this result.
constexpr TovResult kRefused = tov::TOV_A_COMMAND_NOT_POSSIBLE; // with the CPU's error word
// Selects trace text 203 and message 202 in CopyRamToRom.
constexpr std::uint16_t kErrorWrongMode = 0xD081;
// The pause after the stop in CopyRamToRom, passed to platform::Timeout together with the key
// CpubenchCopyPause.
constexpr std::uint32_t kCopyPauseMs = 1000;
// The size of the copy job's answer buffer, also passed to the library by pointer as the answer
// length.
constexpr std::uint16_t kCopyAnswerBytes = 100;

// The PI job that copies the program from RAM to ROM ("_MODU" with "EP").
constexpr std::array<std::uint8_t, 18> kCopyRamToRomJob = {0x28, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0x00, 0xFD, 0x00, 0x02, 0x45, 0x50,
                                                           0x05, 0x5F, 0x4D, 0x4F, 0x44, 0x55};

constexpr std::int32_t kTextPossiblyForeign = 127;
constexpr std::int32_t kTextIdentOk = 128;
constexpr std::int32_t kTextLineLost = 132;
constexpr std::int32_t kTextIdentStart = 133;
constexpr std::int32_t kTextStandardPlc = 135;
constexpr std::int32_t kTextLedOk = 144;
constexpr std::int32_t kTextLedImplausible = 145;
constexpr std::int32_t kTextLedFailed = 147;
constexpr std::int32_t kTextLedStart = 173;

using SReadTexts = CPlcConnection::SReadTexts;
// ReadIdentRecord replaces nStart with its nStartText on each call; the other four texts stay.
constexpr SReadTexts kIdentTexts = {kTextIdentStart, kTextIdentOk, 129, 130, 131};
constexpr SReadTexts kHardwareTexts = {138, 139, 140, 141, 142};
constexpr SReadTexts kModeSwitchTexts = {151, 152, 153, 154, 155};

// Writes to stderr, not to the trace. ReadOne passes the buffer size as the expected length and
// the answer's first record word as the received index.
void ReportImplausible(std::int32_t nExpectedLength, std::size_t nLength,
                       std::uint16_t uExpectedIndex, std::uint16_t uIndex)
{
    std::fprintf(stderr,
                 "TovSZLRead unplausiebel\n -> Angefordert: %lu Bytes; Erhalten: %lu Bytes\n -> "
                 "Angefordert: Satz %lu; Erhalten: Satz %lu\n",
                 static_cast<unsigned long>(nExpectedLength), static_cast<unsigned long>(nLength),
                 static_cast<unsigned long>(uExpectedIndex), static_cast<unsigned long>(uIndex));
}
} // namespace

// The answer is zero-filled to nBufferSize before the call and cut to the reported length
// afterwards. Any result but TOV_OK, or a length outside 0..nBufferSize, leaves it empty. Example:
// with a buffer of 100 and TOV_OK, a reported length of 28 keeps 28 bytes and a reported length of
// 120 keeps none.
CPlcConnection::EReadOutcome CPlcConnection::ReadList(std::uint16_t uId, std::uint16_t uIndex,
                                                      std::int32_t nBufferSize,
                                                      std::vector<std::uint8_t>& answer,
                                                      TovResult& result, std::int16_t& sCpuError)
{
    answer.assign(static_cast<std::size_t>(nBufferSize), 0);
    std::int32_t lLength = 0;
    sCpuError = 0;
    result = m_Library.TovSZLRead(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine,
                                  static_cast<std::int16_t>(uId), static_cast<std::int16_t>(uIndex),
                                  nBufferSize, &lLength, answer.data(), &sCpuError);
    answer.resize(result == tov::TOV_OK && lLength >= 0 && lLength <= nBufferSize
                      ? static_cast<std::size_t>(lLength)
                      : 0);
    if (result == tov::TOV_OK)
        return EReadOutcome::Answered;
    // Every error other than kRefused is Failed.
    return result == kRefused ? EReadOutcome::Refused : EReadOutcome::Failed;
}

// Writes the start text, the outcome and the line check into trace, in that order. Only an
// Answered outcome can return true, and only when isPlausible accepts the trimmed answer.
// onRefused runs only for a refusal, after the refusal is traced.
bool CPlcConnection::ReadOne(std::uint16_t uId, std::uint16_t uIndex, std::int32_t nBufferSize,
                             const SReadTexts& texts, CTraceObject& trace,
                             std::vector<std::uint8_t>& answer,
                             const std::function<bool(std::span<const std::uint8_t>)>& isPlausible,
                             const std::function<void()>& onRefused)
{
    Trace(&trace, kTraceInfo, texts.nStart);
    TovResult result = 0;
    std::int16_t sCpuError = 0;
    bool bRead = false;
    switch (ReadList(uId, uIndex, nBufferSize, answer, result, sCpuError))
    {
    case EReadOutcome::Answered:
        Trace(&trace, kTraceSuccess, texts.nSuccess);
        bRead = isPlausible(answer);
        if (!bRead)
        {
            Trace(&trace, kTraceWarning, texts.nImplausible);
            ReportImplausible(nBufferSize, answer.size(), uIndex, SzlRecordWord(answer, 0));
        }
        break;
    case EReadOutcome::Refused:
        Trace(&trace, kTraceWarning, texts.nRefused, static_cast<std::uint16_t>(sCpuError),
              kCodePlc);
        if (onRefused)
            onRefused();
        break;
    case EReadOutcome::Failed:
        Trace(&trace, kTraceWarning, texts.nFailed, result, kCodeServer);
        break;
    }
    // The line check runs after every outcome, so a read that lost the line also ends with text
    // 132.
    LineCheck(&trace);
    return bRead;
}

void CPlcConnection::LineCheck(CTraceObject* pTrace)
{
    if (!IsLineUp())
        Trace(pTrace, kTraceError, kTextLineLost);
}

// Scratch entries reach the caller only through this; with a null pTrace they are dropped.
void CPlcConnection::HandOver(CTraceObject* pTrace, CTraceObject& scratch)
{
    if (pTrace != nullptr)
        pTrace->Append(scratch);
}

// The outputs are cleared first, so a failure leaves an empty order number and version 0. On
// success the scratch trace is discarded, so only a failed read shows in pTrace.
bool CPlcConnection::ReadIdentRecord(std::string& strOrderNumber, std::uint32_t& dwVersion,
                                     CTraceObject* pTrace, std::uint16_t uIndex,
                                     std::int32_t nStartText)
{
    strOrderNumber.clear();
    dwVersion = 0;
    if (!HasSession())
        return false;
    CTraceObject scratch;
    SReadTexts texts = kIdentTexts;
    texts.nStart = nStartText;
    std::vector<std::uint8_t> answer;
    const bool bRead =
        ReadOne(kSzlModuleIdentification, uIndex, kIdentAnswerBytes, texts, scratch, answer,
                [&](std::span<const std::uint8_t> a) { return IsPlausibleIdentRecord(a, uIndex); });
    if (bRead)
    {
        strOrderNumber = IdentOrderNumber(answer);
        dwVersion = IdentVersion(answer);
    }
    else
        HandOver(pTrace, scratch);
    return bRead;
}

// Tries index 0x81, then 7, then 3, and stops at the first plausible answer. Failures of the first
// two reach pTrace only when both fail, followed by text 127. A success on index 3 adds texts 128
// and 135.
bool CPlcConnection::ReadIdentification(std::string& strOrderNumber, std::uint32_t& dwVersion,
                                        CTraceObject* pTrace)
{
    strOrderNumber.clear();
    dwVersion = 0;
    if (!HasSession())
        return false;
    // Index 0x81 and 7 are answered by the maker's CPUs, index 3 by any CPU.
    CTraceObject scratch;
    if (ReadIdentRecord(strOrderNumber, dwVersion, &scratch, 0x81, kTextIdentStart))
        return true;
    // Each later read is tried only while a session still exists.
    if (HasSession() && ReadIdentRecord(strOrderNumber, dwVersion, &scratch, 7, kTextIdentStart))
        return true;
    HandOver(pTrace, scratch);
    Trace(pTrace, kTraceInfo, kTextPossiblyForeign);
    if (!HasSession())
        return false;
    CTraceObject standard;
    if (ReadIdentRecord(strOrderNumber, dwVersion, &standard, 3, kTextIdentStart))
    {
        Trace(pTrace, kTraceSuccess, kTextIdentOk);
        Trace(pTrace, kTraceInfo, kTextStandardPlc);
        return true;
    }
    HandOver(pTrace, standard);
    return false;
}

// A refusal writes text 127 straight into pTrace while ReadOne runs. In pTrace it therefore comes
// before the scratch entries that HandOver adds afterwards.
bool CPlcConnection::ReadHardwareVersion(std::uint32_t& dwVersion, CTraceObject* pTrace)
{
    dwVersion = 0;
    if (!HasSession())
        return false;
    CTraceObject scratch;
    std::vector<std::uint8_t> answer;
    const bool bRead = ReadOne(kSzlHardwareIdentification, 0, kIdentAnswerBytes, kHardwareTexts,
                               scratch, answer, IsPlausibleHardwareRecord,
                               [&] { Trace(pTrace, kTraceInfo, kTextPossiblyForeign); });
    if (bRead)
        dwVersion = IdentVersion(answer);
    else
        HandOver(pTrace, scratch);
    return bRead;
}

bool CPlcConnection::ReadLeds(const SLedEntry* pTable, std::int32_t* pStates, std::size_t nCount,
                              CTraceObject* pTrace, bool& bFailureReported)
{
    const std::span<const SLedEntry> table(pTable, nCount);
    const std::span<std::int32_t> states(pStates, nCount);
    // Every state is set before the session check, so the caller gets defined states even without
    // a session. In that case the result is true and nothing is traced.
    std::fill(states.begin(), states.end(), kLedUnknown);
    if (!HasSession())
        return true;
    CTraceObject scratch;
    Trace(&scratch, kTraceInfo, kTextLedStart);
    // The maker's list first; the standard list overrides the LEDs it holds.
    TovResult results[2] = {};
    const std::uint16_t lists[2] = {kSzlMakerLeds, kSzlLeds};
    // A list that is not Answered is skipped without a trace here, and its result stays in
    // results[i] for the check below. An implausible maker list is ignored silently; only the
    // standard list's implausibility is traced and printed.
    for (int i = 0; i < 2; ++i)
    {
        std::vector<std::uint8_t> answer;
        std::int16_t sCpuError = 0;
        if (ReadList(lists[i], 0, kLedAnswerBytes, answer, results[i], sCpuError) !=
            EReadOutcome::Answered)
            continue;
        Trace(&scratch, kTraceSuccess, kTextLedOk);
        if (IsPlausibleLedList(answer))
            ApplyLedList(answer, table, states);
        else if (i == 1)
        {
            const SSzlHeader header = SzlHeader(answer);
            Trace(&scratch, kTraceWarning, kTextLedImplausible);
            // The expected figures are a record length of 4 and a total of 8 + 4 * record count.
            // Example: 5 records expect 28 bytes.
            std::fprintf(stderr,
                         "TovSZLRead unplausiebel\n-> Satzlänge: %lu Bytes; Erhalten: %lu "
                         "Bytes\n-> Satzanzahl erhalten: %lu\n-> Gesamtlänge: %lu Byte; "
                         "Erhalten: %lu Byte\n",
                         4UL, static_cast<unsigned long>(header.uRecordLength),
                         static_cast<unsigned long>(header.uRecordCount),
                         static_cast<unsigned long>(8 + 4 * header.uRecordCount),
                         static_cast<unsigned long>(answer.size()));
        }
    }
    // One list with TOV_OK is enough, and implausibility does not count as a failure. Example: the
    // maker list fails and the standard list answers implausibly; the result is true and all LEDs
    // stay kLedUnknown.
    const bool bRead = results[0] == tov::TOV_OK || results[1] == tov::TOV_OK;
    if (!bRead)
    {
        // The standard list's result is traced first, then the maker's.
        Trace(&scratch, kTraceWarning, kTextLedFailed, results[1], kCodeServer);
        Trace(&scratch, kTraceWarning, kTextLedFailed, results[0], kCodeServer);
    }
    LineCheck(&scratch);
    // A success hands nothing over. Only the first failure of a series reaches pTrace; the flag is
    // only set here.
    if (!bRead && !bFailureReported)
    {
        HandOver(pTrace, scratch);
        bFailureReported = true;
    }
    return bRead;
}

// Reads index 4 of kSzlCommunicationStatus. A success discards the scratch trace, and a failure
// reaches pTrace only while bFailureReported is false.
bool CPlcConnection::ReadModeSwitch(bool& bFailureReported, std::uint16_t& uPosition,
                                    CTraceObject* pTrace)
{
    uPosition = 0;
    if (!HasSession())
        return false;
    CTraceObject scratch;
    std::vector<std::uint8_t> answer;
    const bool bRead = ReadOne(kSzlCommunicationStatus, 4, kModeSwitchAnswerBytes, kModeSwitchTexts,
                               scratch, answer, IsPlausibleModeSwitch);
    if (bRead)
        uPosition = ModeSwitchPosition(answer);
    else if (!bFailureReported)
    {
        HandOver(pTrace, scratch);
        bFailureReported = true;
    }
    return bRead;
}

// A member pointer picks the library call, so one call site serves all three commands. The result
// is 0 on success, 166 for a refusal and 167 for any other failure, the same ids as the traced
// texts.
std::int32_t CPlcConnection::ChangeMode(std::int32_t nMode, CTraceObject* pTrace)
{
    using FCommand = TovResult (ITovcomLibrary::*)(TovContextHandle*, std::int32_t, std::int32_t,
                                                   std::int32_t, std::int16_t*);
    FCommand command = nullptr;
    std::int32_t nStartText = 0;
    switch (nMode)
    {
    case 1:
    case 2:
        command = &ITovcomLibrary::TovCpuStart;
        nStartText = 162;
        break;
    case 3:
        command = &ITovcomLibrary::TovCpuStop;
        nStartText = 163;
        break;
    case 4:
        command = &ITovcomLibrary::TovCpuMRes;
        nStartText = 164;
        break;
    default:
        return 0;
    }
    Trace(pTrace, kTraceInfo, nStartText);
    std::int16_t sCpuError = 0;
    const TovResult result =
        (m_Library.*command)(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine, &sCpuError);
    std::int32_t nMessage = 0;
    if (result == tov::TOV_OK)
        Trace(pTrace, kTraceSuccess, 165);
    else if (result == kRefused)
    {
        Trace(pTrace, kTraceError, 166, static_cast<std::uint16_t>(sCpuError), kCodePlc);
        nMessage = 166;
    }
    else
    {
        Trace(pTrace, kTraceError, 167, result, kCodeServer);
        nMessage = 167;
    }
    // The line check runs after every command, whether it succeeded or not.
    LineCheck(pTrace);
    return nMessage;
}

// Message mapping: TOV_OK with a nonzero CPU error word gives 188. A refusal with kErrorWrongMode
// traces 203 but returns 202. Any other refusal gives 188, and any other failure gives 190. The
// result is 0 only for TOV_OK with error word 0.
std::int32_t CPlcConnection::CopyRamToRom(CTraceObject* pTrace)
{
    std::int16_t sCpuError = 0;
    // The copy needs a stopped CPU; whether the stop was taken shows in the copy's answer.
    (void)m_Library.TovCpuStop(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine, &sCpuError);
    platform::Clock().SleepMs(platform::Timeout("CpubenchCopyPause", kCopyPauseMs));
    std::array<std::uint8_t, kCopyAnswerBytes> answer{};
    std::uint16_t usAnswerLength = kCopyAnswerBytes;
    // Reset so that the copy's error word is not left over from the stop.
    sCpuError = 0;
    const TovResult result = m_Library.TovDoBackup(
        &m_ContextHandle, m_hClient, m_hAdapter, m_hLine, kCopyRamToRomJob.data(),
        static_cast<std::uint16_t>(kCopyRamToRomJob.size()), answer.data(), &usAnswerLength,
        &sCpuError);
    // Text 184 is traced after the call, whatever its outcome.
    Trace(pTrace, kTraceInfo, 184);
    const auto uCpuError = static_cast<std::uint16_t>(sCpuError);
    std::int32_t nMessage = 0;
    if (result == tov::TOV_OK && uCpuError != 0)
    {
        Trace(pTrace, kTraceError, 188);
        nMessage = 188;
    }
    else if (result == kRefused && uCpuError == kErrorWrongMode)
    {
        Trace(pTrace, kTraceError, 203, uCpuError, kCodePlc);
        nMessage = 202;
    }
    else if (result == kRefused)
    {
        Trace(pTrace, kTraceError, 188, uCpuError, kCodePlc);
        nMessage = 188;
    }
    else if (result != tov::TOV_OK)
    {
        Trace(pTrace, kTraceError, 190, result, kCodeServer);
        nMessage = 190;
    }
    LineCheck(pTrace);
    return nMessage;
}

// Stops the CPU, ignoring the stop's result, then deletes the four block types in order and
// compresses. The first failing step traces its text and returns false, leaving the later types in
// place. There is no line check, and nothing is traced on success.
bool CPlcConnection::ClearProgram(CTraceObject* pTrace)
{
    std::int16_t sCpuError = 0;
    (void)m_Library.TovCpuStop(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine, &sCpuError);
    // OB, FB, FC, DB, each with the text that names it.
    const std::pair<std::int16_t, std::int32_t> types[] = {{0, 205}, {1, 207}, {2, 208}, {3, 206}};
    for (const auto& [sType, nText] : types)
    {
        // One entry per call: the count 1 and an entry whose sValue is the block type.
        TovBlockEntry entry{};
        entry.sValue = sType;
        const TovResult result = m_Library.TovDeleteBlocksType(&m_ContextHandle, m_hClient,
                                                               m_hAdapter, m_hLine, 1, &entry);
        if (result != tov::TOV_OK)
        {
            Trace(pTrace, kTraceError, nText, result, kCodeServer);
            return false;
        }
    }
    const TovResult result =
        m_Library.TovCompress(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine);
    if (result != tov::TOV_OK)
    {
        Trace(pTrace, kTraceError, 209, result, kCodeServer);
        return false;
    }
    return true;
}
} // namespace cpubench
