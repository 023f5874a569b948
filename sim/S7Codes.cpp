/*
 * Maps the block type letters of block names to the MC7 type bytes of block headers by a linear
 * search of a seven-entry table, returning 0 when no entry matches.
 */
#include "sim/S7Codes.h"

namespace sim
{
namespace
{
struct SBlockType
{
    char cLetter;
    std::uint8_t uTypeByte;
};
constexpr SBlockType kBlockTypes[] = {{kLetterOB, 8},  {kLetterFB, 14},  {kLetterFC, 12},
                                      {kLetterDB, 10}, {kLetterSDB, 11}, {kLetterSFC, 13},
                                      {kLetterSFB, 15}};
} // namespace

std::uint8_t BlockTypeByteFromLetter(char letter)
{
    for (const SBlockType& type : kBlockTypes)
        if (type.cLetter == letter)
            return type.uTypeByte;
    return 0;
}

} // namespace sim
