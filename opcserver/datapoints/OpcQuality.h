#pragma once
// The OPC quality words that the tag server sets, and their log texts.

#include <cstdint>
#include <string>

namespace tagserver
{
using OpcQuality = std::uint16_t;

constexpr OpcQuality OPC_QUALITY_BAD = 0x00;
constexpr OpcQuality OPC_QUALITY_CONFIG_ERROR = 0x04;
constexpr OpcQuality OPC_QUALITY_NOT_CONNECTED = 0x08;
constexpr OpcQuality OPC_QUALITY_DEVICE_FAILURE = 0x0C;
constexpr OpcQuality OPC_QUALITY_SENSOR_FAILURE = 0x10;
constexpr OpcQuality OPC_QUALITY_LAST_KNOWN = 0x14;
constexpr OpcQuality OPC_QUALITY_COMM_FAILURE = 0x18;
constexpr OpcQuality OPC_QUALITY_OUT_OF_SERVICE = 0x1C;
constexpr OpcQuality OPC_QUALITY_UNCERTAIN = 0x40;
constexpr OpcQuality OPC_QUALITY_LAST_USABLE = 0x44;
constexpr OpcQuality OPC_QUALITY_SENSOR_CAL = 0x50;
constexpr OpcQuality OPC_QUALITY_EGU_EXCEEDED = 0x54;
constexpr OpcQuality OPC_QUALITY_SUB_NORMAL = 0x58;
constexpr OpcQuality OPC_QUALITY_GOOD = 0xC0;
constexpr OpcQuality OPC_QUALITY_LOCAL_OVERRIDE = 0xD8;

// The text of a quality for log lines. Each call returns its own text, so
// that threads logging at once never share a buffer.
std::string QualityToText(OpcQuality wQuality);
} // namespace tagserver
