#pragma once
// UTC to local time for the editor's time stamps, with the C library's time
// zone (TZ and its daylight-saving rule).

#include "platform/SystemTime.h"

namespace tagparse
{
using platform::SSystemTime;

// False, leaving time unchanged, when a field is out of range or the local
// year does not fit 16 bits. The day of the week is ignored on input.
bool UtcToLocalTime(SSystemTime& time);
} // namespace tagparse
