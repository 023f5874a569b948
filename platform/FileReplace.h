#pragma once
// One rule for every file that is replaced whole (settings, registry and
// project files, the OPC registration file, the polkit rule, memory-card
// uploads), so that no failure leaves a file half written and no save takes
// a file from its owner or overrides its write protection:
//
// - A file that the caller may not write (an open of the existing file for
//   writing fails; that open changes nothing) is refused and stays as it
//   was. Root may write a file of mode 0444; it is replaced and keeps it.
// - Otherwise the new content goes into a new file beside it (every write
//   checked, then fsync and close) that gets the old file's mode, owner and
//   group and is renamed over it.
// - Where the new file cannot take the old one's place so (no new file can
//   be made in the folder, the file belongs to another user or to a group
//   the new file cannot be given, or it has further names through hard
//   links), the complete new content is collected first and then written
//   into the file itself: the space for the new length reserved where the
//   file system can (fallocate with FALLOC_FL_KEEP_SIZE), the content
//   written from the start, the file cut to its length and synced.
//
// A full disk leaves the file as it was on both paths. A link is followed:
// the file it points to is replaced and the link stays; a dangling link
// creates its target. Anything but a regular file is refused (EINVAL).

#include "platform/UserIdentity.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform
{
// One replacement: Begin, Write as often as needed, Commit. Until Commit
// succeeded the file stays as it was; a replacement given up (destroyed
// without Commit, or after a failure) leaves no file of its own behind.
// Each step takes the rights of the user it began for, on the calling
// thread; use it on one thread.
class CFileReplacement
{
public:
    CFileReplacement() = default;
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // What the caller must be allowed to do with an existing file.
    enum class ERight
    {
        Write,
        ReadWrite, // also read it, as a memory-card file that the server opens for a client
    };

    // 0, or the errno value why the file at path may not be replaced; a
    // refusal changes nothing. A new file gets mode less the umask. pUser:
    // the user whose rights every step takes (null: the process's own).
    int Begin(const std::filesystem::path& path, mode_t mode = 0666,
              const SUserIdentity* pUser = nullptr, ERight eRight = ERight::Write);
    // Appends bytes of the new content: 0 or the errno value.
    int Write(std::string_view bytes);
    // Puts the new content in the file's place: 0 or the errno value (the
    // file as it was unless a write into the file itself failed after its
    // space was reserved).
    int Commit();

private:
    // A step with the rights of the user the replacement began for.
    int Act(const std::function<int()>& step) const;
    int Open(const std::filesystem::path& path, mode_t mode, ERight eRight);
    int CreateTemporary(mode_t mode);
    int TakeOver(const struct stat& old) const;
    void DropTemporary();
    int CommitBeside();
    int CommitInPlace();
    int GiveUp(int error);
    void Abandon();

    std::optional<SUserIdentity> m_User;
    std::filesystem::path m_Target;
    std::filesystem::path m_Temporary; // the new file beside it, while it exists
    int m_fdTarget = -1;               // the file itself, for the path in place
    int m_fdTemporary = -1;
    bool m_bInPlace = false;
    std::string m_strCollected; // the content for the file itself
    int m_nError = 0;           // the first failure: the replacement is given up
};

// The whole rule in one call: 0, or the errno value of the step that failed
// (also left in errno).
int ReplaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);
} // namespace platform
