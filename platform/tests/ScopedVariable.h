#pragma once
// Test support: an environment variable set (or removed) for a scope and
// restored at its end, so that a case's PATH or HOME never reaches the next.

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::test
{
class CScopedVariable
{
public:
    // nullopt removes the variable for the scope.
    CScopedVariable(std::string name, const std::optional<std::string>& value) : m_Name(std::move(name))
    {
        if (const char* pszOld = std::getenv(m_Name.c_str()))
            m_Old = pszOld;
        if (value)
            ::setenv(m_Name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    ~CScopedVariable()
    {
        if (m_Old)
            ::setenv(m_Name.c_str(), m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Old;
};
} // namespace platform::test
