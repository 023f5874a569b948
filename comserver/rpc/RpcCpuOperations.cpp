// The CPU services: start, stop, memory reset, system status lists, the
// clock, PI jobs and the CPU type check. Each checks its handles under the
// server lock, then builds its message (TovCpuMessages.h) and runs direct
// exchanges on its line without the lock.

#include "common/PlcIdentity.h"
#include "common/TovResult.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovSettings.h"
#include "comserver/jobs/TovCpuMessages.h"
#include "comserver/jobs/TovDirectExchange.h"
#include "comserver/jobs/TovS7Exchange.h"
#include "comserver/rpc/RpcOperations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
using namespace tov::cpu;

// Operation numbers index kTovOperationChecks, so each must match its row there: 13 picks the
// TovRPC_SZLRead row with the kLine checks and the CPU log class.
constexpr std::uint16_t kOpCpuStart = 9;
constexpr std::uint16_t kOpCpuStop = 11;
constexpr std::uint16_t kOpCpuMRes = 12;
constexpr std::uint16_t kOpSZLRead = 13;
constexpr std::uint16_t kOpDateTimeSet = 14;
constexpr std::uint16_t kOpDateTimeGet = 15;
constexpr std::uint16_t kOpCheckCpuType = 24;
constexpr std::uint16_t kOpDoBackup = 49;
// The clock buffer that TovRPC_DateTimeSet accepts must be exactly this many bytes.
constexpr std::int32_t kClockLength = 10;
// ReadSzl gives up with TOV_E_NO_PLAUSIBLE_LEN once the continuation counter passes this value,
// which is on the 0xFFFE-th continuation.
constexpr std::uint32_t kMaxSzlContinuations = 0xFFFD; // the reference stays 16-bit

using TovAnswerCheck = std::function<SVerdict(ByteSpan)>;

// One direct exchange of the operation: its answers are judged by the check,
// whose log lines are written for the operation and whose error word is kept.
TovResult Exchange(std::uint16_t nOperation, const STovChecked& checked, TovContextHandle context,
                   const Bytes& request, const STovExchangeRules& rules,
                   const TovAnswerCheck& check, std::uint16_t& errorWord)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    // Adapts the caller's check to the exchange: every answer is judged and its log line is
    // written, with a dump of the answer bytes when the verdict asks for one, even for answers
    // that do not finish the exchange.
    const auto judge = [&](ByteSpan answer) -> std::optional<TovResult>
    {
        const SVerdict verdict = check(answer);
        if (!verdict.strLog.empty() && verdict.bDump)
            LogMessageDump(verdict.cLevel, op.szClass, op.szMethod, context, answer.data(),
                           static_cast<std::uint32_t>(answer.size()), "%s", verdict.strLog.c_str());
        else if (!verdict.strLog.empty())
            LogMessage(verdict.cLevel, op.szClass, op.szMethod, context, "%s",
                       verdict.strLog.c_str());
        // An unfinished verdict yields no result and leaves errorWord untouched; only the
        // finishing verdict sets both the error word and the result.
        if (!verdict.bDone)
            return std::nullopt;
        errorWord = verdict.uErrorWord;
        return verdict.result;
    };
    // The exchange runs on the adapter and line that the checks resolved, so checked must have
    // been filled by a successful EnterUnlocked first.
    return TovDirectExchange(*checked.adapter, *checked.line, request, rules, judge, op.szClass,
                             op.szMethod);
}

STovExchangeRules Rules(bool bReceiveErrorEnds)
{
    // The usual wait is the direct-answer time of CTovS7Exchange; the flag says whether a receive
    // error ends the exchange, and start and stop turn it off.
    return {CTovS7Exchange::DirectAnswerMs(), bReceiveErrorEnds};
}

// The CPU's error word goes out with 0xA0000024 only.
void SetCpuError(int16_t* pCpuError, TovResult result, std::uint16_t errorWord)
{
    // For any other result the zero that ClearOut wrote stays, so callers see a CPU error word
    // only with a refusal.
    if (pCpuError != nullptr && result == tov::TOV_A_COMMAND_NOT_POSSIBLE)
        *pCpuError = static_cast<int16_t>(errorWord);
}

// Allocates at least one byte, so an empty list still yields a non-null block: 0 bytes gives a
// 1-byte block and length 0. The block is handed out through ppData and not freed here; on
// allocation failure the length is left as it was.
TovResult HandOut(const Bytes& bytes, int32_t* pLength, uint8_t** ppData)
{
    *ppData = static_cast<uint8_t*>(std::malloc(std::max<std::size_t>(bytes.size(), 1)));
    if (*ppData == nullptr)
        return tov::TOV_E_OUT_OF_MEMORY;
    std::memcpy(*ppData, bytes.data(), bytes.size());
    *pLength = static_cast<int32_t>(bytes.size());
    return tov::TOV_OK;
}

// Null outputs are skipped, so commands without data pass null for them; called before the checks
// so every early return leaves zeroed outputs.
void ClearOut(int32_t* pLength, uint8_t** ppData, int16_t* pCpuError)
{
    if (pLength != nullptr)
        *pLength = 0;
    if (ppData != nullptr)
        *ppData = nullptr;
    if (pCpuError != nullptr)
        *pCpuError = 0;
}

TovResult LogExit(std::uint16_t nOperation, TovContextHandle context, TovResult result)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    // Traces the result in hex and passes it through unchanged, so callers can return the call
    // directly.
    LogMessage('T', op.szClass, op.szMethod, context, "Exit, result = %08x", result);
    return result;
}

// Start, stop and memory reset: one message, one accepted answer.
TovResult RunCpuCommand(std::uint16_t nOperation, TovContextHandle* pContextHandle, int32_t hClient,
                        int32_t hAdapter, int32_t hLine, int16_t* pCpuError, const Bytes& request,
                        SVerdict (*check)(ByteSpan), bool bReceiveErrorEnds)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    ClearOut(nullptr, nullptr, pCpuError);
    STovChecked checked;
    // A failed check returns before LogExit, so for it only the entry trace and the check's level
    // E line appear.
    if (const TovResult result =
            EnterUnlocked(nOperation, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    std::uint16_t errorWord = 0;
    const TovResult result =
        Exchange(nOperation, checked, context, request, Rules(bReceiveErrorEnds), check, errorWord);
    // The error word from the finishing verdict reaches the caller only when that verdict refused
    // the command.
    SetCpuError(pCpuError, result, errorWord);
    return LogExit(nOperation, context, result);
}

// Operation 13 after its checks: the first request and as many continuations
// as the CPU needs for the whole list.
TovResult ReadSzl(const STovChecked& checked, TovContextHandle context, std::uint16_t id,
                  std::uint16_t index, Bytes& list, std::uint16_t& errorWord)
{
    // The collector gathers the list across answers: First takes the first answer, Next each
    // continuation, and the loop keeps asking while IsComplete is false.
    CSzlCollector collector;
    TovResult result = Exchange(
        kOpSZLRead, checked, context, BuildSzlRequest(id, index), Rules(true),
        [&](ByteSpan answer) { return collector.First(answer); }, errorWord);
    // Continuations are numbered from 1 and carry the collector's data unit reference; a list that
    // needs three answers sends the request and then continuations 1 and 2.
    for (std::uint32_t i = 1; result == tov::TOV_OK && !collector.IsComplete(); ++i)
    {
        if (i > kMaxSzlContinuations)
            return tov::TOV_E_NO_PLAUSIBLE_LEN;
        result = Exchange(
            kOpSZLRead, checked, context, BuildSzlContinuation(i, collector.DataUnitRef(), id),
            Rules(true), [&](ByteSpan answer) { return collector.Next(answer); }, errorWord);
    }
    // list is replaced only on success, so a failed read leaves the caller's bytes as they were.
    if (result == tov::TOV_OK)
        list = collector.Take();
    return result;
}

// The check of operation 24 on one module identification list: whether its
// first record's order number starts with the maker identification.
bool CarriesMakerIdentification(const Bytes& list)
{
    // The list must reach past the identification's end before the comparison, so a short or empty
    // list answers false instead of reading outside it.
    const std::size_t at = tov::kMakerIdentificationOffset;
    const std::string_view maker = tov::kMakerIdentification;
    return list.size() >= at + maker.size() &&
           std::equal(maker.begin(), maker.end(), list.begin() + static_cast<std::ptrdiff_t>(at));
}
} // namespace

TovResult CTovRpcOperations::TovRPC_CpuStart(TovContextHandle* pContextHandle, int32_t hClient,
                                             int32_t hAdapter, int32_t hLine, int16_t* pCpuError)
{
    // A receive error does not end the wait: the answer may still come.
    return RunCpuCommand(kOpCpuStart, pContextHandle, hClient, hAdapter, hLine, pCpuError,
                         BuildStartRequest(), CheckStartAnswer, false);
}

TovResult CTovRpcOperations::TovRPC_CpuStop(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int16_t* pCpuError)
{
    // Stop, like start, keeps waiting after a receive error, while memory reset ends on one.
    return RunCpuCommand(kOpCpuStop, pContextHandle, hClient, hAdapter, hLine, pCpuError,
                         BuildStopRequest(), CheckStopAnswer, false);
}

TovResult CTovRpcOperations::TovRPC_CpuMRes(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int16_t* pCpuError)
{
    return RunCpuCommand(kOpCpuMRes, pContextHandle, hClient, hAdapter, hLine, pCpuError,
                         BuildMemoryResetRequest(), CheckMemoryResetAnswer, true);
}

TovResult CTovRpcOperations::TovRPC_SZLRead(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int16_t sSzlId,
                                            int16_t sSzlIndex, int32_t* plLength, uint8_t** ppData,
                                            int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    ClearOut(plLength, ppData, pCpuError);
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpSZLRead, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    Bytes list;
    std::uint16_t errorWord = 0;
    // The signed 16-bit ID and index are reinterpreted as unsigned: -1 becomes 0xFFFF.
    TovResult result = ReadSzl(checked, context, static_cast<std::uint16_t>(sSzlId),
                               static_cast<std::uint16_t>(sSzlIndex), list, errorWord);
    SetCpuError(pCpuError, result, errorWord);
    // Data is handed out only on success; after a refusal the caller gets the CPU error with zero
    // length and a null pointer.
    if (result == tov::TOV_OK)
        result = HandOut(list, plLength, ppData);
    return LogExit(kOpSZLRead, context, result);
}

TovResult CTovRpcOperations::TovRPC_DateTimeSet(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine, int32_t lLength,
                                                const uint8_t* pDateTime, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    ClearOut(nullptr, nullptr, pCpuError);
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpDateTimeSet, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    // This parameter check follows the handle checks, so a bad handle is reported before a bad
    // length; any length but exactly kClockLength, for example 8, is refused with no exchange.
    if (lLength != kClockLength || pDateTime == nullptr)
    {
        const STovOperationChecks& op = kTovOperationChecks[kOpDateTimeSet];
        LogMessage('E', op.szClass, op.szMethod, context, "invalid sendlen %ddez", lLength);
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    std::uint16_t errorWord = 0;
    // Only the first kClockLength bytes at pDateTime are read and wrapped into the set-clock
    // request.
    const TovResult result = Exchange(kOpDateTimeSet, checked, context,
                                      BuildSetClockRequest(ByteSpan(pDateTime, kClockLength)),
                                      Rules(true), CheckSetClockAnswer, errorWord);
    SetCpuError(pCpuError, result, errorWord);
    return LogExit(kOpDateTimeSet, context, result);
}

TovResult CTovRpcOperations::TovRPC_DateTimeGet(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, int32_t hLine, int32_t* plLength,
                                                uint8_t** ppDateTime, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    ClearOut(plLength, ppDateTime, pCpuError);
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpDateTimeGet, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    Bytes clock;
    std::uint16_t errorWord = 0;
    // The check fills clock from the answer through the captured reference, so clock can be
    // non-empty even when the result is not TOV_OK.
    TovResult result = Exchange(
        kOpDateTimeGet, checked, context, BuildReadClockRequest(), Rules(true),
        [&](ByteSpan answer) { return CheckReadClockAnswer(answer, clock); }, errorWord);
    SetCpuError(pCpuError, result, errorWord);
    // A refusal still carries the CPU's clock bytes.
    if ((result == tov::TOV_OK || result == tov::TOV_A_COMMAND_NOT_POSSIBLE) && !clock.empty())
    {
        // If the copy cannot be allocated, TOV_E_OUT_OF_MEMORY replaces the exchange result,
        // including a refusal.
        if (const TovResult handed = HandOut(clock, plLength, ppDateTime); handed != tov::TOV_OK)
            result = handed;
    }
    return LogExit(kOpDateTimeGet, context, result);
}

TovResult CTovRpcOperations::TovRPC_DoBackup(TovContextHandle* pContextHandle, int32_t hClient,
                                             int32_t hAdapter, int32_t hLine, int32_t lLength,
                                             const uint8_t* pParameters, int32_t* plAnswerLength,
                                             uint8_t** ppAnswer, int16_t* pCpuError)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    ClearOut(plAnswerLength, ppAnswer, pCpuError);
    STovChecked checked;
    if (const TovResult result =
            EnterUnlocked(kOpDoBackup, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return result;
    // Any positive length is accepted, and the parameters go unchanged into the PI job.
    if (lLength <= 0 || pParameters == nullptr)
    {
        const STovOperationChecks& op = kTovOperationChecks[kOpDoBackup];
        LogMessage('E', op.szClass, op.szMethod, context, "invalid sendlen %ddez", lLength);
        return tov::TOV_E_INVALID_PARAMETER_5;
    }
    // Copying RAM to ROM takes the CPU minutes: the wait is the configured one.
    STovExchangeRules rules = Rules(true);
    // A negative setting is clamped to 0 before the conversion, so -1 gives a limit of 0 ms
    // instead of a wrapped huge value.
    rules.uLimitMs = static_cast<std::uint32_t>(std::max(TovSettings().nCopyRamToRomMs, 0));
    Bytes answer;
    std::uint16_t errorWord = 0;
    // The check collects the job's answer bytes through the captured reference, and they are
    // handed out only on success.
    TovResult result = Exchange(
        kOpDoBackup, checked, context,
        BuildPiJob(ByteSpan(pParameters, static_cast<std::size_t>(lLength))), rules,
        [&](ByteSpan received) { return CheckPiJobAnswer(received, answer); }, errorWord);
    SetCpuError(pCpuError, result, errorWord);
    if (result == tov::TOV_OK)
        result = HandOut(answer, plAnswerLength, ppAnswer);
    return LogExit(kOpDoBackup, context, result);
}

TovResult CTovRpcOperations::TovRPC_CheckCpuType(TovContextHandle* pContextHandle, int32_t hClient,
                                                 int32_t hAdapter, int32_t hLine)
{
    const TovContextHandle context = ContextOf(pContextHandle);
    const STovOperationChecks& op = kTovOperationChecks[kOpCheckCpuType];
    LogMessage('T', op.szClass, op.szMethod, context, "Entry, hClient=%ddez, hAdapter=%ddez",
               hClient, hAdapter);
    // When bSupportNonRuviPLCs is set, the check passes at once, with no handle check and no
    // exchange.
    if (TovSettings().bSupportNonRuviPLCs)
        return LogExit(kOpCheckCpuType, context, tov::TOV_OK);
    // The checks are those of operation 13, which the check runs twice.
    STovChecked checked;
    // A handle failure is returned through LogExit under the names of operation 24, although the
    // check's level E line was written under those of operation 13.
    if (const TovResult result =
            EnterUnlocked(kOpSZLRead, context, hClient, hAdapter, hLine, checked);
        result != tov::TOV_OK)
        return LogExit(kOpCheckCpuType, context, result);
    // Both reads share list and errorWord; the error word is not passed out because this operation
    // has no CPU error output. A failed first read is not returned and falls through to the
    // firmware read.
    Bytes list;
    std::uint16_t errorWord = 0;
    // Only the maker's CPUs know the first index; others are asked for their firmware.
    if (ReadSzl(checked, context, tov::kSzlModuleIdentification, tov::kSzlIndexMakerIdentification,
                list, errorWord) == tov::TOV_OK &&
        CarriesMakerIdentification(list))
        return LogExit(kOpCheckCpuType, context, tov::TOV_OK);
    // Only a failure of this second read is returned as it is; a successful read without the
    // identification gives TOV_E_PLC_TYPE_NOT_SUPPORTED.
    if (const TovResult result = ReadSzl(checked, context, tov::kSzlModuleIdentification,
                                         tov::kSzlIndexFirmwareIdentification, list, errorWord);
        result != tov::TOV_OK)
        return LogExit(kOpCheckCpuType, context, result);
    return LogExit(kOpCheckCpuType, context,
                   CarriesMakerIdentification(list) ? tov::TOV_OK
                                                    : tov::TOV_E_PLC_TYPE_NOT_SUPPORTED);
}
