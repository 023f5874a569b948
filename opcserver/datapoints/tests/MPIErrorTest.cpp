/*
 * Checks the MPI error tables. Each error number maps to a read quality and a write quality, and
 * only some numbers have a log text of the form "<number>: <text>". Every other number, negative
 * ones included, gets one fallback text.
 */
#include "opcserver/datapoints/MPIError.h"

#include <gtest/gtest.h>

#include <string>

using namespace tagserver;

TEST(MPIError, ClassesGiveTheReadAndWriteQualities)
{
    // Each case is an error number with the quality expected after a failed read and after a
    // failed write. 508, 19718 and 33540 are the only numbers here whose two qualities differ:
    // 0x08 on read, 0x40 on write.
    const struct
    {
        std::int32_t iError;
        OpcQuality wRead, wWrite;
    } cases[] = {
        {508, 0x08, 0x40},   {19718, 0x08, 0x40}, {33540, 0x08, 0x40}, {0, 0x04, 0x04},
        {510, 0x04, 0x04},   {53298, 0x04, 0x04}, {54273, 0x04, 0x04}, {16662, 0x0C, 0x0C},
        {33794, 0x0C, 0x0C}, {53377, 0x0C, 0x0C}, {53409, 0x0C, 0x0C}, {53825, 0x0C, 0x0C},
        {509, 0x18, 0x18},   {511, 0x18, 0x18},   {512, 0x18, 0x18},   {513, 0x18, 0x18},
        {517, 0x18, 0x18},   {518, 0x18, 0x18},   {16949, 0x18, 0x18}, {16997, 0x18, 0x18},
        {10060, 0x18, 0x18}, {17, 0x40, 0x40},    {65535, 0x40, 0x40}, {514, 0x40, 0x40},
        {-1, 0x40, 0x40},
    };
    for (const auto& c : cases)
    {
        // Streaming the number names the failing case in the test output.
        EXPECT_EQ(ReadQualityOfMPIError(c.iError), c.wRead) << c.iError;
        EXPECT_EQ(WriteQualityOfMPIError(c.iError), c.wWrite) << c.iError;
    }
}

TEST(MPIError, TextsAsTheDriversLogThem)
{
    EXPECT_EQ(std::string(GetMPIErrorText(509)), "509: communication error");
    EXPECT_EQ(std::string(GetMPIErrorText(16662)), "16662: The PLC does not wont to communicate");
    EXPECT_EQ(std::string(GetMPIErrorText(16997)), "16997: Ups, the OWN MPI-Address always exist!");
    EXPECT_EQ(std::string(GetMPIErrorText(54273)),
              "54273: The Data could not be read from / write to the PLC");
    EXPECT_EQ(std::string(GetMPIErrorText(33540)),
              "33540: tmp problem on the PLC, no Ressources available");
    // Numbers with a class but no text of their own, and numbers without either.
    for (std::int32_t iError : {0, 10060, 514, 65535, -1})
        EXPECT_EQ(std::string(GetMPIErrorText(iError)), "unknown MPI-Errornumber") << iError;
}
