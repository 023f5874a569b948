#pragma once
// Stand-ins for the adapters and lines that share the handle table with the
// clients, with the same handle types.

#include "comserver/core/TovHandles.h"

#include <atomic>
#include <memory>

class CTestAdapter : public CTovObject
{
public:
    static bool IsOfHandleType(TovHandleType type)
    {
        return type == TovHandleMpiAdapter || type == TovHandleIsoAdapter;
    }
    std::atomic<int> m_lDeletedCalls{0};
    std::atomic<std::int32_t> m_lDeletedHandle{-1};

protected:
    void OnDeleted(std::int32_t lHandle) override
    {
        ++m_lDeletedCalls;
        m_lDeletedHandle = lHandle;
    }
};

class CTestLine : public CTovObject
{
public:
    static bool IsOfHandleType(TovHandleType type) { return type == TovHandleLine; }
};

template <class T> std::shared_ptr<T> MakeRegistered(CTovHandles& handles, TovHandleType type)
{
    auto object = std::make_shared<T>();
    object->Register(handles, type);
    return object;
}
