/*
 * Validates the handles an RPC operation receives before its body runs, using the operation's row
 * of kTovOperationChecks to choose which checks apply, which log class and method to name and
 * which family of error codes to return. CheckContextAndClient resolves the client from the
 * context's own handle, and CheckHandles builds on it to find the adapter and line, check their
 * owner and store them in STovChecked. EnterOperation adds the entry trace. EnterUnlocked and
 * CheckContextAndClientLocked take a CServerLock of their own, while the other check functions
 * expect the caller to hold it. LogError and IsGivenText write level E lines under the operation's
 * names.
 */
#include "comserver/rpc/RpcChecks.h"

#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovHandles.h"
#include "comserver/core/TovLog.h"
#include "comserver/core/TovServer.h"

namespace
{
// Four result codes, one for each check in the order the checks run, so a failing check returns
// the member of its kind from whichever family the operation uses.
struct SCodes
{
    TovResult context, client, adapter, line;
};
constexpr SCodes kParameterCodes = {tov::TOV_E_INVALID_PARAMETER_1, tov::TOV_E_INVALID_PARAMETER_2,
                                    tov::TOV_E_INVALID_PARAMETER_3, tov::TOV_E_INVALID_PARAMETER_4};
constexpr SCodes kHandleCodes = {tov::TOV_E_INVALID_CONTEXT_HANDLE,
                                 tov::TOV_E_INVALID_CLIENT_HANDLE,
                                 tov::TOV_E_INVALID_ADAPTER_HANDLE, tov::TOV_E_INVALID_LINE_HANDLE};
} // namespace

TovResult CheckContextAndClient(std::uint16_t nOperation, TovContextHandle context,
                                std::int32_t hClient, STovChecked& checked)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    // Operations flagged bHandleFamily answer with the invalid-handle codes and all others with
    // the numbered invalid-parameter codes: a bad adapter gives TOV_E_INVALID_ADAPTER_HANDLE in
    // the first family and TOV_E_INVALID_PARAMETER_3 in the second.
    const SCodes& codes = op.bHandleFamily ? kHandleCodes : kParameterCodes;
    CTovHandles& handles = *TovServer()->Handles();
    // The context names the client object; it is compared, never dereferenced.
    const std::int32_t hOwn =
        context == nullptr ? 0 : handles.GetHandleOfObject(static_cast<const CTovObject*>(context));
    if ((op.nChecks & kTovCheckContext) != 0 && context == nullptr)
    {
        LogMessage('E', op.szClass, op.szMethod, context, "Contexthandle is NULL");
        return codes.context;
    }
    if ((op.nChecks & kTovCheckClient) != 0)
    {
        if (hClient == 0)
        {
            LogMessage('E', op.szClass, op.szMethod, context, "hClient is NULL");
            return codes.client;
        }
        // Example: a context whose client object has handle 7, passed with hClient 8, fails here
        // even if 8 belongs to another live client.
        if (hClient != hOwn)
        {
            LogMessage('E', op.szClass, op.szMethod, context, "hClient is not valid");
            return codes.client;
        }
    }
    // Set whatever the flags are, so operations without the client check still get the context's
    // client; a null context leaves it null.
    checked.client = hOwn == 0 ? nullptr : handles.Find<CTovClient>(hOwn);
    return tov::TOV_OK;
}

TovResult CheckContextAndClientLocked(std::uint16_t nOperation, TovContextHandle context,
                                      std::int32_t hClient)
{
    // The lock is held for the checks only, and the resolved client is dropped with checked, so
    // the caller gets just the result.
    CServerLock lock(*TovServer());
    STovChecked checked;
    return CheckContextAndClient(nOperation, context, hClient, checked);
}

TovResult CheckHandles(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                       std::int32_t hAdapter, std::int32_t hLine, STovChecked& checked)
{
    // The context and client checks run first, so their failure code wins and neither adapter nor
    // line is looked up.
    const TovResult result = CheckContextAndClient(nOperation, context, hClient, checked);
    if (result != tov::TOV_OK)
        return result;
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    const SCodes& codes = op.bHandleFamily ? kHandleCodes : kParameterCodes;
    CTovHandles& handles = *TovServer()->Handles();
    // A client works only on the adapters it owns and on the lines it made:
    // the handle of another client's adapter or line is not valid for it.
    if ((op.nChecks & kTovCheckAdapter) != 0 &&
        (!(checked.adapter = handles.Find<CTovAdapterBase>(hAdapter)) || !checked.client ||
         !checked.adapter->IsOwner(checked.client)))
    {
        LogMessage('E', op.szClass, op.szMethod, context, "hAdapter is not valid");
        return codes.adapter;
    }
    // Every row of the table that sets the line bit also sets the adapter bit, so a client is
    // known by the time this runs; the line is matched against that client, not against the
    // adapter found above.
    if ((op.nChecks & kTovCheckLine) != 0 && (!(checked.line = handles.Find<CTovLineBase>(hLine)) ||
                                              !checked.line->IsOwner(checked.client)))
    {
        LogMessage('E', op.szClass, op.szMethod, context, "hLine is not valid");
        return codes.line;
    }
    return tov::TOV_OK;
}

TovContextHandle ContextOf(const TovContextHandle* pContextHandle)
{
    return pContextHandle != nullptr ? *pContextHandle : nullptr;
}

TovResult EnterOperation(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                         std::int32_t hAdapter, std::int32_t hLine, STovChecked& checked)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    // The entry trace is written before any check, so even a rejected call leaves one.
    LogMessage('T', op.szClass, op.szMethod, context,
               "Entry, ContextHandle = %p, hClient=%ddez, hAdapter=%ddez", context, hClient,
               hAdapter);
    return CheckHandles(nOperation, context, hClient, hAdapter, hLine, checked);
}

TovResult EnterUnlocked(std::uint16_t nOperation, TovContextHandle context, std::int32_t hClient,
                        std::int32_t hAdapter, std::int32_t hLine, STovChecked& checked)
{
    // The lock is released on return, before the operation's exchange; the objects resolved into
    // checked stay held by its shared pointers.
    CServerLock lock(*TovServer());
    return EnterOperation(nOperation, context, hClient, hAdapter, hLine, checked);
}

void LogError(std::uint16_t nOperation, TovContextHandle context, const char* szText)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    LogMessage('E', op.szClass, op.szMethod, context, "%s", szText);
}

bool IsGivenText(std::uint16_t nOperation, TovContextHandle context, const char* szText,
                 const char* szName)
{
    const STovOperationChecks& op = kTovOperationChecks[nOperation];
    if (szText == nullptr)
        LogMessage('E', op.szClass, op.szMethod, context, "Pointer %s is NULL", szName);
    else if (szText[0] == '\0')
        LogMessage('E', op.szClass, op.szMethod, context, "Len of %s is 0", szName);
    // True only for a non-null text whose first character is not the terminator; each failing case
    // has already logged its own message above.
    return szText != nullptr && szText[0] != '\0';
}
