// Tag files as the editor reads them: any bytes, any device type.

#include "editor/model/ProgramState.h"
#include "editor/model/Tags.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    editor::ResetMain();
    editor::cTags tags;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    tags.ReadText(bytes, data[0] % 6, (data[0] >> 4) % 5);
    for (const auto& pTag : tags)
    {
        pTag->szComplete();
        pTag->szTagGridLine();
    }
    return 0;
}
