/*
 * Runs the same arbitrary bytes through three parsers: the park file reader, the address parser
 * and the control-line parser. It traps when a result breaks what callers rely on: a PLC whose PDU
 * size is below the responder's minimum or whose order number is longer than 20 characters, an
 * address width other than 0, 1, 2 or 4, or a control result that disagrees with its error text or
 * has an empty PLC name.
 */
#include "sim/SimAddress.h"
#include "sim/SimPark.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reads the bytes as a park file, as one address text and as a control line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sim::SParkConfig config = sim::ReadParkConfig(platform::CIniFile::Parse(text), 0);
    for (const sim::SParkPlc& plc : config.plcs)
        if (plc.settings.cpu.uMaxPduSize < sim::CS7Responder::kMinPduSize ||
            plc.settings.cpu.identity.sOrderNumber.size() > 20)
            __builtin_trap();
    sim::SSimAddress address;
    if (sim::ParseSimAddress(text, address) && address.uWidth != 0 && address.uWidth != 1 &&
        address.uWidth != 2 && address.uWidth != 4)
        __builtin_trap();
    std::string error;
    const auto control = sim::ParseParkControl(text, error);
    if (control.has_value() != error.empty() || (control && control->sPlc.empty()))
        __builtin_trap();
    return 0;
}
