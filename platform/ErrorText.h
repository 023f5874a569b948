#pragma once
// The system's text of an errno, as log lines and console messages append it
// behind their own text.

#include <string>
#include <string_view>

namespace platform
{
// "No such file or directory".
std::string SystemErrorText(int error);
// " (<subject>: <text>)", or " (<text>)" without a subject; empty for 0.
std::string ErrorSuffix(int error, std::string_view subject = {});
} // namespace platform
