#pragma once
// Test support for texts that must show as written: what a label draws, and
// a FIFO in the working folder that a window reading a name as markup would
// open as an image and block in.

#include <QApplication>
#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace desktop::test
{
// The text the label draws: a label that reads its text as markup draws a
// document made of it.
inline QString ShownText(const QLabel& label)
{
    if (const auto* pDocument = label.findChild<QTextDocument*>())
        return pDocument->toPlainText();
    return label.text();
}

// The tooltip shown now; nullptr when none is.
inline const QLabel* ShownToolTip()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == "qtooltip_label" && pWidget->isVisible())
            return qobject_cast<QLabel*>(pWidget);
    return nullptr;
}

// The FIFO named szName in the folder, which is the working folder while the
// trap lives. Every open of it for reading is counted and let go at once (a
// writer's open and close give it an end of file), so that a window that
// opens it fails the test instead of hanging.
class CFifoTrap
{
public:
    CFifoTrap(const std::filesystem::path& folder, const char* pszName)
        : m_Fifo(folder / pszName), m_Previous(std::filesystem::current_path())
    {
        EXPECT_EQ(::mkfifo(m_Fifo.c_str(), 0600), 0) << m_Fifo;
        std::filesystem::current_path(folder);
        m_Thread = std::thread([this] { Watch(); });
    }
    ~CFifoTrap()
    {
        m_bStop = true;
        m_Thread.join();
        std::filesystem::current_path(m_Previous);
        std::filesystem::remove(m_Fifo);
    }
    CFifoTrap(const CFifoTrap&) = delete;
    CFifoTrap& operator=(const CFifoTrap&) = delete;

    int Opens() const { return m_nOpens; }

private:
    void Watch()
    {
        while (!m_bStop)
        {
            // Without a reader the open fails at once (ENXIO).
            const int fd = ::open(m_Fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
            {
                ++m_nOpens;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const std::filesystem::path m_Fifo;
    const std::filesystem::path m_Previous;
    std::atomic<bool> m_bStop = false;
    std::atomic<int> m_nOpens = 0;
    std::thread m_Thread;
};
} // namespace desktop::test
