// The session functions of the library and the one function of the client
// list; the remote functions of adapters, lines and the S7 services follow the
// same pattern in their own files.

#include "comclient/TovcomClt.h"

#include "comclient/ClientStubs.h"
#include "comclient/ClientWrapper.h"
#include "common/TovResult.h"
#include "common/rpc/RpcSocket.h"

#include <sys/un.h>

using namespace tovclt;

extern "C" TovResult TovServerOpen(const char* Clientname, TovContextHandle* pContextHandle,
                                   int32_t* phClient)
{
    // The binding is the socket's path; one that cannot be a socket address
    // fails like a binding that cannot be made.
    const std::string path = tov::rpc::SocketPath();
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return tov::TOV_E_SERVER_NOT_AVAILABLE;
    CClientBinding& binding = CClientBinding::Instance();
    binding.Set(path);

    const SOutcome outcome = stub::TovRPC_ServerOpen(pContextHandle, Clientname, phClient);
    if (outcome.delivered && outcome.result == tov::TOV_OK)
        return tov::TOV_OK;
    binding.Clear();
    return outcome.delivered ? outcome.result : tov::TOV_E_SERVER_NOT_AVAILABLE;
}

extern "C" void TovServerClose(TovContextHandle* pContextHandle)
{
    // Answered: the server ended the session and the context is gone on both
    // sides. Not answered: the context is destroyed here.
    if (!stub::TovRPC_ServerClose(pContextHandle).delivered)
        CClientContexts::Instance().Destroy(pContextHandle);
}

extern "C" TovResult TovGetListOfClients(TovContextHandle* pContextHandle, int32_t lBufferSize,
                                         int32_t* plLength, uint8_t* pBuffer)
{
    CRpcBuffer answer;
    const SOutcome outcome = stub::TovRPC_GetListOfClients(pContextHandle, &answer.n, &answer.p);
    if (!outcome.delivered)
        return TransportFailed(pContextHandle);
    return CopyCounted(outcome.result, answer, lBufferSize, plLength, pBuffer);
}

extern "C" int32_t DllMain(void*, uint32_t, void*)
{
    return 1;
}

TOVCLT_TWIN_DEFINE(TovServerOpen)
TOVCLT_TWIN_DEFINE(TovServerClose)
