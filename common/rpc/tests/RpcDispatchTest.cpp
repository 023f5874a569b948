/*
 * Drives the server stub's Dispatch directly with parameter bytes built by the client-side
 * marshalling classes, with no socket or framing in between. Params encodes client arguments in
 * order, and Dispatch wraps them in a reader. CRecorder overrides a few manager routines, so each
 * test can check both what arrived, through its calls string, and what came back in out. The tests
 * cover four things: the not-supported answer of a bare manager, the refusal of malformed or
 * unknown calls before any routine runs, every parameter kind in both directions, and how the
 * presented flag decides whether a routine sees the connection's context.
 */
#include "common/TovResult.h"
#include "common/rpc/RpcManager.h"
#include "common/rpc/tests/RpcTestOperations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tov::rpc;
using tov::rpc::test::kOperations;
using tov::rpc::test::SOperation;

namespace
{
// Concatenates the in-parameters of each client argument in the order given; the stub reads them
// back in that same order.
template <class... T> std::vector<std::uint8_t> Params(const T&... clients)
{
    std::vector<std::uint8_t> bytes;
    CWriter w(bytes);
    (clients.EncodeIn(w), ...);
    return bytes;
}

// presented says whether the request carried the connection's token, and it defaults to true. The
// context is passed by reference because operations 0 and 1 replace it.
ECallStatus Dispatch(CRpcServerStub& stub, std::uint16_t operation, TovContextHandle& context,
                     const std::vector<std::uint8_t>& params, std::vector<std::uint8_t>& out,
                     bool presented = true)
{
    CReader r(params);
    return stub.Dispatch(operation, context, presented, r, out);
}

// Reads the last four bytes of an answer, where the result follows the out values, in host byte
// order. out must hold at least four bytes, which the caller asserts first.
std::uint32_t LastResult(const std::vector<std::uint8_t>& out)
{
    std::uint32_t v = 0;
    std::memcpy(&v, out.data() + out.size() - 4, 4);
    return v;
}

// A manager with a few routines that show what arrived and answer something.
class CRecorder : public CTovRpcManager
{
public:
    // Each routine appends a tag and what it received, ending with a semicolon, so one string
    // comparison checks both the order of the calls and their arguments.
    std::string calls;
    // Only its address is used, as the context handle that operation 0 hands out.
    int openSessions = 0;

    // Opens a session by storing the address of openSessions as the context and returning client
    // 2; a null name is recorded as (null).
    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char* Clientname,
                                int32_t* phClient) override
    {
        calls += std::string("open:") + (Clientname ? Clientname : "(null)") + ";";
        *pContextHandle = &openSessions;
        *phClient = 2;
        return 0;
    }
    // Records whether a context arrived, then clears it, so the caller's handle shows whether the
    // stub passed the change back.
    void TovRPC_ServerClose(TovContextHandle* pContextHandle) override
    {
        calls += *pContextHandle ? "close;" : "close-null;";
        *pContextHandle = nullptr;
    }
    // The 16-bit count is widened as unsigned, so -1 becomes 65535, and the last data byte is
    // recorded to show that the whole array arrived. It answers error -2 and result 7, which the
    // operation 18 call checks as the bytes FE FF and then 07 00 00 00.
    TovResult TovRPC_WriteBytes(TovContextHandle, int32_t, int32_t, int32_t, uint8_t area,
                                int16_t db, int16_t start, int16_t count, const uint8_t* data,
                                int16_t* pCpuError) override
    {
        const std::size_t n = static_cast<std::uint16_t>(count);
        calls += "write:" + std::to_string(area) + "," + std::to_string(db) + "," +
                 std::to_string(start) + "," + std::to_string(n) + "," +
                 std::to_string(data ? data[n - 1] : -1) + ";";
        *pCpuError = -2;
        return 7;
    }
    // Returns one malloc'd array of n + d bytes, items followed by data, so n = 2 and d = 3 give
    // the caller 5 bytes back; error 0x1234 lets the test find the short after the array.
    TovResult TovRPC_WriteMultipleDataTypes(TovContextHandle*, int32_t, int32_t, int32_t, int32_t n,
                                            const uint8_t* items, int32_t d, const uint8_t* data,
                                            int32_t* pm, uint8_t** pp, int16_t* pCpuError) override
    {
        calls += "wmdt:" + std::to_string(n) + "," + std::to_string(d) + ";";
        *pm = n + d;
        *pp = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(n + d)));
        std::memcpy(*pp, items, static_cast<std::size_t>(n));
        std::memcpy(*pp + n, data, static_cast<std::size_t>(d));
        *pCpuError = 0x1234;
        return 0;
    }
    // Changes the in-and-out buffer in place by adding one to each of its s bytes, and reports s *
    // 10 as the length, so s = 3 gives the buffer {2, 3, 4} and the length 30.
    TovResult TovRPC_BausteinLesen(TovContextHandle*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t s, uint8_t* buffer, int32_t* pLength) override
    {
        for (int32_t i = 0; i < s; ++i)
            buffer[i] = static_cast<uint8_t>(buffer[i] + 1);
        *pLength = s * 10;
        return 0;
    }
    // Doubles each of the seven counts in place, so -7 comes back as -14.
    TovResult TovRPC_BausteinUebersicht(TovContextHandle*, int32_t, int32_t, int32_t,
                                        int16_t counts[7]) override
    {
        for (int i = 0; i < 7; ++i)
            counts[i] = static_cast<int16_t>(counts[i] * 2);
        return 0;
    }
    // Records the 16-bit value, the second fill byte and the 32-bit value of each entry; the entry
    // {3, {0, 0x77}, 100} shows as 3/119/100.
    TovResult TovRPC_DeleteBlocks(TovContextHandle*, int32_t, int32_t, int32_t, int32_t n,
                                  const TovBlockEntry* entries) override
    {
        calls += "blocks:" + std::to_string(n);
        for (int32_t i = 0; i < n; ++i)
            calls += "," + std::to_string(entries[i].sValue) + "/" +
                     std::to_string(entries[i].abFill[1]) + "/" + std::to_string(entries[i].lValue);
        calls += ";";
        return 0;
    }
    // Quotes present strings and writes null for absent ones, so a null pointer and an empty
    // string stay distinguishable in the record.
    TovResult TovRPC_MpiOverComPortCreateAdapterEx(TovContextHandle*, int32_t, const char* name,
                                                   const char* description, const char* com,
                                                   int32_t, int32_t, int32_t, int32_t,
                                                   int32_t* phAdapter) override
    {
        auto show = [](const char* s) { return s ? "'" + std::string(s) + "'" : "null"; };
        calls += "adapter:" + show(name) + "," + show(description) + "," + show(com) + ";";
        *phAdapter = 3;
        return 0;
    }
    // Records whether a context arrived; the context test reads this to see what a call without
    // its token gets.
    TovResult TovRPC_GetListOfClients(TovContextHandle* pContextHandle, int32_t* pn,
                                      uint8_t** pp) override
    {
        calls += *pContextHandle ? "list;" : "list-null;";
        *pn = 5; // the record could not be allocated: the length stands alone
        *pp = nullptr;
        return 0;
    }
};
} // namespace

// A bare manager must answer every operation in the table with Ok at the RPC layer. Where the
// operation has a result, that result must be the not-supported code; operations without one leave
// no answer bytes. The size check ties the table to kOperationCount.
TEST(RpcDispatch, EveryOperationTheServerDoesNotOfferAnswersNotSupported)
{
    CTovRpcManager none;
    CRpcServerStub stub(none);
    ASSERT_EQ(std::size(kOperations), kOperationCount);
    for (const SOperation& op : kOperations)
    {
        // op.zeroParams zero bytes must decode as a complete parameter set, since the call is
        // expected to return Ok.
        const std::vector<std::uint8_t> params(op.zeroParams, 0);
        TovContextHandle context = &none;
        std::vector<std::uint8_t> out;
        // Operation 0 is refused while a session is held, so it starts from a null context.
        const bool opens = op.number == 0;
        if (opens)
            context = nullptr;
        EXPECT_EQ(Dispatch(stub, op.number, context, params, out), ECallStatus::Ok) << op.number;
        if (op.hasResult)
        {
            ASSERT_GE(out.size(), 4u);
            EXPECT_EQ(LastResult(out), tov::TOV_E_FUNCTION_NOT_SUPPORTED) << op.number;
        }
        else
            EXPECT_TRUE(out.empty()) << op.number;
    }
}

TEST(RpcDispatch, RefusesTruncatedOverlongAndUnknownCallsWithoutRunningThem)
{
    CRecorder recorder;
    CRpcServerStub stub(recorder);
    const std::uint8_t data[] = {1, 2, 3};
    const std::vector<std::uint8_t> params =
        Params(CParamInLong::CClient{2}, CParamInLong::CClient{3}, CParamInLong::CClient{4},
               CParamInBytes::CClient{3, data}, CParamInBytes::CClient{2, data});
    TovContextHandle context = &recorder;
    std::vector<std::uint8_t> out;
    // Every proper prefix of the parameters, from empty to one byte short, must be refused. out is
    // not cleared between calls, so the emptiness check at the end covers all of them.
    for (std::size_t cut = 0; cut < params.size(); ++cut)
    {
        const std::vector<std::uint8_t> truncated(params.begin(), params.begin() + cut);
        EXPECT_EQ(Dispatch(stub, 53, context, truncated, out), ECallStatus::Malformed) << cut;
    }
    std::vector<std::uint8_t> overlong = params;
    overlong.push_back(0);
    // One trailing byte is refused too, because the parameters must end exactly with the frame.
    EXPECT_EQ(Dispatch(stub, 53, context, overlong, out), ECallStatus::Malformed);
    EXPECT_EQ(Dispatch(stub, 54, context, params, out), ECallStatus::UnknownOperation);
    EXPECT_EQ(Dispatch(stub, 0xFFFF, context, params, out), ECallStatus::UnknownOperation);
    // A string flag that is neither 0 nor 1, a string longer than the frame.
    EXPECT_EQ(Dispatch(stub, 0, context = nullptr, {2}, out), ECallStatus::Malformed);
    // Flag 1, then a length of 0x7FFFFFFF read little-endian from FF FF FF 7F, with only one byte
    // left after it.
    EXPECT_EQ(Dispatch(stub, 0, context, {1, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, out),
              ECallStatus::Malformed);
    // A block count that would not fit the frame is refused before anything is allocated.
    context = &recorder;
    // Three longs 2, 3 and 4, then a count of 0x7FFFFFFF entries of eight bytes each, with no
    // bytes behind it.
    const std::vector<std::uint8_t> blocks = {2, 0, 0, 0, 3,    0,    0,    0,
                                              4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(Dispatch(stub, 26, context, blocks, out), ECallStatus::Malformed);
    EXPECT_TRUE(out.empty());
    // No routine of the recorder ran for any of the refused calls.
    EXPECT_EQ(recorder.calls, "");
}

TEST(RpcDispatch, CarriesEveryKindOfParameterBothWays)
{
    CRecorder recorder;
    CRpcServerStub stub(recorder);
    TovContextHandle context = &recorder;
    std::vector<std::uint8_t> out;

    // Two counted arrays in, an allocated array and a short out.
    const std::uint8_t items[] = {10, 11};
    const std::uint8_t data[] = {20, 21, 22};
    // Operation 53 takes three longs and two counted arrays, and answers the allocated array, the
    // error short and the result, in that order.
    ASSERT_EQ(Dispatch(stub, 53, context,
                       Params(CParamInLong::CClient{2}, CParamInLong::CClient{3},
                              CParamInLong::CClient{4}, CParamInBytes::CClient{2, items},
                              CParamInBytes::CClient{3, data}),
                       out),
              ECallStatus::Ok);
    {
        CReader r(out);
        std::int32_t n = 0;
        std::uint8_t* p = nullptr;
        std::int16_t error = 0;
        std::uint32_t result = 1;
        // Out values are read in the routine's parameter order and then the result; AtEnd shows
        // that nothing follows.
        ASSERT_TRUE((CParamOutBytes::CClient{&n, &p}.DecodeOut(r)));
        ASSERT_TRUE(CParamOutShort::CClient{&error}.DecodeOut(r));
        ASSERT_TRUE(r.U32(result));
        EXPECT_TRUE(r.AtEnd());
        ASSERT_EQ(n, 5);
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + n),
                  (std::vector<std::uint8_t>{10, 11, 20, 21, 22}));
        EXPECT_EQ(error, 0x1234);
        EXPECT_EQ(result, 0u);
        // The test owns the decoded array and releases it with free.
        std::free(p);
    }

    // The 16-bit count of operation 18 is taken unsigned: -1 sends 65535 bytes.
    std::vector<std::uint8_t> many(65535, 0x5A);
    out.clear();
    // The char 129 is recorded as 129, not as a negative value, and the recorded last byte 90 is
    // the 0x5A that fills many.
    ASSERT_EQ(Dispatch(stub, 18, context,
                       Params(CParamInLong::CClient{2}, CParamInLong::CClient{3},
                              CParamInLong::CClient{4}, CParamInChar::CClient{129},
                              CParamInShort::CClient{-7}, CParamInShort::CClient{12},
                              CParamInBytesShort::CClient{-1, many.data()}),
                       out),
              ECallStatus::Ok);
    // Error -2 as a little-endian short is FE FF, followed by result 7 as four bytes.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFE, 0xFF, 7, 0, 0, 0}));

    // A buffer that goes in and comes back, and the seven counts.
    std::uint8_t buffer[3] = {1, 2, 3};
    out.clear();
    ASSERT_EQ(Dispatch(stub, 20, context,
                       Params(CParamInLong::CClient{2}, CParamInLong::CClient{3},
                              CParamInLong::CClient{4}, CParamInLong::CClient{5},
                              CParamInLong::CClient{0}, CParamInOutBytes::CClient{3, buffer}),
                       out),
              ECallStatus::Ok);
    {
        CReader r(out);
        std::int32_t length = 0;
        // DecodeOut writes the returned bytes back into the caller's buffer, and the length
        // follows them.
        ASSERT_TRUE((CParamInOutBytes::CClient{3, buffer}.DecodeOut(r)));
        ASSERT_TRUE(CParamOutLong::CClient{&length}.DecodeOut(r));
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3),
                  (std::vector<std::uint8_t>{2, 3, 4}));
        EXPECT_EQ(length, 30);
    }
    std::int16_t counts[7] = {1, 2, 3, 4, 5, 6, -7};
    out.clear();
    ASSERT_EQ(Dispatch(stub, 23, context,
                       Params(CParamInLong::CClient{2}, CParamInLong::CClient{3},
                              CParamInLong::CClient{4}, CParamInOutShort7::CClient{counts}),
                       out),
              ECallStatus::Ok);
    {
        CReader r(out);
        ASSERT_TRUE(CParamInOutShort7::CClient{counts}.DecodeOut(r));
        EXPECT_EQ(counts[6], -14);
        EXPECT_EQ(counts[0], 2);
    }

    // Block entries travel with their two fill bytes.
    TovBlockEntry entries[2] = {{3, {0, 0x77}, 100}, {-1, {0, 0}, -5}};
    out.clear();
    // The entries carry the fill byte 0x77 through to the routine, where it is recorded as 119.
    ASSERT_EQ(Dispatch(stub, 26, context,
                       Params(CParamInLong::CClient{2}, CParamInLong::CClient{3},
                              CParamInLong::CClient{4}, CParamInBlocks::CClient{2, entries}),
                       out),
              ECallStatus::Ok);

    // Strings: null, empty and text are three different things.
    out.clear();
    // Operation 3 gets a null, an empty and a text string, recorded as null, '' and 'COM1'.
    ASSERT_EQ(Dispatch(stub, 3, context,
                       Params(CParamInLong::CClient{2}, CParamInString::CClient{nullptr},
                              CParamInString::CClient{""}, CParamInString::CClient{"COM1"},
                              CParamInLong::CClient{19200}, CParamInLong::CClient{187500},
                              CParamInLong::CClient{0}, CParamInLong::CClient{31}),
                       out),
              ECallStatus::Ok);

    // Out bytes the server could not allocate: the length stands alone.
    out.clear();
    ASSERT_EQ(Dispatch(stub, 34, context, {}, out), ECallStatus::Ok);
    {
        CReader r(out);
        std::int32_t n = 0;
        // p starts non-null, so the check below shows that decoding set it to null.
        std::uint8_t* p = reinterpret_cast<std::uint8_t*>(1);
        CParamOutBytes::CClient answer{&n, &p};
        answer.Reset();
        ASSERT_TRUE(answer.DecodeOut(r));
        EXPECT_EQ(n, 5);
        EXPECT_EQ(p, nullptr);
    }
    // The record lists the routines in call order; operations 20 and 23 record nothing.
    EXPECT_EQ(recorder.calls, "wmdt:2,3;write:129,-7,12,65535,90;blocks:2,3/119/100,-1/0/-5;"
                              "adapter:null,'','COM1';list;");
}

TEST(RpcDispatch, ContextIsSeenOnlyWhenPresentedAndOneSessionPerConnection)
{
    CRecorder recorder;
    CRpcServerStub stub(recorder);
    TovContextHandle context = nullptr;
    std::vector<std::uint8_t> out;
    const auto name = Params(CParamInString::CClient{"Cpubench"});

    // Opening works without a token, since there is no session yet, and it stores the new context
    // in the caller's handle.
    ASSERT_EQ(Dispatch(stub, 0, context, name, out, false), ECallStatus::Ok);
    EXPECT_EQ(context, &recorder.openSessions);
    // A second operation 0 on the same connection would lose the first session.
    EXPECT_EQ(Dispatch(stub, 0, context, name, out, false), ECallStatus::Malformed);

    // Without its token a call sees a null context and cannot end the session.
    out.clear();
    // Without the token the routine gets a null context, which the recorder writes as list-null.
    ASSERT_EQ(Dispatch(stub, 34, context, {}, out, false), ECallStatus::Ok);
    // A close without the token reaches the routine with null, so the caller's handle keeps the
    // session.
    ASSERT_EQ(Dispatch(stub, 1, context, {}, out, false), ECallStatus::Ok);
    EXPECT_EQ(context, &recorder.openSessions);
    // With the token the routine sees the session and clears it, and the cleared value reaches the
    // caller's handle.
    ASSERT_EQ(Dispatch(stub, 1, context, {}, out, true), ECallStatus::Ok);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(recorder.calls, "open:Cpubench;list-null;close-null;close;");
}
