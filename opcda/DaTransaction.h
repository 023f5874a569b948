#pragma once
// Read and write transactions: the layer hands the server application a list
// of requests, the application answers each and completes the transaction.

#include "opcda/DaAddressSpace.h"

#include "platform/Event.h"

#include <cstdint>
#include <vector>

namespace opcda
{
enum class TransactionType
{
    Read,
    Write,
};

class DaRequest
{
public:
    // Every request starts failed, so that one the application leaves
    // unanswered never reads as a success.
    DaRequest(DaAddressSpaceElement* element, std::uint32_t propertyId, ValueQT value = {})
        : m_pElement(element), m_dwPropertyId(propertyId), m_Value(std::move(value))
    {
    }

    DaAddressSpaceElement* getAddressSpaceElement() const { return m_pElement; }
    // 0 is the item's value; others are properties.
    std::uint32_t getPropertyId() const { return m_dwPropertyId; }
    const ValueQT& getValue() const { return m_Value; }
    void setValue(ValueQT value) { m_Value = std::move(value); }
    HRESULT getResult() const { return m_hrResult; }
    void setResult(HRESULT result) { m_hrResult = result; }

private:
    DaAddressSpaceElement* m_pElement;
    std::uint32_t m_dwPropertyId;
    ValueQT m_Value;
    HRESULT m_hrResult = E_FAIL;
};

class DaTransaction
{
public:
    DaTransaction(TransactionType type, std::vector<DaRequest*> requests,
                  std::uint32_t sessionHandle)
        : m_Type(type), m_Requests(std::move(requests)), m_dwSessionHandle(sessionHandle)
    {
    }
    virtual ~DaTransaction() = default;
    DaTransaction(const DaTransaction&) = delete;
    DaTransaction& operator=(const DaTransaction&) = delete;

    // Implemented by the application; the result is negative on failure.
    virtual HRESULT handleReadRequests() { return E_NOTIMPL; }
    virtual HRESULT handleWriteRequests() { return E_NOTIMPL; }

    TransactionType getType() const { return m_Type; }
    std::vector<DaRequest*>& getRequests() { return m_Requests; }
    std::uint32_t getSessionHandle() const { return m_dwSessionHandle; }

    // After a write: every successful request's value becomes its element's
    // cache value with good quality and the current time.
    HRESULT valuesChanged();
    // Answers a read from the values last reported: each request gets its
    // element's cache value, then the transaction completes.
    HRESULT answerReadsFromCache();
    // Answers the client; the layer waits for it.
    HRESULT completeRequests();

    bool isCompleted() const { return m_Completed.IsSet(); }
    void waitCompleted() { m_Completed.Wait(); }

private:
    TransactionType m_Type;
    std::vector<DaRequest*> m_Requests;
    std::uint32_t m_dwSessionHandle;
    platform::CEvent m_Completed{true, false};
};

class Creator
{
public:
    virtual ~Creator() = default;
    // The layer owns what these return.
    virtual DaAddressSpaceRoot* createDaAddressSpaceRoot() = 0;
    virtual DaTransaction* createTransaction(TransactionType type, std::vector<DaRequest*> requests,
                                             std::uint32_t sessionHandle) = 0;
    // Every element that clients add is made here, from its item ID.
    virtual DaAddressSpaceElement*
    createInternalDaAddressSpaceElement(const std::string& itemId, const std::string& name,
                                        std::uint32_t userData, std::uint32_t objectHandle,
                                        std::uint32_t parentHandle) = 0;
};
} // namespace opcda
