#pragma once
// The manager routines of the RPC interface: the session operations and the
// context rundown. The context of a client designates its CTovClient.
// An operation gets its body by overriding its routine here; the body starts
// with CheckContextAndClient under the server lock (RpcChecks.h). Until then
// CTovRpcCheckedDefaults runs the checks and answers "function not supported".

#include "comserver/RpcChecks.h"

class CTovRpcOperations : public CTovRpcCheckedDefaults
{
public:
    TovResult TovRPC_ServerOpen(TovContextHandle* pContextHandle, const char* Clientname,
                                int32_t* phClient) override;
    void TovRPC_ServerClose(TovContextHandle* pContextHandle) override;
    void TovRPC_Shutdown() override;
    TovResult TovRPC_GetListOfClients(TovContextHandle* pContextHandle, int32_t* plLength,
                                      uint8_t** ppList) override;
    void TovRPC_rundown(TovContextHandle context) override;
};
