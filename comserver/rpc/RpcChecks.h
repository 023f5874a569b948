#pragma once
// The checks that the operations of the RPC interface share: context, client,
// adapter and line, in this order, under the server lock; the first failing
// check decides the result. Each operation has its set of checks and one of
// two families of codes. CTovRpcCheckedDefaults runs them for every operation
// whose body the server does not offer yet, which then answers "function not
// supported".

#include "common/TovResult.h"
#include "common/rpc/RpcManager.h"
#include "comserver/core/TovClients.h"

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>

enum ETovCheck : std::uint8_t
{
    kTovCheckContext = 1,
    kTovCheckClient = 2,
    kTovCheckAdapter = 4,
    kTovCheckLine = 8,
};

struct STovOperationChecks
{
    std::uint8_t nChecks; // ETovCheck bits
    bool bHandleFamily;   // codes 0xE000002F.. instead of 0xE000006F..
    const char* szClass;  // log class
    const char* szMethod; // log method
};

// The checks of each operation, indexed by its number. Operations 17 and 18
// check only adapter and line; 10 and 19 to 29 leave the handles to their
// jobs; 0 checks its name itself; 1, 33 and 34 carry no handles.
namespace tov_checks
{
constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kClient = kTovCheckContext | kTovCheckClient;
constexpr std::uint8_t kAdapter = kClient | kTovCheckAdapter;
constexpr std::uint8_t kLine = kAdapter | kTovCheckLine;
constexpr std::uint8_t kJobLine = kTovCheckAdapter | kTovCheckLine;
constexpr const char* kRpc = "TovRPC::";
constexpr const char* kCpu = "TovRPCCPU::";
constexpr const char* kVar = "TovRPCVAR::";
} // namespace tov_checks

inline constexpr STovOperationChecks kTovOperationChecks[tov::rpc::kOperationCount] = {
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_ServerOpen"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_ServerClose"},
    {tov_checks::kClient, false, tov_checks::kRpc, "TovRPC_MpiOverComPortCreateAdapter"},
    {tov_checks::kClient, false, tov_checks::kRpc, "TovRPC_MpiOverComPortCreateAdapter"},
    {tov_checks::kAdapter, false, tov_checks::kRpc, "TovRPC_MpiOverComPortDeleteAdapter"},
    {tov_checks::kAdapter, false, tov_checks::kRpc, "TovRPC_MpiOverComPortConnect"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_MpiOverComPortDisConnect"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_Send"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_Receive"},
    {tov_checks::kLine, false, tov_checks::kCpu, "TovRPC_CpuStart"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_Compress"},
    {tov_checks::kLine, false, tov_checks::kCpu, "TovRPC_CpuStop"},
    {tov_checks::kLine, true, tov_checks::kCpu, "TovRPC_CpuMRes"},
    {tov_checks::kLine, false, tov_checks::kCpu, "TovRPC_SZLRead"},
    {tov_checks::kLine, false, tov_checks::kCpu, "TovRPC_DateTimeSet"},
    {tov_checks::kLine, false, tov_checks::kCpu, "TovRPC_DateTimeGet"},
    {tov_checks::kLine, false, tov_checks::kVar, "TovRPC_ReadDataTypes"},
    {tov_checks::kJobLine, false, tov_checks::kVar, "TovRPC_ReadBytes"},
    {tov_checks::kJobLine, false, tov_checks::kVar, "TovRPC_WriteBytes"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_BausteinSchreiben"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_BausteinLesen"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_BausteinLesenIndex"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_BausteinGueltigSetzen"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_BausteinUebersicht"},
    {tov_checks::kNone, false, tov_checks::kCpu, "TovRPC_CheckCpuType"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_BausteinGueltigSetzenBlock"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_DeleteBlocks"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_DeleteBlocksType"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_WLDLesen"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_WLDSchreiben"},
    {tov_checks::kLine, false, tov_checks::kVar, "TovRPC_WriteDataTypes"},
    {tov_checks::kLine, false, tov_checks::kVar, "TovRPC_ReadBit"},
    {tov_checks::kLine, false, tov_checks::kVar, "TovRPC_WriteBit"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_Shutdown"},
    {tov_checks::kNone, false, tov_checks::kRpc, "TovRPC_GetListOfClients"},
    {tov_checks::kLine, true, tov_checks::kRpc, "TovRPC_GetLineState"},
    {tov_checks::kAdapter, false, tov_checks::kRpc, "TovRPC_GetPlcList"},
    {tov_checks::kAdapter, false, tov_checks::kRpc, "TovRPC_MpiOverComPortGetAdapterStatus"},
    {tov_checks::kAdapter, false, tov_checks::kRpc, "TovRPC_MpiOverComPortCreateLine"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_SetPDUSize"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_NegotiatePDUSize"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_ConnectLine"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_SetCRString"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_SetCRString"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_SetCTString"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_SetDRString"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_SendCTAfterCR"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_GetCCReceivedString"},
    {tov_checks::kLine, false, tov_checks::kRpc, "TovRPC_GetCTReceivedString"},
    {tov_checks::kLine, false, tov_checks::kCpu, "TovRPC_DoBackup"},
    {tov_checks::kLine, false, tov_checks::kVar, "TovRPC_ReadMultipleDataTypes"},
    {tov_checks::kClient, true, tov_checks::kRpc, "TovRPC_ISOonTCPCreateAdapter"},
    {tov_checks::kAdapter, true, tov_checks::kRpc, "TovRPC_ISOonTCPConnect"},
    {tov_checks::kLine, false, tov_checks::kVar, "TovRPC_WriteMultipleDataTypes"},
};

class CTovAdapterBase;
class CTovLineBase;

// What the checks resolved.
struct STovChecked
{
    std::shared_ptr<CTovClient> client;       // the context's client
    std::shared_ptr<CTovAdapterBase> adapter; // operations with an adapter
    std::shared_ptr<CTovLineBase> line;       // operations with a line
};

// Runs the context and client checks of the operation (the caller holds the
// server lock) and logs a failure at level E. The client is always taken from
// the context: a hClient that is not the context's own is not valid.
TovResult CheckContextAndClient(std::uint16_t nOperation, TovContextHandle context,
                                std::int32_t hClient, STovChecked& checked);

// All the checks of the operation: context and client, then the adapter and
// the line where the operation has them. The caller holds the server lock.
TovResult CheckHandles(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                       std::int32_t hAdapter, std::int32_t hLine, STovChecked& checked);

// The same, taking the server lock for the checks.
TovResult CheckContextAndClientLocked(std::uint16_t nOperation, TovContextHandle context,
                                      std::int32_t hClient);

// The context that the caller passed by address (null for a null address).
TovContextHandle ContextOf(const TovContextHandle* pContextHandle);

// The entry line of an operation with handles, then its checks; the caller
// holds the server lock.
TovResult EnterOperation(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                         std::int32_t hAdapter, std::int32_t hLine, STovChecked& checked);

// The same for operations that need nothing more under the lock: takes the
// server lock for the checks only, since the operation then waits on its line.
TovResult EnterUnlocked(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                        std::int32_t hAdapter, std::int32_t hLine, STovChecked& checked);

// A level E line of the operation.
void LogError(std::uint16_t nOperation, TovContextHandle context, const char* szText);

// A text parameter that must be given: false (logged "Pointer %s is NULL" or
// "Len of %s is 0" with the parameter's name) when it is null or empty.
bool IsGivenText(std::uint16_t nOperation, TovContextHandle context, const char* szText,
                 const char* szName);

class CTovRpcCheckedDefaults : public tov::rpc::CTovRpcManager
{
public:
#define TOVRPC_OP(no, name, ret, stub, ...)                                                        \
    TOVRPC_RET_##ret name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__)) override                         \
    {                                                                                              \
        return CheckedDefault<no, TOVRPC_RET_##ret>(TOVRPC_EACH(TOVRPC_NAME, __VA_ARGS__));        \
    }
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP

private:
    static TovContextHandle ContextValue(TovContextHandle* p)
    {
        return p ? *p : nullptr;
    }
    static TovContextHandle ContextValue(TovContextHandle h)
    {
        return h;
    }

    template <std::uint16_t No, class TRet, class... TArgs>
    static TRet CheckedDefault(TArgs... args)
    {
        if constexpr (!std::is_void_v<TRet>)
        {
            constexpr std::uint8_t nChecks = kTovOperationChecks[No].nChecks;
            if constexpr ((nChecks & (kTovCheckContext | kTovCheckClient)) != 0)
            {
                const auto params = std::make_tuple(args...);
                const TovResult result = CheckContextAndClientLocked(
                    No, ContextValue(std::get<0>(params)), std::get<1>(params));
                if (result != tov::TOV_OK)
                    return result;
            }
            return tov::TOV_E_FUNCTION_NOT_SUPPORTED;
        }
    }
};
