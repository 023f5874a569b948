// Feeds arbitrary bytes to the session telegram parsers as an adapter's
// answer, and checks that what they accept holds what they claim.
#include "comserver/serial/TovBoneTelegrams.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string strVersion;
    if (tovbone::ParseInitConfirmation(data, size, strVersion) &&
        (size < 9 || strVersion.size() > tovbone::kVersionLength))
        std::abort();
    if (tovbone::IsExitConfirmation(data, size) && size < 3)
        std::abort();
    std::uint8_t ucStatus = 0;
    if (tovbone::ParseStatusAnswer(data, size, ucStatus) && ucStatus != data[5])
        std::abort();
    tovbone::StationList list{};
    if (tovbone::ParseStationListAnswer(data, size, list) && list.back() != data[132])
        std::abort();
    return 0;
}
