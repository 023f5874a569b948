/*
 * Validates and stores a tag's values and builds its tag-file line and grid row. Store and
 * SetFreeText both clear the kept read line and set the changed mark, so an edited tag is written
 * from its fields again. Store also clears bLetError, while SetFreeText leaves it as it was and
 * accepts empty text.
 */
#include "editor/model/Tag.h"

#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"

namespace editor
{
bool cTag::Refused()
{
    m_bLetError = true;
    return false;
}

bool cTag::Refused(std::string_view szMessage)
{
    Refuse(szMessage);
    return Refused();
}

bool cTag::Store(std::string& member, std::string_view szValue)
{
    member = szValue;
    m_szReadLine.clear();
    m_bDataDirty = true;
    m_bLetError = false;
    return true;
}

bool cTag::CheckFileText(std::string_view szValue)
{
    // A ";" in Windows-1252 text gets text 224 here. Text outside Windows-1252 goes on to
    // CheckAnsiText's refusal instead.
    if (szValue.find(';') != std::string_view::npos && IsAnsiText(szValue))
        return Refuse(GetText(224));
    return CheckAnsiText(szValue);
}

bool cTag::szFileName(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return Refused();
    if (szValue.empty())
        return Refused(GetText(204) + " " + GetText(218));
    // The limit counts characters: 32 passes and 33 is refused.
    if (CharacterCount(szValue) > 32)
        return Refused(GetText(204) + " " + GetText(225));
    return Store(m_szFileName, szValue);
}

bool cTag::szTag(std::string_view szValue)
{
    if (!CheckFileText(szValue))
        return Refused();
    // The parser's answer selects the outcome: 0 stores the name, 1 gives text 225, 2 gives text
    // 224, and any other answer gives text 223.
    switch (ParserLibrary().IsValidTagName(szValue))
    {
    case 0:
        return Store(m_szTag, szValue);
    case 1:
        return Refused(GetText(225));
    case 2:
        return Refused(GetText(224));
    default:
        return Refused(GetText(223));
    }
}

bool cTag::szData(std::string_view szValue)
{
    if (!CheckFileText(szValue))
        return Refused();
    if (szValue.empty())
        return Refused(GetText(227));
    return Store(m_szData, szValue);
}

bool cTag::szRW(std::string_view szValue)
{
    // For example, " rw " becomes "RW".
    const std::string szRight = UCase(Trim(szValue));
    if (szRight != "RO" && szRight != "RW")
        return Refused(GetText(204) + " RO / RW");
    return Store(m_szRW, szRight);
}

bool cTag::SetFreeText(std::string& member, std::string_view szValue)
{
    if (!CheckFileText(szValue))
        return Refused();
    member = szValue;
    m_szReadLine.clear();
    m_bDataDirty = true;
    return true;
}

std::string cTag::szComplete() const
{
    if (!m_szReadLine.empty())
        return m_szReadLine;
    if (m_szTag.empty())
        return "";
    const bool bUpper = Main().gOPC && Main().gOPC->nSaveTagsUppercase() == 1;
    std::string szLine = bUpper ? UCase(m_szTag) : m_szTag;
    // Each part needs the one before it. With an empty address, the access right and named fields
    // are dropped even if set. T1, DB1, RW, LB 0 and comment x give "T1;DB1;RW;LB=0;CMT=x".
    if (m_szData.empty())
        return szLine;
    szLine += ";" + m_szData;
    if (m_szRW.empty())
        return szLine;
    szLine += ";" + m_szRW;
    const std::pair<const char*, const std::string*> fields[] = {
        {"HYL=", &m_szHystLB}, {"HYU=", &m_szHystUB}, {"LB=", &m_szLB},
        {"UB=", &m_szUB},      {"TST=", &m_szTest},   {"CMT=", &m_szComment}};
    for (const auto& [pszName, pValue] : fields)
        if (!pValue->empty())
            szLine += ";" + std::string(pszName) + *pValue;
    return szLine;
}

std::string cTag::szTagGridLine() const
{
    // The line starts with the name and the loop adds it again, giving the name twice and ten
    // cells in all.
    std::string szLine = m_szTag;
    for (const std::string* pCell : {&m_szTag, &m_szData, &m_szRW, &m_szHystLB, &m_szHystUB,
                                     &m_szLB, &m_szUB, &m_szTest, &m_szComment})
        szLine += "\t" + *pCell;
    return szLine;
}
} // namespace editor
