// Every text the editor reads as a number or an address: no crash, no
// undefined behaviour, and only the run-time errors the procedures raise.

#include "editor/model/MainProcedures.h"
#include "editor/model/Numbers.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool bNumeric = editor::IsNumeric(text);
    try
    {
        editor::Val(text);
    }
    catch (const editor::CRuntimeError& error)
    {
        if (error.Number() != editor::errOverflow)
            std::abort();
    }
    try
    {
        editor::CLng(text);
    }
    catch (const editor::CRuntimeError& error)
    {
        // Only a numeric text may overflow, only another one is a type mismatch.
        if (error.Number() != (bNumeric ? editor::errOverflow : editor::errTypeMismatch))
            std::abort();
    }
    editor::ParseINISetting(text);
    editor::PadRight(text, static_cast<int>(size % 64));
    editor::IsAnsiText(text);
    if (editor::IsValidIPAddress(text, true))
    {
        std::string szMessage;
        editor::CheckIPAddressClass(text, szMessage);
    }
    return 0;
}
