#pragma once
// Test support: a stop request that says stop from its nth question on, so
// that a test stops long work at a chosen step without racing it.

#include "opcserver/base/StopRequest.h"

namespace tagserver::test
{
class CStopAt : public IStopRequest
{
public:
    explicit CStopAt(int nAt) : m_nAt(nAt) {}
    bool IsStopRequested() const override { return ++m_nAsked >= m_nAt; }
    int Asked() const { return m_nAsked; }

private:
    int m_nAt;
    mutable int m_nAsked = 0;
};
} // namespace tagserver::test
