#pragma once
// The communication server's log: the process-wide NetLog1.txt/NetLog2.txt
// with its level switches, the plain trace files (one per COM port, the
// services trace), and the millisecond-of-hour timers of the protocol state
// machines.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// Where the log reads its switches and writes its files. Until this is
// called, both come from the program folder (TOVCOM_ROOT or beside the
// program): INI/TovcomSrv.ini and LOG/. Calling it again closes the log file
// and makes the next line read the switches anew.
void SetLogPaths(const std::filesystem::path& iniFile, const std::filesystem::path& logFolder);

// Reads the switches of [General] once per process (or per SetLogPaths).
void ReadLogSettings();

// [General] LogExtendedErros: the link procedure adds the received bytes to
// its receive errors.
bool IsLogExtendedErrors();

// One line of the letter's level: T trace, E error, L information, S state;
// any other letter is never written. szClass is the class prefix ("CTovBone::"),
// szMethod the method name, pThis the calling object or null.
void LogMessage(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                const char* szFormat, ...) __attribute__((format(printf, 5, 6)));
// The same with the data bytes appended as "%02x " each.
void LogMessageDump(char cLevel, const char* szClass, const char* szMethod, const void* pThis,
                    const std::uint8_t* pData, std::uint32_t nLength, const char* szFormat, ...)
    __attribute__((format(printf, 7, 8)));

// A console run's start: E lines also go to pFile as "<prefix>: <text>", and
// a log that cannot be written is said there (the log folder may be missing).
// A null file ends it once the server runs.
void SetLogEcho(std::FILE* pFile, std::string_view prefix);

// Milliseconds since the start of the current local hour
// (minute * 60000 + second * 1000 + millisecond), stored in mark and returned.
std::uint32_t GetMsOfHour(std::uint32_t& mark);
// Whether more than limit ms passed since mark; one change of the hour is
// allowed for, so time-outs measured this way must be shorter than an hour.
bool IsTimeElapsed(std::uint32_t mark, std::uint32_t limit);
// Now - mark, without allowing for a change of the hour.
std::uint32_t GetElapsedMs(std::uint32_t mark);

// A plain trace file: the byte trace of a COM port, the services trace.
class CTovComLog
{
public:
    static constexpr int kReceived = 0;
    static constexpr int kSent = 1;

    CTovComLog() = default;
    ~CTovComLog();
    CTovComLog(const CTovComLog&) = delete;
    CTovComLog& operator=(const CTovComLog&) = delete;

    // An empty name leaves the name unchanged.
    void SetFileName(const std::string& name);
    void Open();
    void Close();
    bool IsOpen() const;
    // bRaw: the text as it is; else on a new line after the time of day.
    void WriteLine(bool bRaw, const char* szText);
    // Bytes of one direction go on one line; a change of direction starts a
    // new line with the time and "Rcv<=- " or "Snd-=> ".
    void WriteByte(int nDirection, std::uint8_t byte);

private:
    void CloseLocked();

    mutable std::mutex m_Lock;
    std::string m_strFileName;
    std::FILE* m_pFile = nullptr;
    int m_nLastDirection = -1;
};
