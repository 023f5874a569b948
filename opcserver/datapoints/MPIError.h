#pragma once
// The 16-bit error numbers of the PLC drivers (MPI and ISO-on-TCP): their
// texts for log lines and the quality that a failed read or write gives.

#include "opcserver/datapoints/OpcQuality.h"

#include <cstdint>

namespace tagserver
{
// Numbers that the drivers set themselves.
constexpr std::int32_t MPI_ERROR_PIECE_FAILED = 0; // a failed piece of a large read
constexpr std::int32_t MPI_ERROR_COMMUNICATION = 509;
constexpr std::int32_t MPI_ERROR_INVALID_PARAMETERS = 510;
constexpr std::int32_t MPI_ERROR_TRANSFER = 54273; // any other failure of a transfer

// Failure classes; each gives one quality to a read and one to a write.
enum class EMPIErrorClass
{
    Resources,     // 508, 19718, 33540: read 0x08, write 0x40
    Refused,       // 0, 510, 53298, 54273: 0x04
    PlcState,      // 16662, 33794, 53377, 53409, 53825: 0x0C
    Communication, // 509, 511, 512, 513, 517, 518, 10060, 16949, 16997: 0x18
    Other,         // every other number: 0x40
};

// 10060 (socket time-out) only arises on ISO-on-TCP; the MPI driver never sets it.
EMPIErrorClass ClassOfMPIError(std::int32_t iMPIError);
OpcQuality ReadQualityOfMPIError(std::int32_t iMPIError);
OpcQuality WriteQualityOfMPIError(std::int32_t iMPIError);

// "509: communication error", ...; "unknown MPI-Errornumber" for a number
// without a text.
const char* GetMPIErrorText(std::int32_t iMPIError);
} // namespace tagserver
