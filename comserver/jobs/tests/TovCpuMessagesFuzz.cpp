// Feeds arbitrary bytes to the checks of the CPU services' answers, as the
// answer of every service; the first byte cuts the input into the SZL
// collector's first answer and its continuations.
#include "comserver/jobs/TovCpuMessages.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tov::cpu;
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 64 + 8;
    const ByteSpan answer(data + 1, size - 1);

    CheckStartAnswer(answer);
    CheckStopAnswer(answer);
    CheckMemoryResetAnswer(answer);
    CheckSetClockAnswer(answer);
    Bytes clock;
    if (CheckReadClockAnswer(answer, clock).bDone && !clock.empty() && clock.size() != 10)
        std::abort();
    Bytes parameters;
    if (CheckPiJobAnswer(answer, parameters).bDone && parameters.size() > answer.size())
        std::abort();

    CSzlCollector szl;
    std::size_t at = 0;
    bool first = true;
    while (at < answer.size())
    {
        const ByteSpan part = answer.subspan(at, std::min(piece, answer.size() - at));
        at += part.size();
        const SVerdict verdict = first ? szl.First(part) : szl.Next(part);
        first = false;
        if (verdict.bDone && (verdict.result != tov::TOV_OK || szl.IsComplete()))
            break;
    }
    if (szl.Take().size() > answer.size())
        std::abort();
    return 0;
}
