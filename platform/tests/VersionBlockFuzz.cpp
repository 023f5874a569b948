/*
 * Fuzzes the version-note search and the block queries with arbitrary bytes. It traps if the
 * reader is asked for bytes outside the input, if a found block is larger than the input, or if
 * any queried value spans memory outside the block it was found in. Both the raw input and any
 * found block are queried.
 */
#include "platform/VersionResource.h"

#include <cstring>

// Bytes from outside as an ELF file and as a version-information block: no
// read may leave the input, and a found block lies inside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto block = FindVersionNote(
        [&bytes](std::uint64_t nOffset, void* pBuffer, std::size_t n)
        {
            // The walker must check sizes before it reads. Any request past the end is a walker
            // fault, so it traps rather than returning false.
            if (nOffset > bytes.size() || n > bytes.size() - nOffset)
                __builtin_trap();
            std::memcpy(pBuffer, bytes.data() + nOffset, n);
            return true;
        },
        bytes.size());
    if (block && block->size() > size)
        __builtin_trap();
    for (const auto* pBlock : {&bytes, block ? &*block : nullptr})
    {
        if (pBlock == nullptr)
            continue;
        for (const char* szPath :
             {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\FileVersion",
              "\\StringFileInfo\\040904b0\\CompanyName"})
            if (const auto value = QueryVersionValue(*pBlock, szPath))
            {
                if (value->value.data() < pBlock->data() ||
                    value->value.data() + value->value.size() > pBlock->data() + pBlock->size())
                    __builtin_trap();
                VersionValueText(*value);
            }
    }
    return 0;
}
