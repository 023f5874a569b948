#pragma once
// The modules (program and shared libraries) already loaded into this
// process, identified by the file they were loaded from.

#include <optional>
#include <string>
#include <sys/types.h>

namespace textpack
{
struct SModuleId
{
    dev_t nDevice = 0;
    ino_t nInode = 0;
    bool operator==(const SModuleId&) const = default;
};

// The loaded module whose file is the one that the path names (links and
// other spellings of the path included); nothing is loaded.
std::optional<SModuleId> FindLoadedModule(const std::string& szPath);

// The loaded module whose image holds the address.
std::optional<SModuleId> ModuleContaining(const void* pAddress);
} // namespace textpack
