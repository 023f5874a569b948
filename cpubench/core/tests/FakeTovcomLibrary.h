/*
 * Each override turns its arguments into text and passes them to Enter, which records the call,
 * picks the outcome and, if that kind is held, blocks. Finish then writes the handle the call
 * gives on success and nulls the caller's context on TOV_E_SERVER_NOT_AVAILABLE. One mutex guards
 * every piece of state, and one condition variable links Enter with HoldNext, WaitUntilHeld and
 * Release. A test calls HoldNext before the call it wants to stop, WaitUntilHeld from its own
 * thread, and Release afterwards; calls from several threads are recorded in the order they take
 * the lock.
 */
#pragma once
// Test support: a scripted client library. Every call is recorded with its
// arguments as text; its outcome (result, CPU error word, answer bytes) comes
// from a queue of one-shot outcomes, then from the standing outcome of the
// call (default 0). Like the real library, a call answered 0xE0000016 clears
// the caller's context. A latch holds one call until the test releases it.

#include "common/TovResult.h"
#include "cpubench/core/TovcomLibrary.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cpubench::test
{
// One value per library entry point the fake answers. Each value is the first half of every
// outcome key and tags each recorded call.
enum class ETovCall
{
    ServerOpen,
    ServerClose,
    MpiCreateAdapter,
    MpiConnect,
    IsoCreateAdapter,
    IsoConnect,
    GetLineState,
    SZLRead,
    CpuStart,
    CpuStop,
    CpuMRes,
    DoBackup,
    DeleteBlocksType,
    Compress,
    WLDSchreiben,
    WLDLesen,
};

// A default-built outcome (result 0, no CPU error, no data) is what a call gets when the test
// scripted nothing for it.
struct SFakeOutcome
{
    // Only 0 lets Finish write the call's handle. Only TOV_E_SERVER_NOT_AVAILABLE makes Finish
    // clear the context.
    TovResult result = 0;
    // The SZL, DoBackup and CPU calls copy this to the caller whether or not the result is 0.
    std::int16_t sCpuError = 0;
    std::vector<std::uint8_t> data; // an SZL or PI answer
};

// An SZL answer as TovSZLRead gives it: the header words in host order, the
// records as they are.
inline std::vector<std::uint8_t> SzlAnswer(std::uint16_t uId, std::uint16_t uIndex,
                                           std::uint16_t uRecordLength,
                                           const std::vector<std::uint8_t>& records)
{
    // The record count is records.size() / uRecordLength, so 6 record bytes of length 2 give 3 and
    // a trailing partial record is not counted. A length of 0 gives count 0 instead of a division.
    // The header is copied as raw uint16 words, hence host order.
    const std::uint16_t header[4] = {
        uId, uIndex, uRecordLength,
        static_cast<std::uint16_t>(uRecordLength != 0 ? records.size() / uRecordLength : 0)};
    // 8 header bytes (four 16-bit words) followed by the record bytes unchanged.
    std::vector<std::uint8_t> answer(8 + records.size());
    std::memcpy(answer.data(), header, 8);
    std::copy(records.begin(), records.end(), answer.begin() + 8);
    return answer;
}

// args hold only what the override turned into text, in parameter order; the context, client,
// adapter and line numbers it ignores are not recorded.
struct SFakeCall
{
    ETovCall eCall;
    std::vector<std::string> args;
};

// The handles a successful call gives.
inline const TovContextHandle kFakeContext = reinterpret_cast<TovContextHandle>(0x5EC0);
// Written only when the scripted result is 0, so tests compare the connection's handles with these
// after a successful connect.
constexpr std::int32_t kFakeClient = 7;
constexpr std::int32_t kFakeAdapter = 11;
constexpr std::int32_t kFakeLine = 21;

class CFakeTovcomLibrary : public ITovcomLibrary
{
public:
    // The outcome of every further call of that kind (SZL reads: of that list and index).
    void SetOutcome(ETovCall eCall, SFakeOutcome outcome, std::uint32_t uKey = 0)
    {
        std::lock_guard lock(m_Lock);
        // Replaces any earlier standing outcome for the same key. Queued outcomes for that key are
        // still used first.
        m_Standing[{eCall, uKey}] = std::move(outcome);
    }
    void SetResult(ETovCall eCall, TovResult result, std::int16_t sCpuError = 0)
    {
        // Uses key 0. For SZLRead that is SzlKey(0, 0), so use SetSzl to script other lists.
        SetOutcome(eCall, {result, sCpuError, {}});
    }
    // The outcome of the next call of that kind only, after those queued before.
    void QueueOutcome(ETovCall eCall, SFakeOutcome outcome, std::uint32_t uKey = 0)
    {
        std::lock_guard lock(m_Lock);
        // Appended at the back; Enter takes from the front, so queued outcomes come out in the
        // order they were queued.
        m_Queued[{eCall, uKey}].push_back(std::move(outcome));
    }
    static std::uint32_t SzlKey(std::uint16_t uId, std::uint16_t uIndex)
    {
        // Id in the high half, index in the low half: id 0x0011 with index 0x0001 gives
        // 0x00110001. Calls other than SZLRead always use key 0.
        return static_cast<std::uint32_t>(uId) << 16 | uIndex;
    }
    void SetSzl(std::uint16_t uId, std::uint16_t uIndex, SFakeOutcome outcome)
    {
        SetOutcome(ETovCall::SZLRead, std::move(outcome), SzlKey(uId, uIndex));
    }
    void SetLineState(std::int32_t lState)
    {
        std::lock_guard lock(m_Lock);
        // TovGetLineState reads this under the same lock, so a change made while another thread is
        // held is seen.
        m_lLineState = lState;
    }
    // The progress calls a transfer makes before it answers.
    void SetProgress(std::vector<std::vector<std::int32_t>> calls)
    {
        std::lock_guard lock(m_Lock);
        // Each inner vector is the argument list of one callback call. Transfer pads a short
        // vector with zeros or cuts a long one to seven values.
        m_Progress = std::move(calls);
    }

    // The next call of that kind waits, once recorded, until Release.
    void HoldNext(ETovCall eCall)
    {
        std::lock_guard lock(m_Lock);
        // Clearing m_bHeld keeps WaitUntilHeld from returning on an earlier hold. Only one kind
        // can be held at a time; a second HoldNext replaces the first.
        m_Hold = eCall;
        m_bHeld = false;
    }
    bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_Lock);
        // False if no call of the held kind reached Enter within the limit. m_bHeld stays true
        // after Release until the next HoldNext.
        return m_Changed.wait_for(lock, limit, [&] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard lock(m_Lock);
        // With m_Hold empty, the wait predicate in Enter is true, so every held thread wakes.
        // Later calls of that kind no longer stop.
        m_Hold.reset();
        m_Changed.notify_all();
    }

    // What the file given to the last download held when the download read it.
    std::string Downloaded() const
    {
        std::lock_guard lock(m_Lock);
        // Empty until a WLDSchreiben call has run; the next WLDSchreiben overwrites it.
        return m_Downloaded;
    }

    std::vector<SFakeCall> Calls() const
    {
        std::lock_guard lock(m_Lock);
        // A copy, so the caller can inspect it while other threads keep adding calls.
        return m_Calls;
    }
    std::vector<SFakeCall> Calls(ETovCall eCall) const
    {
        std::vector<SFakeCall> calls;
        // Takes one snapshot and keeps the matching calls in their recorded order.
        for (auto& call : Calls())
            if (call.eCall == eCall)
                calls.push_back(call);
        return calls;
    }
    std::size_t CountOf(ETovCall eCall) const { return Calls(eCall).size(); }
    void ClearCalls()
    {
        std::lock_guard lock(m_Lock);
        // Only the record is cleared; outcomes, queues, progress and any hold are kept.
        m_Calls.clear();
    }

    TovResult TovServerOpen(const char* szClientName, TovContextHandle* pContext,
                            std::int32_t* phClient) override
    {
        // This call does not go through Finish, so a failing open leaves *pContext and *phClient
        // as the caller set them.
        const auto outcome = Enter(ETovCall::ServerOpen, {szClientName});
        if (outcome.result == 0)
        {
            *pContext = kFakeContext;
            *phClient = kFakeClient;
        }
        return outcome.result;
    }
    void TovServerClose(TovContextHandle* pContext) override
    {
        // The scripted result is ignored, but the call is still recorded, takes a queued outcome
        // and honours a hold. The context is cleared in every case.
        Enter(ETovCall::ServerClose, {});
        *pContext = nullptr;
    }
    TovResult TovMpiOverComPortCreateAdapterEx(TovContextHandle* pContext, std::int32_t,
                                               const char* szAdapterName, const char* szDescription,
                                               const char* szComName, std::int32_t lComBaudrate,
                                               std::int32_t lBusBaudrate, std::int32_t iPGAddress,
                                               std::int32_t iHighestMpiSlaveNo,
                                               std::int32_t* phAdapter) override
    {
        // Numeric parameters are recorded as decimal text. The first int parameter is ignored, and
        // the adapter handle is written only on success.
        return Finish(pContext,
                      Enter(ETovCall::MpiCreateAdapter,
                            {szAdapterName, szDescription, szComName, std::to_string(lComBaudrate),
                             std::to_string(lBusBaudrate), std::to_string(iPGAddress),
                             std::to_string(iHighestMpiSlaveNo)}),
                      phAdapter, kFakeAdapter);
    }
    TovResult TovMpiOverComPortConnect(TovContextHandle* pContext, std::int32_t, std::int32_t,
                                       const char* szLineName, std::int32_t iPlcAddress,
                                       std::int32_t* phLine) override
    {
        return Finish(pContext,
                      Enter(ETovCall::MpiConnect, {szLineName, std::to_string(iPlcAddress)}),
                      phLine, kFakeLine);
    }
    TovResult TovISOonTCPCreateAdapter(TovContextHandle* pContext, std::int32_t,
                                       const char* szAdapterName, const char* szDescription,
                                       const char* szLocalIPAddress,
                                       std::int32_t* phAdapter) override
    {
        return Finish(
            pContext,
            Enter(ETovCall::IsoCreateAdapter, {szAdapterName, szDescription, szLocalIPAddress}),
            phAdapter, kFakeAdapter);
    }
    TovResult TovISOonTCPConnect(TovContextHandle* pContext, std::int32_t, std::int32_t,
                                 const char* szLineName, const char* szRemoteIPAddress,
                                 std::int32_t iSlot, std::int32_t* phLine) override
    {
        return Finish(
            pContext,
            Enter(ETovCall::IsoConnect, {szLineName, szRemoteIPAddress, std::to_string(iSlot)}),
            phLine, kFakeLine);
    }
    TovResult TovGetLineState(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                              std::int32_t* plLineState) override
    {
        // The line state is written only on success. A server-not-available result also clears the
        // context through Finish.
        const auto outcome = Enter(ETovCall::GetLineState, {});
        if (outcome.result == 0)
        {
            std::lock_guard lock(m_Lock);
            *plLineState = m_lLineState;
        }
        return Finish(pContext, outcome);
    }
    TovResult TovSZLRead(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                         std::int16_t sSzlId, std::int16_t sSzlIndex, std::int32_t lBufferSize,
                         std::int32_t* plLength, std::uint8_t* pBuffer,
                         std::int16_t* pCpuError) override
    {
        // Negative 16-bit ids keep their bit pattern, so an id passed as -1 becomes 0xFFFF. The
        // key and the hex text then match what SetSzl was given.
        const auto uId = static_cast<std::uint16_t>(sSzlId);
        const auto uIndex = static_cast<std::uint16_t>(sSzlIndex);
        auto outcome = Enter(ETovCall::SZLRead, {Hex(uId), Hex(uIndex)}, SzlKey(uId, uIndex));
        *pCpuError = outcome.sCpuError;
        if (outcome.result == 0)
        {
            *plLength = static_cast<std::int32_t>(outcome.data.size());
            if (outcome.data.size() > static_cast<std::size_t>(lBufferSize))
                return tov::TOV_E_RECEIVEBUFFER_TOO_SMALL;
            // An empty answer has no data pointer to copy from.
            if (!outcome.data.empty())
                std::memcpy(pBuffer, outcome.data.data(), outcome.data.size());
        }
        return Finish(pContext, outcome);
    }
    TovResult TovCpuStart(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                          std::int16_t* pCpuError) override
    {
        return CpuCall(ETovCall::CpuStart, pContext, pCpuError);
    }
    TovResult TovCpuStop(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                         std::int16_t* pCpuError) override
    {
        return CpuCall(ETovCall::CpuStop, pContext, pCpuError);
    }
    TovResult TovCpuMRes(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                         std::int16_t* pCpuError) override
    {
        return CpuCall(ETovCall::CpuMRes, pContext, pCpuError);
    }
    TovResult TovDoBackup(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                          const std::uint8_t* pRequest, std::uint16_t usRequestLength,
                          std::uint8_t* pAnswer, std::uint16_t* pusAnswerLength,
                          std::int16_t* pCpuError) override
    {
        // Each request byte becomes two hex digits, so {0x01, 0xAB} is recorded as "01AB". The
        // second argument is the answer capacity the caller passed in.
        std::string request;
        for (std::uint16_t i = 0; i < usRequestLength; ++i)
            request += Hex(pRequest[i], 2);
        const auto outcome = Enter(ETovCall::DoBackup, {request, std::to_string(*pusAnswerLength)});
        *pCpuError = outcome.sCpuError;
        // The answer is cut to the caller's capacity, and the length is rewritten to the bytes
        // actually copied. Unlike the SZL read, there is no too-small result.
        const std::size_t n = std::min<std::size_t>(outcome.data.size(), *pusAnswerLength);
        if (n != 0)
            std::memcpy(pAnswer, outcome.data.data(), n);
        *pusAnswerLength = static_cast<std::uint16_t>(n);
        return Finish(pContext, outcome);
    }
    TovResult TovDeleteBlocksType(TovContextHandle* pContext, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t lCount,
                                  const TovBlockEntry* pEntries) override
    {
        // Each entry is recorded as "sValue/lValue" in decimal, in the order given.
        std::vector<std::string> types;
        for (std::int32_t i = 0; i < lCount; ++i)
            types.push_back(std::to_string(pEntries[i].sValue) + "/" +
                            std::to_string(pEntries[i].lValue));
        return Finish(pContext, Enter(ETovCall::DeleteBlocksType, types));
    }
    TovResult TovCompress(TovContextHandle* pContext, std::int32_t, std::int32_t,
                          std::int32_t) override
    {
        return Finish(pContext, Enter(ETovCall::Compress, {}));
    }
    TovResult TovWLDSchreiben(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                              const char* szFilePath, TovProgressCallback callback) override
    {
        return Transfer(ETovCall::WLDSchreiben, pContext, szFilePath, callback);
    }
    TovResult TovWLDLesen(TovContextHandle* pContext, std::int32_t, std::int32_t, std::int32_t,
                          const char* szFilePath, TovProgressCallback callback) override
    {
        return Transfer(ETovCall::WLDLesen, pContext, szFilePath, callback);
    }

    // Uppercase and zero-padded to nDigits, so Hex(0x1C) gives "001C". Longer values are not cut.
    static std::string Hex(unsigned uValue, int nDigits = 4)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%0*X", nDigits, uValue);
        return text;
    }

private:
    // The call is recorded before any hold, so a test that waited with WaitUntilHeld already finds
    // it in Calls().
    SFakeOutcome Enter(ETovCall eCall, std::vector<std::string> args, std::uint32_t uKey = 0)
    {
        std::unique_lock lock(m_Lock);
        m_Calls.push_back({eCall, std::move(args)});
        SFakeOutcome outcome;
        // A non-empty queue wins. An empty or missing queue falls through to the standing outcome,
        // and with neither the default outcome is returned.
        auto queued = m_Queued.find({eCall, uKey});
        if (queued != m_Queued.end() && !queued->second.empty())
        {
            outcome = std::move(queued->second.front());
            queued->second.pop_front();
        }
        else if (auto standing = m_Standing.find({eCall, uKey}); standing != m_Standing.end())
            outcome = standing->second;
        // The notify wakes WaitUntilHeld. The wait then releases the lock, so the test thread can
        // inspect state and call Release.
        if (m_Hold == eCall)
        {
            m_bHeld = true;
            m_Changed.notify_all();
            m_Changed.wait(lock, [&] { return m_Hold != eCall; });
        }
        return outcome;
    }
    static TovResult Finish(TovContextHandle* pContext, const SFakeOutcome& outcome,
                            std::int32_t* pHandle = nullptr, std::int32_t lHandle = 0)
    {
        // pHandle is null for calls that give no handle, so those only return the result.
        if (outcome.result == 0 && pHandle != nullptr)
            *pHandle = lHandle;
        // Mirrors the real library: after this result the caller's context is gone.
        if (outcome.result == tov::TOV_E_SERVER_NOT_AVAILABLE)
            *pContext = nullptr;
        return outcome.result;
    }
    TovResult CpuCall(ETovCall eCall, TovContextHandle* pContext, std::int16_t* pCpuError)
    {
        const auto outcome = Enter(eCall, {});
        *pCpuError = outcome.sCpuError;
        return Finish(pContext, outcome);
    }
    TovResult Transfer(ETovCall eCall, TovContextHandle* pContext, const char* szFilePath,
                       TovProgressCallback callback)
    {
        const auto outcome = Enter(eCall, {szFilePath});
        // Only WLDSchreiben captures its file, and only after Enter returns, so a file changed
        // during a hold is captured as changed.
        if (eCall == ETovCall::WLDSchreiben)
        {
            std::ostringstream bytes;
            bytes << std::ifstream(szFilePath, std::ios::binary).rdbuf();
            std::lock_guard lock(m_Lock);
            m_Downloaded = bytes.str();
        }
        std::vector<std::vector<std::int32_t>> progress;
        {
            std::lock_guard lock(m_Lock);
            // Copied under the lock so the callbacks run without it; a callback that calls back
            // into the fake then does not block on m_Lock.
            progress = m_Progress;
        }
        for (auto& a : progress)
        {
            // Missing arguments become 0 and any beyond the seventh are dropped.
            a.resize(7);
            callback(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        }
        // The result is returned only after all progress calls have run.
        return Finish(pContext, outcome);
    }

    // Mutable so the const accessors can lock it.
    mutable std::mutex m_Lock;
    // Shared by WaitUntilHeld (waiting for m_bHeld) and Enter (waiting for m_Hold to change).
    std::condition_variable m_Changed;
    // Keyed by call kind and SzlKey, or by call kind and 0 for every other call.
    std::map<std::pair<ETovCall, std::uint32_t>, SFakeOutcome> m_Standing;
    std::map<std::pair<ETovCall, std::uint32_t>, std::deque<SFakeOutcome>> m_Queued;
    std::vector<SFakeCall> m_Calls;
    std::vector<std::vector<std::int32_t>> m_Progress;
    // The value reported until SetLineState changes it; the connection tests expect IsLineUp with
    // 3 and not with 2.
    std::int32_t m_lLineState = 3;
    std::optional<ETovCall> m_Hold;
    bool m_bHeld = false;
    std::string m_Downloaded;
};
} // namespace cpubench::test
