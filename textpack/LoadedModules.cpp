/*
 * Identifies loaded modules by the device and inode of their file, so two spellings of one path
 * compare equal. Both lookups walk the process's module list with dl_iterate_phdr and pass a
 * search struct through its void pointer. The callback returns 1 to stop the walk at the first
 * match and 0 to go on.
 */
#include "textpack/LoadedModules.h"

#include <cstdint>
#include <link.h>
#include <sys/stat.h>

namespace textpack
{
namespace
{
std::optional<SModuleId> FileId(const char* pszPath)
{
    struct stat info
    {
    };
    // A path that cannot be stat'ed has no identity, so it can match no module.
    if (stat(pszPath, &info) != 0)
        return std::nullopt;
    return SModuleId{info.st_dev, info.st_ino};
}

// The main program appears without a name.
std::optional<SModuleId> ModuleFileId(const dl_phdr_info* pInfo)
{
    const char* pszName = pInfo->dlpi_name;
    // stat follows the /proc/self/exe link to the executable's own file.
    return FileId(pszName != nullptr && *pszName != '\0' ? pszName : "/proc/self/exe");
}

struct SSearchByFile
{
    SModuleId wanted;
    bool bFound = false;
};

struct SSearchByAddress
{
    std::uintptr_t nAddress = 0;
    std::optional<SModuleId> found;
};

bool HoldsAddress(const dl_phdr_info* pInfo, std::uintptr_t nAddress)
{
    for (int i = 0; i < pInfo->dlpi_phnum; ++i)
    {
        const auto& header = pInfo->dlpi_phdr[i];
        const std::uintptr_t nStart = pInfo->dlpi_addr + header.p_vaddr;
        // The segment occupies load bias plus p_vaddr for p_memsz bytes; comparing the difference
        // avoids overflow near the top of the address space. With bias 0x400000, vaddr 0x1000 and
        // memsz 0x200, address 0x401100 is inside and 0x401200 is not.
        if (header.p_type == PT_LOAD && nAddress >= nStart && nAddress - nStart < header.p_memsz)
            return true;
    }
    return false;
}
} // namespace

std::optional<SModuleId> FindLoadedModule(const std::string& szPath)
{
    const auto wanted = FileId(szPath.c_str());
    if (!wanted)
        return std::nullopt;
    SSearchByFile search{*wanted};
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData)
        {
            auto* pSearch = static_cast<SSearchByFile*>(pData);
            // Overwritten on each call, but the walk stops at the first true, so it ends true only
            // on a match.
            pSearch->bFound = ModuleFileId(pInfo) == pSearch->wanted;
            return pSearch->bFound ? 1 : 0;
        },
        &search);
    return search.bFound ? wanted : std::nullopt;
}

std::optional<SModuleId> ModuleContaining(const void* pAddress)
{
    SSearchByAddress search;
    search.nAddress = reinterpret_cast<std::uintptr_t>(pAddress);
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData)
        {
            auto* pSearch = static_cast<SSearchByAddress*>(pData);
            if (!HoldsAddress(pInfo, pSearch->nAddress))
                return 0;
            // The id can still be empty when the module's file cannot be stat'ed; the walk stops
            // either way.
            pSearch->found = ModuleFileId(pInfo);
            return 1;
        },
        &search);
    return search.found;
}
} // namespace textpack
