/*
 * Helpers that an application calls to finish a transaction: writing successful values into
 * element caches, answering reads from those caches, and setting the completion event that
 * RunTransaction waits on.
 */
#include "opcda/DaTransaction.h"

namespace opcda
{
HRESULT DaTransaction::valuesChanged()
{
    if (m_Type != TransactionType::Write)
        return S_OK;
    DateTime now;
    now.now();
    for (DaRequest* request : m_Requests)
    {
        DaAddressSpaceElement* element = request->getAddressSpaceElement();
        // Only value requests that the application marked successful update the cache.
        if (element != nullptr && request->getPropertyId() == 0 && Succeeded(request->getResult()))
            element->valueChanged(ValueQT(request->getValue().getData(), kQualityGood, now));
    }
    return S_OK;
}

HRESULT DaTransaction::answerReadsFromCache()
{
    for (DaRequest* request : m_Requests)
    {
        if (request->getAddressSpaceElement() == nullptr)
            continue;
        ValueQT value;
        request->getAddressSpaceElement()->getCacheValue(value);
        request->setValue(value);
        request->setResult(S_OK);
    }
    return completeRequests();
}

HRESULT DaTransaction::completeRequests()
{
    m_Completed.Set();
    return S_OK;
}
} // namespace opcda
