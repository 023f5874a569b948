#pragma once
// The lookup in a text table that textpack's generator writes: rows of an
// id and its texts, sorted by id.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace textpack
{
// The row of nId, or nullptr when the table has none.
template <class TRow, std::size_t N>
const TRow* FindTextRow(const TRow (&rows)[N], std::int32_t nId)
{
    const TRow* pRow =
        std::lower_bound(std::begin(rows), std::end(rows), nId,
                         [](const TRow& row, std::int32_t n) { return row.nId < n; });
    return pRow != std::end(rows) && pRow->nId == nId ? pRow : nullptr;
}
} // namespace textpack
