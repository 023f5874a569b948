#pragma once
// One rule for every file that is replaced whole (settings, registry and
// project files, the OPC registration file, the polkit rule, memory-card
// uploads), so that no failure leaves a file half written and no save takes
// a file from its owner, overrides its write protection or changes its
// access rules:
//
// - The file is reached as the kernel resolves the path, links included, so
//   that every refusal the kernel makes for an open (a link in a sticky
//   world-writable folder, a mount without links) holds. An existing file is
//   opened by its path without creating; its folder and name are then taken
//   from the open file (/proc/self/fd), the folder opened for search only,
//   and the name there must still be the file opened, else the replacement
//   is refused (ESTALE). Everything after happens relative to that folder.
// - A file that the caller may not write (an open of the existing file for
//   writing fails; that open changes nothing) is refused and stays as it
//   was. Root may write a file of mode 0444; it is replaced and keeps it.
// - Otherwise the new content goes into a new file in the same folder (every
//   write checked, then fsync): an unnamed one (O_TMPFILE) that is given a
//   random name only once it is complete, where the file system and /proc
//   allow it, else one with a random name from the start (a name that exists
//   is tried anew, a bounded number of times). It gets the old file's owner,
//   group, extended attributes (POSIX ACLs and user attributes; those it
//   inherited and the old one lacks removed) and mode, and is renamed over
//   the old file.
// - Where the new file cannot take the old one's place so (no new file can
//   be made in the folder, the file belongs to another user or to a group
//   the new file cannot be given, an attribute cannot be given or taken
//   away, or it has further names through hard links), the complete new
//   content is collected first and then written into the file itself. Space
//   for the new length is reserved where the file system can (fallocate with
//   FALLOC_FL_KEEP_SIZE). Where it cannot (ext2, NFSv3, many FUSE file
//   systems), the part beyond the old length and the old file's holes
//   (written with zeros, which changes no byte) are written and synced
//   (fdatasync) first; a failure there cuts the file back to its old length
//   before any old byte is overwritten. Then the content is written from the
//   start, the file cut to its length and synced.
//
// A full disk leaves the file as it was on both paths, with two limits on
// the path in place: a kill during its write can leave new bytes followed by
// old ones, and on copy-on-write file systems (btrfs, bcachefs, ZFS) a
// reservation does not cover overwriting the old bytes, so a full disk can
// still leave the file partly new there. A replacement cut short by a kill
// leaves no file of its own where unnamed files are made (but for a kill in
// the instant between naming and renaming), else at most one with a random
// name. A dangling link creates its target through the
// kernel's own creating open; a replacement given up removes that file again
// (a kill can leave it empty). Anything but a regular file is refused
// (EINVAL), and so is a file, or a new name in a folder, of a kernel
// interface file system (platform/RegularFile.h).

#include "platform/UserIdentity.h"

#include <cstdint>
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
    // file as it was, within the limits of the path in place above).
    int Commit();

private:
    // A step with the rights of the user the replacement began for.
    int Act(const std::function<int()>& step) const;
    int Open(const std::filesystem::path& path, mode_t mode, ERight eRight);
    int OpenMissing(const std::filesystem::path& path, mode_t mode, int access);
    int FindFolder(struct stat& opened);
    int CreateTemporary(mode_t mode);
    int TakeOver(const struct stat& old) const;
    void DropTemporary();
    void DropCreated();
    int CommitBeside();
    int NameTemporary();
    int CommitInPlace();
    int GiveUp(int error);
    void Abandon();

    std::optional<SUserIdentity> m_User;
    int m_fdFolder = -1;        // the target's folder (O_PATH)
    std::string m_strName;      // the target's name in it
    std::string m_strTemporary; // the new file's name there, while it has one
    int m_fdTarget = -1;        // the file itself, for the path in place
    int m_fdTemporary = -1;
    bool m_bInPlace = false;
    std::optional<struct stat> m_Created; // the file a dangling link's open made
    std::string m_strCollected;           // the content for the file itself
    int m_nError = 0;                     // the first failure: the replacement is given up
};

// The whole rule in one call: 0, or the errno value of the step that failed
// (also left in errno).
int ReplaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// What a replacement takes from the file system where it is there. A test
// takes a feature away to meet a file system without it on any machine, and
// chooses the random part of new names to meet a name that was taken first.
struct SReplacementFeatures
{
    bool bReserve = true;                      // false: fallocate answers EOPNOTSUPP, as on ext2
    bool bUnnamedFile = true;                  // false: no O_TMPFILE, as on NFS
    std::function<std::uint64_t()> randomPart; // empty: from the system's random source
};
// The features in force (all of them unless a test set others).
const SReplacementFeatures& ReplacementFeatures();
// nullptr: all of them again.
void SetReplacementFeatures(const SReplacementFeatures* pFeatures);
} // namespace platform
