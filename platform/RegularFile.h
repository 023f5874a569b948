#pragma once
// Whole-file reads of configuration files that a careless or hostile author
// may point anywhere: only a regular file is opened for reading (a FIFO would
// block the open or the read for ever, a device such as /dev/zero never ends),
// and a file larger than the caller's bound is refused before it is read.

#include <cstddef>
#include <filesystem>
#include <string>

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
} // namespace platform
