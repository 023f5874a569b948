#pragma once
// Test support for project folders: files written into a test folder with
// CR LF line ends, the server's log pointed at it, the lines it logged.

#include "opcserver/base/Log.h"
#include "opcserver/project/OPCSrv.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tagserver::test
{
class CProjectFixture : public ::testing::Test
{
protected:
    CProjectFixture() : m_Folder("tagserver-project")
    {
        std::filesystem::create_directories(m_Folder.Path() / "LOG");
        SetLogFolder(m_Folder.Path() / "LOG");
        ServerLog().ApplySettings(true, true, 10000);
        // MPI networks that read with the client library find no server.
        ::setenv("TOVCOM_PIPE", (m_Folder.Path() / "no-server").c_str(), 1);
    }
    ~CProjectFixture() override
    {
        ::unsetenv("TOVCOM_PIPE");
        SetLogFolder(m_Folder.Path() / "no-log");
    }

    const std::filesystem::path& Folder() const { return m_Folder.Path(); }

    // Writes a file of the project; "\n" becomes CR LF, as written on Windows.
    void Write(const std::string& strName, const std::string& strText) const
    {
        std::string strCrLf;
        for (char c : strText)
        {
            if (c == '\n')
                strCrLf += '\r';
            strCrLf += c;
        }
        const std::filesystem::path path = m_Folder.Path() / strName;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << strCrLf;
    }

    // The networks of the project file strRoot, without the timer thread;
    // connection logs go beside the server's log.
    std::unique_ptr<COPCSrv> LoadProject(const std::string& strRoot = "Tagserver.ini",
                                         bool bCaseSensitive = false) const
    {
        auto pServer = std::make_unique<COPCSrv>();
        pServer->SetLogFolder(m_Folder.Path() / "LOG");
        pServer->ReadNetworks(m_Folder.Path() / strRoot, bCaseSensitive);
        return pServer;
    }

    std::string LogText() const
    {
        return platform::test::ReadFile(m_Folder.Path() / "LOG" / "Log1.txt");
    }
    // A line of that level whose message is exactly strMessage.
    bool Logged(char cLevel, const std::string& strMessage) const
    {
        const std::string strLevel = std::string("-") + cLevel + "-;";
        // Trace lines end in "this=<object>: <message>", the others in "; <message>".
        const std::string strLead = cLevel == 'T' ? ": " : "; ";
        for (const std::string& strLine : platform::test::SplitLines(LogText()))
        {
            std::string strText = strLine;
            if (!strText.empty() && strText.back() == '\r')
                strText.pop_back();
            if (strText.rfind(strLevel, 0) == 0 && strText.size() >= strMessage.size() + 2 &&
                strText.compare(strText.size() - strMessage.size() - 2, std::string::npos,
                                strLead + strMessage) == 0)
                return true;
        }
        return false;
    }
    // The full name of a project file, as messages give it.
    std::string PathOf(const std::string& strName) const
    {
        return (m_Folder.Path() / strName).string();
    }

private:
    platform::test::CTestFolder m_Folder;
};
} // namespace tagserver::test
