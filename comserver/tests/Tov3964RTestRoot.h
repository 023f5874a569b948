/*
 * Gives a link test its own program root under /tmp, made unique by mkdtemp, with
 * INI/TovcomSrv.ini holding the given text and an empty LOG folder. While the object lives,
 * TOVCOM_ROOT and the log paths point there; destruction unsets the variable and deletes the tree.
 * CCountingSession is a link session that only counts reported send failures.
 */
#pragma once
// A program folder of its own for the link tests: INI/TovcomSrv.ini with the
// port mapping and log switches the test asks for, LOG/ for the log files.

#include "comserver/Tov3964R.h"
#include "comserver/TovLog.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class CTov3964RTestRoot
{
public:
    explicit CTov3964RTestRoot(const std::string& iniText = "")
    {
        char pattern[] = "/tmp/tov3964r-XXXXXX";
        m_Root = ::mkdtemp(pattern);
        std::filesystem::create_directories(m_Root / "INI");
        std::filesystem::create_directories(m_Root / "LOG");
        WriteIni(iniText);
        ::setenv("TOVCOM_ROOT", m_Root.c_str(), 1);
        SetLogPaths(m_Root / "INI" / "TovcomSrv.ini", m_Root / "LOG");
    }
    ~CTov3964RTestRoot()
    {
        ::unsetenv("TOVCOM_ROOT");
        std::filesystem::remove_all(m_Root);
    }

    void WriteIni(const std::string& iniText) const
    {
        // Truncates and rewrites the file, so a test can change the INI between runs.
        std::ofstream(m_Root / "INI" / "TovcomSrv.ini") << iniText;
    }
    const std::filesystem::path& Path() const { return m_Root; }
    std::string ReadLog(const std::string& name) const
    {
        std::ifstream in(m_Root / "LOG" / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_Root;
};

class CCountingSession : public ITovLinkSession
{
public:
    void OnLinkSendFailure() override { ++m_nFailures; }
    int Failures() const { return m_nFailures.load(); }

private:
    // Atomic, so failures counted on one thread can be read on another.
    std::atomic<int> m_nFailures{0};
};
