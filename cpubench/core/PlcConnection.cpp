/*
 * Opens and closes the client library session behind a CPlcConnection and builds the texts it
 * needs. Connect runs three steps in order: server session, adapter and line. Each step picks the
 * Ethernet or the COM port call by the connection type, and a failing step undoes everything
 * through Disconnect. Disconnect closes only the session and then zeroes all four handles.
 * HasSession looks only at the context handle. Every step leaves an entry in the caller's trace
 * through Trace, which ignores a null trace.
 */
#include "cpubench/core/PlcConnection.h"

#include "common/TovResult.h"
#include "cpubench/core/CommandLine.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace cpubench
{
namespace
{
// Unit name written with every trace entry of this class.
constexpr const char* kUnit = "CPlcConnection";

// Line names stay unique in the process, whichever thread connects.
std::atomic<unsigned long> g_lLineCounter{0};
// The constructor takes the pre-incremented value, so serials start at 1 and rise with each
// connection object.
std::atomic<std::uint64_t> g_nConnectionSerial{0};

// Measures with a null buffer first, then formats into a string of that size. size() + 1 lets
// snprintf write its terminating NUL into the string's own trailing byte. A negative measured
// length (a format error) gives an empty string.
std::string Format(const char* pszFormat, auto... args)
{
    const int n = std::snprintf(nullptr, 0, pszFormat, args...);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pszFormat, args...);
    return text;
}
} // namespace

// Example: 0xC0A80001 gives 192.168.0.1.
std::string DottedIp(std::uint32_t dwIp)
{
    return std::to_string(dwIp >> 24 & 0xFF) + "." + std::to_string(dwIp >> 16 & 0xFF) + "." +
           std::to_string(dwIp >> 8 & 0xFF) + "." + std::to_string(dwIp & 0xFF);
}

CPlcConnection::CPlcConnection(const SConnectionParameters& parameters, ITovcomLibrary& library)
    : m_Library(library), m_Parameters(parameters), m_nSerial(++g_nConnectionSerial)
{
}

CPlcConnection::~CPlcConnection()
{
    // Without a session this only zeroes the handles.
    Disconnect(nullptr);
}

void CPlcConnection::Trace(CTraceObject* pTrace, std::int32_t nLevel, std::int32_t nMessageId,
                           std::uint32_t dwCode, std::int32_t nCodeKind, std::source_location where)
{
    if (pTrace != nullptr)
        pTrace->Add(nLevel, nMessageId, dwCode, nCodeKind, {}, kUnit, where.line());
}

void CPlcConnection::ClearHandles()
{
    m_ContextHandle = nullptr;
    m_hClient = 0;
    m_hAdapter = 0;
    m_hLine = 0;
}

std::string CPlcConnection::NextLineName() const
{
    // The atomic increment gives each call its own number even across threads, and the object's
    // address makes names of different objects differ as well.
    const unsigned long lLine = ++g_lLineCounter;
    return Format("%s: Line %lu / class 0x.%8lx", "Cpubench", lLine,
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)));
}

bool CPlcConnection::Connect(CTraceObject* pTrace)
{
    // Connect on a live session starts over from a fresh session instead of opening a second one.
    if (HasSession())
        Disconnect(pTrace);
    // The client name carries the process id, so sessions of two running instances differ.
    const std::string clientName =
        Format("%s: PID: %lu", kClientNameBase, static_cast<unsigned long>(::getpid()));

    Trace(pTrace, kTraceInfo, 109);
    // The library fills the context and client handles, and every later call passes them back.
    TovResult result = m_Library.TovServerOpen(clientName.c_str(), &m_ContextHandle, &m_hClient);
    if (result != tov::TOV_OK)
    {
        Trace(pTrace, kTraceError, 111, result, kCodeServer);
        // Disconnect closes whatever the library may have opened and clears the handles, so a
        // failed Connect leaves HasSession false.
        Disconnect(pTrace);
        return false;
    }
    Trace(pTrace, kTraceSuccess, 110);

    // Any connection type other than Ethernet takes the MPI over COM port calls.
    const bool bEthernet = m_Parameters.iConnectionType == kConnectionEthernet;
    const char* pszComName = m_Parameters.szComName.c_str();
    Trace(pTrace, kTraceInfo, 112);
    if (bEthernet)
        result = m_Library.TovISOonTCPCreateAdapter(
            &m_ContextHandle, m_hClient, pszComName, m_Parameters.szDescription.c_str(),
            DottedIp(m_Parameters.dwLocalIP).c_str(), &m_hAdapter);
    else
        result = m_Library.TovMpiOverComPortCreateAdapterEx(
            &m_ContextHandle, m_hClient, pszComName, m_Parameters.szDescription.c_str(), pszComName,
            static_cast<std::int32_t>(m_Parameters.lComBaudrate),
            static_cast<std::int32_t>(m_Parameters.lBusBaudrate),
            static_cast<std::int32_t>(m_Parameters.iPGAddress),
            static_cast<std::int32_t>(m_Parameters.iHighestMpiSlaveNo), &m_hAdapter);
    if (result != tov::TOV_OK)
    {
        Trace(pTrace, kTraceError, 114, result, kCodeServer);
        Disconnect(pTrace);
        return false;
    }
    Trace(pTrace, kTraceSuccess, 113);

    // Each connect attempt gets a new line name.
    const std::string lineName = NextLineName();
    Trace(pTrace, kTraceInfo, 115);
    if (bEthernet)
        result =
            m_Library.TovISOonTCPConnect(&m_ContextHandle, m_hClient, m_hAdapter, lineName.c_str(),
                                         DottedIp(m_Parameters.dwRemoteIP).c_str(),
                                         static_cast<std::int32_t>(m_Parameters.iSlot), &m_hLine);
    else
        result = m_Library.TovMpiOverComPortConnect(
            &m_ContextHandle, m_hClient, m_hAdapter, lineName.c_str(),
            static_cast<std::int32_t>(m_Parameters.iPlcAddress), &m_hLine);
    // This is the only path that returns true; the session, adapter and line handles are all set
    // here.
    if (result == tov::TOV_OK)
    {
        Trace(pTrace, kTraceSuccess, 116);
        return true;
    }
    Trace(pTrace, kTraceError, 117, result, kCodeServer);
    Disconnect(pTrace);
    return false;
}

void CPlcConnection::Disconnect(CTraceObject* pTrace)
{
    if (HasSession())
    {
        Trace(pTrace, kTraceSuccess, 108);
        // Text 108 is traced before the close, and the close's result is not checked.
        m_Library.TovServerClose(&m_ContextHandle);
    }
    ClearHandles();
}

std::int32_t CPlcConnection::GetLineState()
{
    // Without a session the library is not called.
    if (!HasSession())
        return kLineInTransition;
    std::int32_t lState = kLineInTransition;
    if (m_Library.TovGetLineState(&m_ContextHandle, m_hClient, m_hAdapter, m_hLine, &lState) !=
        tov::TOV_OK)
        return kLineInTransition;
    return lState;
}

bool CPlcConnection::IsLineUp()
{
    return HasSession() && GetLineState() == kLineConnected;
}

std::string CPlcConnection::GetParameterString() const
{
    // The texts in quotes as they are, so a blank stays inside its option.
    const std::vector<std::string> arguments = ConnectionArguments(m_Parameters);
    std::string text;
    // Each argument gets a leading blank. Only the first kConnectionTextArguments are also put in
    // quotes, so a name such as my plc appears as "my plc".
    for (std::size_t i = 0; i < arguments.size(); ++i)
        text += i < kConnectionTextArguments ? " \"" + arguments[i] + "\"" : " " + arguments[i];
    return text;
}

std::string CPlcConnection::GetErrorText(TovResult result)
{
    return std::string(tov::TovResultText(result));
}
} // namespace cpubench
