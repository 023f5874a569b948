#pragma once
// Test support: a small tmpfs of a test's own, to run saves into a full
// file system. Mounting needs root (CI has it); elsewhere Mounted() is
// false and Reason() says why, for the test's skip.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace platform::test
{
class CSmallTmpfs
{
public:
    explicit CSmallTmpfs(std::filesystem::path folder, std::size_t bytes = 64 * 1024)
        : m_Folder(std::move(folder))
    {
        std::filesystem::create_directories(m_Folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", m_Folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_bMounted = true;
        else
            m_strReason = std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
    }
    ~CSmallTmpfs()
    {
        if (m_bMounted)
            ::umount2(m_Folder.c_str(), MNT_DETACH);
    }
    CSmallTmpfs(const CSmallTmpfs&) = delete;
    CSmallTmpfs& operator=(const CSmallTmpfs&) = delete;

    bool Mounted() const { return m_bMounted; }
    const std::string& Reason() const { return m_strReason; }
    const std::filesystem::path& Path() const { return m_Folder; }

    // Takes every free byte with a filler file; true when the disk is full.
    bool Fill() const
    {
        const int fd = ::open((m_Folder / ".filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0)
        {
        }
        const bool bFull = errno == ENOSPC;
        ::close(fd);
        return bFull;
    }

private:
    std::filesystem::path m_Folder;
    bool m_bMounted = false;
    std::string m_strReason;
};
} // namespace platform::test
