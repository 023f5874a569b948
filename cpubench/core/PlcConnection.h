#pragma once
// Cpubench's one connection to one CPU: the connection parameters and the
// four handles of the client library (session, client, adapter, line). It
// opens the session, creates the adapter, connects the line and closes them
// again; every PLC operation of the tool is a member and runs on these
// handles. Each step writes entries into the trace the caller passes.
// Used by one thread at a time.

#include "cpubench/core/ConnectionParameters.h"
#include "cpubench/core/SzlAnswers.h"
#include "cpubench/core/TovcomLibrary.h"
#include "cpubench/core/TraceObject.h"
#include "cpubench/core/TransferUi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

namespace cpubench
{
class CWldFileCopy;

// The public states of a line (TovLineState).
constexpr std::int32_t kLineInTransition = 0;
constexpr std::int32_t kLineConnected = 3;

constexpr const char* kClientNameBase = "Cpubench - V7.0.8";

class CPlcConnection
{
public:
    explicit CPlcConnection(const SConnectionParameters& parameters,
                            ITovcomLibrary& library = TovcomLibrary());
    // Closes the session, without a trace.
    virtual ~CPlcConnection();
    CPlcConnection(const CPlcConnection&) = delete;
    CPlcConnection& operator=(const CPlcConnection&) = delete;

    // Session, adapter and line; true when connected. A failed step closes
    // the session again. pTrace may be null.
    bool Connect(CTraceObject* pTrace);
    // Closes the session (the server releases its adapter and line); the
    // four handles are 0 afterwards.
    void Disconnect(CTraceObject* pTrace);
    // The line's TovLineState; 0 without a session or when the call fails.
    std::int32_t GetLineState();
    // A session exists and its line is connected.
    bool IsLineUp();
    bool HasSession() const { return m_ContextHandle != nullptr; }

    // Unique in the process and never 0, so that reports of the worker tell
    // connections apart (0 is no connection).
    std::uint64_t GetSerial() const { return m_nSerial; }
    const std::string& GetName() const { return m_Parameters.szName; }
    const std::string& GetDescription() const { return m_Parameters.szDescription; }
    const SConnectionParameters& GetParameters() const { return m_Parameters; }
    // The parameters in command-line form, texts inserted as they are.
    std::string GetParameterString() const;
    // The text of a result code; empty for codes without one.
    static std::string GetErrorText(TovResult result);

    // CPU state reads. Each works in a trace of its own and hands entries to
    // the caller's trace only as its failure asks; without a session nothing
    // is called or traced. The failure-reported flags belong to the caller:
    // a series of failed LED or mode-switch reads is traced once.
    bool ReadIdentification(std::string& strOrderNumber, std::uint32_t& dwVersion,
                            CTraceObject* pTrace);
    bool ReadIdentRecord(std::string& strOrderNumber, std::uint32_t& dwVersion,
                         CTraceObject* pTrace, std::uint16_t uIndex, std::int32_t nStartText);
    bool ReadHardwareVersion(std::uint32_t& dwVersion, CTraceObject* pTrace);
    // States (kLedUnknown, kLedOff, ...) of the table's LEDs; true unless both lists failed.
    bool ReadLeds(const SLedEntry* pTable, std::int32_t* pStates, std::size_t nCount,
                  CTraceObject* pTrace, bool& bFailureReported);
    bool ReadModeSwitch(bool& bFailureReported, std::uint16_t& uPosition, CTraceObject* pTrace);

    // CPU commands: the id of the message to show, 0 when done. Modes 1 and
    // 2 start the CPU, 3 stops it, 4 resets its memory; any other mode does nothing.
    std::int32_t ChangeMode(std::int32_t nMode, CTraceObject* pTrace);
    std::int32_t CopyRamToRom(CTraceObject* pTrace);
    // Stops the CPU, deletes its OBs, FBs, FCs and DBs and compresses its memory.
    bool ClearProgram(CTraceObject* pTrace);

    // Memory-card transfers, run by the worker: the download answers the
    // library's result, the upload whether it was 0; a failure is traced
    // with the result. The file name goes to the library whole. The
    // library's progress moves pProgress's bar.
    TovResult DownloadWldFile(const std::string& strFile, CTraceObject* pTrace,
                              ITransferUi* pProgress = nullptr);
    bool UploadWldFile(const std::string& strFile, CTraceObject* pTrace,
                       ITransferUi* pProgress = nullptr);
    // Whether the library's download will take the file: a regular file
    // opened for reading and writing as the library opens it, every record
    // readable, at least one block that the download writes. The file is
    // read once, into copy: a download of copy.Path() writes exactly the
    // bytes checked. The library's code of the failure (0xE0000073 for a file
    // that cannot be opened, 0xE0000102 when the copy cannot be made, the
    // reader's code for a damaged file, 0xE0000101 for none), traced.
    static TovResult CheckWldFile(const std::string& strFile, CWldFileCopy& copy,
                                  CTraceObject* pTrace);

    TovContextHandle GetContextHandle() const { return m_ContextHandle; }
    std::int32_t GetClientHandle() const { return m_hClient; }
    std::int32_t GetAdapterHandle() const { return m_hAdapter; }
    std::int32_t GetLineHandle() const { return m_hLine; }

protected:
    // An entry of this unit, with the caller's line.
    static void Trace(CTraceObject* pTrace, std::int32_t nLevel, std::int32_t nMessageId,
                      std::uint32_t dwCode = 0, std::int32_t nCodeKind = kCodeSystem,
                      std::source_location where = std::source_location::current());

    ITovcomLibrary& m_Library;
    SConnectionParameters m_Parameters;
    TovContextHandle m_ContextHandle = nullptr;
    std::int32_t m_hClient = 0;
    std::int32_t m_hAdapter = 0;
    std::int32_t m_hLine = 0;
    const std::uint64_t m_nSerial;

public:
    // Texts of one status-list read: start, success, implausible, refused, failed.
    struct SReadTexts
    {
        std::int32_t nStart, nSuccess, nImplausible, nRefused, nFailed;
    };

private:
    void ClearHandles();
    std::string NextLineName() const;

    enum class EReadOutcome
    {
        Answered,
        Refused, // by the CPU, with its error word
        Failed,
    };
    EReadOutcome ReadList(std::uint16_t uId, std::uint16_t uIndex, std::int32_t nBufferSize,
                          std::vector<std::uint8_t>& answer, TovResult& result,
                          std::int16_t& sCpuError);
    // One read traced into trace, then the line check; true when the answer is plausible.
    bool ReadOne(std::uint16_t uId, std::uint16_t uIndex, std::int32_t nBufferSize,
                 const SReadTexts& texts, CTraceObject& trace, std::vector<std::uint8_t>& answer,
                 const std::function<bool(std::span<const std::uint8_t>)>& isPlausible,
                 const std::function<void()>& onRefused = {});
    // Text 132 when the session is gone or its line is not connected.
    void LineCheck(CTraceObject* pTrace);
    static void HandOver(CTraceObject* pTrace, CTraceObject& scratch);
};

// An IPv4 number in host byte order as dotted text, most significant byte first.
std::string DottedIp(std::uint32_t dwIp);
} // namespace cpubench
