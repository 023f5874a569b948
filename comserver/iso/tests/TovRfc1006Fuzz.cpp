// Feeds arbitrary bytes to the RFC 1006 decoders of the ISO-on-TCP line as a
// connect confirm, a DT header and a setup answer.
#include "comserver/iso/TovRfc1006Frame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const rfc1006::ByteView bytes(data, size);
    rfc1006::SConnectConfirm cc;
    if (rfc1006::ParseCC(bytes, cc) == tov::TOV_OK &&
        (cc.uTpduSize < 128 || cc.uTpduSize > 1024 || cc.remoteTsap.uLength != 2 ||
         cc.localTsap.uLength != 2))
        std::abort();
    isos7::SDtHeader dt;
    if (rfc1006::ParseDtHeader(bytes, dt) && dt.nUserData + rfc1006::kDtHeaderSize > 0xFFFF)
        std::abort();
    rfc1006::ParseSetupAnswer(bytes);
    return 0;
}
