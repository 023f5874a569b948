/*
 * Builds a throwaway program folder with INI and LOG subfolders, writes the given INI text into
 * it, and points the global settings and the log paths at that folder for as long as the object
 * lives. The destructor puts default settings back. CCountingSession only counts the send failures
 * a link reports to it.
 */
#pragma once
// A program folder of its own for the link tests: INI/TovcomSrv.ini with the
// port mapping and log switches the test asks for, LOG/ for the log files.

#include "comserver/core/TovLog.h"
#include "comserver/core/TovSettings.h"
#include "comserver/serial/Tov3964R.h"
#include "platform/tests/TestFolder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

class CTov3964RTestRoot
{
public:
    // The directories are made before WriteIni so its stream can open the file. The settings and
    // the log paths both come from the same MakeTovPaths result. The default empty text leaves an
    // empty INI file.
    explicit CTov3964RTestRoot(const std::string& iniText = "") : m_Folder("tov3964r")
    {
        std::filesystem::create_directories(Path() / "INI");
        std::filesystem::create_directories(Path() / "LOG");
        WriteIni(iniText);
        STovSettings settings;
        settings.paths = MakeTovPaths(Path());
        SetTovSettings(settings);
        SetLogPaths(settings.paths.iniFile, settings.paths.logDir);
    }
    // Only the settings are reset here, so later tests do not read this folder's INI. The log
    // paths stay as they were set.
    ~CTov3964RTestRoot() { SetTovSettings(STovSettings{}); }

    // The file is truncated on each call. A test can call this after construction, as the link
    // tests do once the simulator's port path is known.
    void WriteIni(const std::string& iniText) const
    {
        std::ofstream(Path() / "INI" / "TovcomSrv.ini") << iniText;
    }
    const std::filesystem::path& Path() const { return m_Folder.Path(); }
    std::string ReadLog(const std::string& name) const
    {
        return platform::test::ReadFile(Path() / "LOG" / name);
    }

private:
    platform::test::CTestFolder m_Folder;
};

class CCountingSession : public ITovLinkSession
{
public:
    void OnLinkSendFailure() override { ++m_nFailures; }
    void OnLinkTelegramReceived() override {}
    int Failures() const { return m_nFailures.load(); }

private:
    // The counter is atomic so a test can read it while another thread reports failures.
    std::atomic<int> m_nFailures{0};
};
