/*
 * Builds one table of codes and texts from TovResultTable.inc, proved sorted at compile time, and
 * finds codes in it by binary search; CommErrorText first hides five listed codes.
 */
#include "TovResult.h"

#include <algorithm>
#include <array>

namespace tov
{
namespace
{
struct SResultText
{
    TovResult code;
    std::string_view text;
};

constexpr SResultText kTexts[] = {
#define TOV_RESULT(name, code, text) {code, text},
#include "TovResultTable.inc"
#undef TOV_RESULT
};

constexpr bool IsSorted()
{
    for (std::size_t i = 1; i < std::size(kTexts); ++i)
        if (!(kTexts[i - 1].code < kTexts[i].code))
            return false;
    return true;
}
// A strict less-than between neighbours rejects both disorder and duplicates, which lower_bound
// relies on.
static_assert(IsSorted(), "the result table must stay sorted and free of duplicates");

constexpr std::array<TovResult, 5> kNotCommErrors = {
    TOV_E_PLC_TYPE_NOT_SUPPORTED, TOV_E_WLD_FILE_CORRUPTED, TOV_E_WLD_FILE_IO_ERROR,
    TOV_E_BLOCK_REFUSED, TOV_E_SOME_BLOCKS_REFUSED};
} // namespace

std::string_view TovResultText(TovResult code)
{
    auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                               [](const SResultText& e, TovResult c) { return e.code < c; });
    // lower_bound gives the first entry not below code; unless that entry equals code, the code
    // has no text.
    if (it == std::end(kTexts) || it->code != code)
        return {};
    return it->text;
}

std::string_view CommErrorText(TovResult code)
{
    if (std::find(kNotCommErrors.begin(), kNotCommErrors.end(), code) != kNotCommErrors.end())
        return {};
    return TovResultText(code);
}

std::size_t TovResultTextCount()
{
    return std::size(kTexts);
}
} // namespace tov
