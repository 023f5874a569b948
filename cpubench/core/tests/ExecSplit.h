#pragma once
// Test support: the Exec key of a desktop entry taken apart as a launcher
// does.

#include <sstream>
#include <string>
#include <vector>

namespace cpubench::test
{
// The Exec key of an entry split back as a launcher does: the value-level
// escapes first, then quoted and plain arguments, then "%%".
inline std::vector<std::string> SplitExec(const std::string& strEntry)
{
    std::istringstream lines(strEntry);
    std::string line;
    std::string value;
    while (std::getline(lines, line))
        if (line.rfind("Exec=", 0) == 0)
            value = line.substr(5);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] == '\\' && i + 1 < value.size())
        {
            const char c = value[++i];
            unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        }
        else
            unescaped += value[i];
    }
    std::vector<std::string> arguments;
    std::string current;
    bool bInArgument = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i)
    {
        const char c = unescaped[i];
        if (c == ' ')
        {
            if (bInArgument)
                arguments.push_back(current);
            current.clear();
            bInArgument = false;
            continue;
        }
        bInArgument = true;
        if (c == '"')
        {
            for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i)
            {
                if (unescaped[i] == '\\' && i + 1 < unescaped.size())
                    ++i;
                current += unescaped[i];
            }
            continue;
        }
        current += c;
    }
    if (bInArgument)
        arguments.push_back(current);
    for (std::string& argument : arguments)
        for (std::size_t at = argument.find("%%"); at != std::string::npos;
             at = argument.find("%%", at + 1))
            argument.erase(at, 1);
    return arguments;
}

} // namespace cpubench::test
