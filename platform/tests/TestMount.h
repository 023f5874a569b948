#pragma once
// Test support: a file system of a test's own on a folder of the test's,
// unmounted however the test ends, to run saves into a full disk or onto a
// file system of a given kind. Mounting needs root (CI has it); elsewhere
// Mounted() is false and Reason() says why, for the test's skip.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace platform::test
{
class CTestMount
{
public:
    // A file system that needs no device: "tmpfs", "mqueue", ...
    CTestMount(std::filesystem::path folder, const char* szType, const std::string& options,
               unsigned long flags)
        : CTestMount(std::move(folder))
    {
        Mount(szType, szType, options, flags);
    }
    ~CTestMount()
    {
        if (m_bMounted)
            ::umount2(m_Folder.c_str(), MNT_DETACH);
    }
    CTestMount(const CTestMount&) = delete;
    CTestMount& operator=(const CTestMount&) = delete;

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

protected:
    explicit CTestMount(std::filesystem::path folder) : m_Folder(std::move(folder))
    {
        std::filesystem::create_directories(m_Folder);
    }
    void Mount(const char* szSource, const char* szType, const std::string& options,
               unsigned long flags)
    {
        if (::mount(szSource, m_Folder.c_str(), szType, flags, options.c_str()) == 0)
            m_bMounted = true;
        else
            Refuse(std::string("no ") + szType + " can be mounted here: " + std::strerror(errno));
    }
    void Refuse(std::string reason) { m_strReason = std::move(reason); }

private:
    std::filesystem::path m_Folder;
    bool m_bMounted = false;
    std::string m_strReason;
};
} // namespace platform::test
