#pragma once
// Test support: the file-system features a replacement uses, as a test sets
// them for the life of a scope; all of them again after it, however the test
// ends.

#include "platform/FileReplace.h"

#include <utility>

namespace platform::test
{
class CReplacementFeaturesScope
{
public:
    explicit CReplacementFeaturesScope(SReplacementFeatures features)
        : m_Features(std::move(features))
    {
        SetReplacementFeatures(&m_Features);
    }
    ~CReplacementFeaturesScope() { SetReplacementFeatures(nullptr); }
    CReplacementFeaturesScope(const CReplacementFeaturesScope&) = delete;
    CReplacementFeaturesScope& operator=(const CReplacementFeaturesScope&) = delete;

private:
    SReplacementFeatures m_Features;
};
} // namespace platform::test
