#pragma once
// Baud rates without a classic termios constant, set through termios2. Kept in
// a file of its own because the kernel's termios2 header cannot share a
// translation unit with <termios.h>.

#include <cstdint>

namespace platform
{
// Sets input and output speed of the open terminal fd to baudrate; 0 or errno.
int SetFreeBaudrate(int fd, std::uint32_t baudrate);
// The output speed the terminal reports, 0 when it cannot be read.
std::uint32_t GetFreeBaudrate(int fd);
} // namespace platform
