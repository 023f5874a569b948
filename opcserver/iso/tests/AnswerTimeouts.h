#pragma once
// The answer times of the ISO clients' tests. Only a case that waits for the
// time-out uses the short one: on a busy machine an answer may come late.

#include <cstdint>

namespace tagserver::test
{
constexpr std::uint32_t kShortTimeoutMs = 300;
constexpr std::uint32_t kLongTimeoutMs = 60'000;
} // namespace tagserver::test
