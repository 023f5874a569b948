/*
 * Sets and reads a terminal's speed as a plain number through the termios2 ioctls, for rates
 * without a termios constant.
 */
#include "platform/SerialSpeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace platform
{
int SetFreeBaudrate(int fd, std::uint32_t baudrate)
{
    struct termios2 settings
    {
    };
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return errno;
    // BOTHER in both speed fields, output and IBSHIFT-shifted input, makes the kernel use c_ispeed
    // and c_ospeed.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baudrate;
    settings.c_ospeed = baudrate;
    return ioctl(fd, TCSETS2, &settings) == 0 ? 0 : errno;
}

std::uint32_t GetFreeBaudrate(int fd)
{
    struct termios2 settings
    {
    };
    return ioctl(fd, TCGETS2, &settings) == 0 ? settings.c_ospeed : 0;
}
} // namespace platform
