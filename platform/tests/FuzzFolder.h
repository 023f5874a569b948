#pragma once
// Fuzz target support: a folder of the process, "<temp>/<prefix>-<pid>",
// made once for all inputs and removed when the process ends normally (the
// end of a timed run, a replayed corpus), so no run leaves one behind. Kept
// as a function-local static, it is destroyed at exit.

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform::test
{
class CFuzzFolder
{
public:
    explicit CFuzzFolder(const std::string& prefix)
        : m_Path(std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_Path);
    }
    ~CFuzzFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};
} // namespace platform::test
