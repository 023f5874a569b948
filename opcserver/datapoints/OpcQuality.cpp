/*
 * Turns an OPC quality word into a log text. Each defined quality constant gets a fixed text, and
 * any other word is shown in hex.
 */
#include "opcserver/datapoints/OpcQuality.h"

#include <cstdio>

namespace tagserver
{
std::string QualityToText(OpcQuality wQuality)
{
    switch (wQuality)
    {
    case OPC_QUALITY_BAD:
        return "Quality bad";
    case OPC_QUALITY_CONFIG_ERROR:
        return "Quality config error";
    case OPC_QUALITY_NOT_CONNECTED:
        return "Quality not connected";
    case OPC_QUALITY_DEVICE_FAILURE:
        return "Quality device failure";
    case OPC_QUALITY_SENSOR_FAILURE:
        return "Quality sensor failure";
    case OPC_QUALITY_LAST_KNOWN:
        return "Quality last known";
    case OPC_QUALITY_COMM_FAILURE:
        return "Quality communication failure";
    case OPC_QUALITY_OUT_OF_SERVICE:
        return "Quality out of service";
    case OPC_QUALITY_UNCERTAIN:
        return "Quality uncertain";
    case OPC_QUALITY_LAST_USABLE:
        return "Quality last usable";
    case OPC_QUALITY_SENSOR_CAL:
        return "Quality sensor cal";
    case OPC_QUALITY_EGU_EXCEEDED:
        return "Quality egu exceeded";
    case OPC_QUALITY_SUB_NORMAL:
        return "Quality sub normal";
    case OPC_QUALITY_GOOD:
        return "Quality good";
    case OPC_QUALITY_LOCAL_OVERRIDE:
        return "Quality local override";
    default:
        break;
    }
    // The hex form always fits: a 16-bit word has at most four hex digits, so 0x1234 gives "not a
    // defined opc quality: [0x1234]". The return builds the std::string from the array.
    char text[48];
    std::snprintf(text, sizeof text, "not a defined opc quality: [0x%04x]", wQuality);
    return text;
}
} // namespace tagserver
