#pragma once
// Test support: a step that runs while a program, in this process or
// another, stands at a given offset of a file, before its read from there
// takes a byte. Every read of the file waits at the kernel's fanotify
// permission check until the gate's thread lets it pass; the read from the
// offset passes only once the step has run. A fanotify group needs the
// rights of root (CAP_SYS_ADMIN): Failure() tells a test why it cannot run.

#include "platform/WakeEvent.h"

#include <sys/fanotify.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace platform::test
{
class CReadGate
{
public:
    CReadGate(const std::filesystem::path& path, std::uint64_t uOffset, std::function<void()> step)
        : m_uOffset(uOffset), m_Step(std::move(step))
    {
        m_Group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        if (m_Group < 0)
        {
            m_strFailure = std::string("no fanotify group: ") + std::strerror(errno);
            return;
        }
        if (::fanotify_mark(m_Group, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0)
        {
            m_strFailure = std::string("no fanotify mark on the file: ") + std::strerror(errno);
            return;
        }
        if (m_Stop.Fd() < 0)
        {
            m_strFailure = std::string("no eventfd: ") + std::strerror(errno);
            return;
        }
        m_Thread = std::thread([this] { Serve(); });
    }
    ~CReadGate()
    {
        if (m_Thread.joinable())
        {
            m_Stop.Set();
            m_Thread.join();
        }
        if (m_Group >= 0)
            ::close(m_Group); // reads still waiting pass
    }
    CReadGate(const CReadGate&) = delete;
    CReadGate& operator=(const CReadGate&) = delete;

    // Empty when the gate holds the file's reads, else why it cannot.
    const std::string& Failure() const { return m_strFailure; }
    // Whether a read stood at the offset and the step ran.
    bool Passed() const { return m_bPassed; }

private:
    void Serve()
    {
        for (;;)
        {
            pollfd fds[] = {{m_Group, POLLIN, 0}, {m_Stop.Fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents == 0)
                continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = ::read(m_Group, buffer, sizeof buffer);
            auto* pEvent = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(pEvent, left);
                 pEvent = FAN_EVENT_NEXT(pEvent, left))
            {
                if (!m_bPassed && StandsAtOffset(pEvent->pid, pEvent->fd))
                {
                    m_Step();
                    m_bPassed = true;
                }
                const fanotify_response answer = {pEvent->fd, FAN_ALLOW};
                (void)!::write(m_Group, &answer, sizeof answer);
                ::close(pEvent->fd);
            }
        }
    }

    // Whether one of the reader's descriptors of the event's file stands at the offset.
    bool StandsAtOffset(pid_t pid, int eventFd) const
    {
        struct stat file{};
        if (::fstat(eventFd, &file) != 0)
            return false;
        const std::filesystem::path proc = "/proc/" + std::to_string(pid);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", error))
        {
            struct stat other{};
            if (::stat(entry.path().c_str(), &other) != 0 || other.st_dev != file.st_dev ||
                other.st_ino != file.st_ino)
                continue;
            std::ifstream info(proc / "fdinfo" / entry.path().filename());
            std::string key;
            std::uint64_t uPos = 0;
            if (info >> key >> uPos && key == "pos:" && uPos == m_uOffset)
                return true;
        }
        return false;
    }

    std::uint64_t m_uOffset;
    std::function<void()> m_Step;
    int m_Group = -1;
    CWakeEvent m_Stop;
    std::string m_strFailure;
    std::atomic<bool> m_bPassed = false;
    std::thread m_Thread;
};
} // namespace platform::test
