#pragma once
// Cpubench's one connection to one CPU: the connection parameters and the
// four handles of the client library (session, client, adapter, line). It
// opens the session, creates the adapter, connects the line and closes them
// again; every PLC operation of the tool is a member and runs on these
// handles. Each step writes entries into the trace the caller passes.
// Used by one thread at a time.

#include "cpubench/core/ConnectionParameters.h"
#include "cpubench/core/TovcomLibrary.h"
#include "cpubench/core/TraceObject.h"

#include <cstdint>
#include <source_location>
#include <string>

namespace cpubench
{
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

    const std::string& GetName() const { return m_Parameters.szName; }
    const std::string& GetDescription() const { return m_Parameters.szDescription; }
    const SConnectionParameters& GetParameters() const { return m_Parameters; }
    // The parameters in command-line form, texts inserted as they are.
    std::string GetParameterString() const;
    // The text of a result code; empty for codes without one.
    static std::string GetErrorText(TovResult result);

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

private:
    void ClearHandles();
    std::string NextLineName() const;
};

// An IPv4 number in host byte order as dotted text, most significant byte first.
std::string DottedIp(std::uint32_t dwIp);
} // namespace cpubench
