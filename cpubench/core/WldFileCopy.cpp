#include "cpubench/core/WldFileCopy.h"

#include "platform/SerialPort.h"

#include <sys/mman.h>
#include <unistd.h>

namespace cpubench
{
CWldFileCopy::~CWldFileCopy()
{
    Close();
}

bool CWldFileCopy::Create()
{
    Close();
    // In memory, without a name in any folder: nothing is left behind.
    m_Fd = ::memfd_create("wld-copy", MFD_CLOEXEC);
    return m_Fd >= 0;
}

bool CWldFileCopy::Append(std::span<const std::uint8_t> bytes)
{
    return m_Fd >= 0 && platform::WriteAll(m_Fd, bytes.data(), bytes.size(), 0) == 0;
}

std::string CWldFileCopy::Path() const
{
    return m_Fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_Fd);
}

void CWldFileCopy::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
}
} // namespace cpubench
