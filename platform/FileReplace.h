#pragma once
// Replacing a file whole so that no failure leaves it half written: the new
// contents go to a file of their own beside it (every write checked, then
// fsync and close), which is renamed over the old one only when all of that
// succeeded. On a full disk the old file stays as it was.

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace platform
{
// 0, or the errno of the step that failed (also left in errno). A link is
// followed and its file replaced; an existing file keeps its permissions, a
// new one gets mode less the umask. Anything but a regular file at the path
// is refused (EINVAL) and left alone.
int ReplaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);
} // namespace platform
