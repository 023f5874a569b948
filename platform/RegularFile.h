#pragma once
// Files that a careless or hostile author or user may point anywhere: only a
// regular file is opened (a FIFO would block the open or a read for ever, a
// device such as /dev/zero never ends, and writing into one acts on it).
// Whole-file reads of configuration files also refuse a file larger than the
// caller's bound before it is read.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform
{
enum class EFileRead
{
    Ok,
    Missing,    // no such file (or a folder on its path is missing)
    NotRegular, // a folder, FIFO, socket or device, also through a link
    TooLarge,   // more than the caller's bound
    Failed,     // no right to read it, or a read error
};

// The bound of the configuration files the programs read (INI files, tag lists).
inline constexpr std::size_t kMaxConfigFileBytes = 64u * 1024 * 1024;

// The file's bytes into text (emptied on any failure).
EFileRead ReadRegularFile(const std::filesystem::path& path, std::size_t nMaxBytes,
                          std::string& text);
// The same checks without keeping the bytes: Ok when the file could be read.
EFileRead CheckRegularFile(const std::filesystem::path& path, std::size_t nMaxBytes);
// "not a regular file", "larger than the limit", ...: for load warnings.
const char* FileReadText(EFileRead eResult);

// Data files that a user names, such as memory-card images, opened for
// ordinary stdio reads and writes.
enum class EFileOpen
{
    Read,
    ReadWrite, // a file that may not be written is refused
};

struct SFileCloser
{
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, SFileCloser>;

// Opens without blocking, follows links, accepts a regular file only and
// then blocks again. (A file written whole goes through
// platform/FileReplace.h.) Null with errno otherwise (EINVAL for a folder, FIFO,
// socket or device, and for a file of a kernel interface file system such
// as /proc, /sys or an mqueue mount), at once.
FilePtr OpenRegularFile(const std::filesystem::path& path, EFileOpen eMode);
// The step after an open without blocking, for a caller that opens in its
// own way (as another user): 0 when fd is a regular file, which blocks
// again; else the errno value (EINVAL for what OpenRegularFile refuses as
// not regular).
int AcceptRegularFile(int fd);
// Before a new data file is made in a folder (fdFolder, also O_PATH): 0, or
// EINVAL for a folder of a kernel interface file system, where a name made
// acts on the system (an mqueue file is a message queue).
int AcceptNewFileFolder(int fdFolder);

// Writes every byte at offset, or where the file stands for kWriteHere,
// going on after an interrupted or short write: 0, or the errno value
// (ENOSPC for a write that took nothing).
inline constexpr off_t kWriteHere = -1;
int WriteAllAt(int fd, std::string_view bytes, off_t offset);
} // namespace platform
