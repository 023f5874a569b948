#pragma once
// Cpubench's command line: a connection (D names it), the start in the
// notification area (H), the topmost status dialog (T) and the language (L),
// as the shortcuts write them. Options begin with "-", "/" or "\", the
// letter in either case; a value follows a colon right behind the letter.

#include "cpubench/core/ConnectionParameters.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cpubench
{
// Reads the arguments as the program receives them (argv, already split;
// the first is the program). True when a non-empty D gave a connection:
// then the parameters, both flags and the language are filled in (language
// 0x0400 when L named none the table knows). Otherwise nothing is touched,
// so H, T and L count only together with D.
bool ParseCommandLine(std::span<const char* const> args, SConnectionParameters& parameters,
                      bool& bHidden, bool& bTopmost, std::uint16_t& nLangId);

// The options that give ParseCommandLine the connection again, in the
// options' order (D, S, C, B, O, R, M, P, W, X, Y, Z): the three texts
// first, as they are, then the numbers in decimal.
constexpr std::size_t kConnectionTextArguments = 3;
std::vector<std::string> ConnectionArguments(const SConnectionParameters& parameters);
} // namespace cpubench
