/*
 * Maps the driver error numbers to a failure class, to an OPC quality for reads and for writes,
 * and to a log text. Every lookup goes through Find, a binary search over kErrors, so the table
 * must stay sorted by number. ClassOfMPIError sits on Find, and both quality functions sit on
 * ClassOfMPIError, so a number's class decides both of its qualities.
 */
#include "opcserver/datapoints/MPIError.h"

#include <algorithm>
#include <iterator>

namespace tagserver
{
namespace
{
// One table row. Find returns the first row that is not below a number, so a number given two rows
// would only ever reach the first.
struct SMPIError
{
    std::int32_t iNumber;
    EMPIErrorClass eClass;
    const char* szText; // null: no text of its own
};

// Sorted by number.
constexpr SMPIError kErrors[] = {
    {0, EMPIErrorClass::Refused, nullptr},
    {508, EMPIErrorClass::Resources, "508: out of memory"},
    {509, EMPIErrorClass::Communication, "509: communication error"},
    {510, EMPIErrorClass::Refused, "510: The Parameters of the Application are invalid"},
    {511, EMPIErrorClass::Communication, "511: error in the info-data"},
    {512, EMPIErrorClass::Communication, "512: error on open the interface"},
    {513, EMPIErrorClass::Communication, "513: error on close the interface"},
    {517, EMPIErrorClass::Communication, "517: error on lookup of the available Slaves"},
    {518, EMPIErrorClass::Communication, "518: unknown error at start of the connection"},
    {10060, EMPIErrorClass::Communication, nullptr},
    {16662, EMPIErrorClass::PlcState, "16662: The PLC does not wont to communicate"},
    {16949, EMPIErrorClass::Communication,
     "16949: One MPI-Slave has a MPI-Number higher as the MaxMPINumber"},
    {16997, EMPIErrorClass::Communication, "16997: Ups, the OWN MPI-Address always exist!"},
    {19718, EMPIErrorClass::Resources, "19718: tmp problem on the PLC, no Ressources available"},
    {33540, EMPIErrorClass::Resources, "33540: tmp problem on the PLC, no Ressources available"},
    {33794, EMPIErrorClass::PlcState, "33794: wrong state of the PLC"},
    {53298, EMPIErrorClass::Refused, "53298: invalid Parameters from OPC-Server to PLC"},
    {53377, EMPIErrorClass::PlcState, "53377: wrong mode of operation on the PLC"},
    {53409, EMPIErrorClass::PlcState, "53409: Protectionlevel Problem in the PLC"},
    {53825, EMPIErrorClass::PlcState, "53825: Protectionlevel Problem in the PLC"},
    {54273, EMPIErrorClass::Refused, "54273: The Data could not be read from / write to the PLC"},
};

// Gives null when the number has no row: 514, for example, stops at the 517 row, whose number
// differs.
const SMPIError* Find(std::int32_t iMPIError)
{
    const auto* it =
        std::lower_bound(std::begin(kErrors), std::end(kErrors), iMPIError,
                         [](const SMPIError& e, std::int32_t n) { return e.iNumber < n; });
    return it != std::end(kErrors) && it->iNumber == iMPIError ? it : nullptr;
}
} // namespace

EMPIErrorClass ClassOfMPIError(std::int32_t iMPIError)
{
    const SMPIError* pError = Find(iMPIError);
    // Any number without a row, such as 514, falls to Other.
    return pError ? pError->eClass : EMPIErrorClass::Other;
}

OpcQuality ReadQualityOfMPIError(std::int32_t iMPIError)
{
    switch (ClassOfMPIError(iMPIError))
    {
    case EMPIErrorClass::Resources:
        return OPC_QUALITY_NOT_CONNECTED;
    case EMPIErrorClass::Refused:
        return OPC_QUALITY_CONFIG_ERROR;
    case EMPIErrorClass::PlcState:
        return OPC_QUALITY_DEVICE_FAILURE;
    case EMPIErrorClass::Communication:
        return OPC_QUALITY_COMM_FAILURE;
    // Other breaks out so that it ends at uncertain, as any number without a row does.
    case EMPIErrorClass::Other:
        break;
    }
    return OPC_QUALITY_UNCERTAIN;
}

OpcQuality WriteQualityOfMPIError(std::int32_t iMPIError)
{
    // Resources is the only class whose write quality differs from its read quality; every other
    // class reuses the read mapping.
    if (ClassOfMPIError(iMPIError) == EMPIErrorClass::Resources)
        return OPC_QUALITY_UNCERTAIN;
    return ReadQualityOfMPIError(iMPIError);
}

const char* GetMPIErrorText(std::int32_t iMPIError)
{
    const SMPIError* pError = Find(iMPIError);
    // Rows 0 and 10060 have a class but no text, so they also give the fallback, as does any
    // number without a row.
    return pError && pError->szText ? pError->szText : "unknown MPI-Errornumber";
}
} // namespace tagserver
