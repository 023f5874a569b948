#include "platform/ErrorText.h"

#include <cstring>

namespace platform
{
std::string SystemErrorText(int error)
{
    char buffer[256];
    // The GNU variant answers a pointer that may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string ErrorSuffix(int error, std::string_view subject)
{
    if (error == 0)
        return {};
    std::string text = " (";
    if (!subject.empty())
        text.append(subject).append(": ");
    return text + SystemErrorText(error) + ")";
}
} // namespace platform
