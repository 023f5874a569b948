#pragma once
// Test support for Cpubench against tovcomsrv and the simulator: the
// connection parameters of a way to a PLC and the server's client list.

#include "comclient/TovcomClt.h"
#include "comserver/tests/PlcLineTest.h"
#include "cpubench/core/ConnectionParameters.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cpubench::test
{
// The way to a PLC as the operator would enter it.
inline SConnectionParameters ParametersFor(const tovcom::test::SPlcPath& path)
{
    SConnectionParameters parameters;
    parameters.szName = "Kiln";
    parameters.szDescription = "Kiln 2";
    if (path.eKind == tovcom::test::ELineKind::Mpi)
    {
        parameters.szComName = "COM3";
        parameters.iPlcAddress = path.ucStation;
        return parameters;
    }
    parameters.iConnectionType = kConnectionEthernet;
    parameters.szComName = "Ethernet";
    parameters.dwLocalIP = 0x7F000001;
    in_addr remote{};
    EXPECT_EQ(::inet_pton(AF_INET, path.strAddress.c_str(), &remote), 1);
    parameters.dwRemoteIP = ntohl(remote.s_addr);
    parameters.iSlot = 2;
    return parameters;
}

// The names in the server's client list, asked through a session of the
// test's own (opened at the first call).
inline std::vector<std::string> ServerClientNames(TovContextHandle& context, std::int32_t& hClient)
{
    if (context == nullptr)
    {
        EXPECT_EQ(TovServerOpen("Tester", &context, &hClient), 0u);
    }
    std::vector<std::uint8_t> buffer(8 + 280 * 16);
    std::int32_t lLength = 0;
    EXPECT_EQ(TovGetListOfClients(&context, static_cast<std::int32_t>(buffer.size()), &lLength,
                                  buffer.data()),
              0u);
    std::vector<std::string> names;
    for (std::size_t at = 8; at + 280 <= static_cast<std::size_t>(lLength); at += 280)
    {
        const char* name = reinterpret_cast<const char*>(buffer.data() + at + 20);
        names.emplace_back(name, ::strnlen(name, 256));
    }
    return names;
}
} // namespace cpubench::test
