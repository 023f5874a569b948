// The object tests log below a temporary folder, with every level switched
// on, so that each log line's format and arguments are exercised as well.
#include "comserver/core/TovLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
class CTemporaryLog : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovcomsrv-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        std::filesystem::create_directories(m_Root / "INI");
        std::filesystem::create_directories(m_Root / "LOG");
        std::ofstream(m_Root / "INI" / "TovcomSrv.ini")
            << "[General]\r\nLogTrace=1\r\nLogError=1\r\nLogInfo=1\r\nLogState=1\r\n";
        SetLogPaths(m_Root / "INI" / "TovcomSrv.ini", m_Root / "LOG");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!m_Root.empty())
            std::filesystem::remove_all(m_Root, ec);
    }

private:
    std::filesystem::path m_Root;
};

const auto* g_pLog = ::testing::AddGlobalTestEnvironment(new CTemporaryLog);
} // namespace
