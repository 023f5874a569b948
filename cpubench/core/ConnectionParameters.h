#pragma once
// Cpubench's description of one connection to a CPU, as the command line,
// the settings, the parameter dialog and the shortcuts fill it in. Texts are
// UTF-8.

#include <cstdint>
#include <string>

namespace cpubench
{
// iConnectionType 2; every other value is MPI over a COM port.
constexpr std::uint32_t kConnectionEthernet = 2;
constexpr std::uint32_t kConnectionMpi = 1;

struct SConnectionParameters
{
    std::uint32_t lBusBaudrate = 187500;
    std::uint32_t iPGAddress = 31; // own MPI address on the bus
    std::uint32_t iHighestMpiSlaveNo = 31;
    std::uint32_t lComBaudrate = 38400;
    std::string szName;             // at most 260 characters
    std::string szDescription;      // shown in place of the name when not empty
    std::string szComName = "COM1"; // serial port of the MPI adapter
    std::uint32_t iPlcAddress = 2;  // MPI address of the CPU
    std::uint32_t dwLocalIP = 0;    // IPv4 numbers in host byte order
    std::uint32_t dwRemoteIP = 0;
    std::uint32_t iSlot = 0; // slot of the CPU in its rack
    std::uint32_t iConnectionType = kConnectionMpi;
};
} // namespace cpubench
