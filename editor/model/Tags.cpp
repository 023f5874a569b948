#include "editor/model/Tags.h"

#include "editor/model/Parser.h"
#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/ProjectFiles.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/Setters.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"
#include "platform/Cp1252.h"
#include "platform/IniFile.h"

#include <algorithm>

namespace editor
{
namespace
{
std::int32_t CaseSensitive()
{
    return Main().gOPC ? Main().gOPC->nCaseSensitive() : 0;
}
} // namespace

std::optional<STagLine> SplitTagLine(std::string_view szText)
{
    STagLine line;
    line.szLine = szText;
    std::replace(line.szLine.begin(), line.szLine.end(), '\t', ' ');
    if (Trim(line.szLine).empty())
        return std::nullopt;
    std::vector<std::string> fields;
    std::string_view rest = line.szLine;
    for (std::size_t cut = rest.find(';');; cut = rest.find(';'))
    {
        fields.emplace_back(Trim(rest.substr(0, cut)));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    line.nFields = fields.size();
    line.szName = fields[0];
    if (fields.size() > 1)
        line.szAddress = UCase(fields[1]);
    if (fields.size() > 2)
        line.szAccess = UCase(fields[2]);
    const std::pair<std::string_view, std::string*> named[] = {
        {"HYL=", &line.szHystLB}, {"HYU=", &line.szHystUB}, {"LB=", &line.szLB},
        {"UB=", &line.szUB},      {"TST=", &line.szTest},   {"CMT=", &line.szComment}};
    for (std::size_t i = 3; i < fields.size(); ++i)
        for (const auto& [name, pValue] : named)
            if (fields[i].rfind(name, 0) == 0)
                *pValue = fields[i].substr(name.size());
    return line;
}

std::string TagKey(std::string_view szName)
{
    std::string szKey;
    for (char c : szName)
    {
        szKey += c;
        szKey += c >= 'A' && c <= 'Z' ? '+' : c >= 'a' && c <= 'z' ? '-' : '*';
    }
    return szKey;
}

bool cTags::szFileName(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    if (szValue.empty())
        return RefuseRange(GetText(218));
    m_szFileName = szValue;
    return true;
}

std::shared_ptr<cTag> cTags::Tag(std::string_view szName) const
{
    std::shared_ptr<cTag> pFound;
    RunGuarded("cTags.Get_Tag",
               [&]
               {
                   const std::string szKey = TagKey(szName);
                   for (const auto& pTag : m_List)
                       if (platform::EqualsNoCase(TagKey(pTag->szTag()), szKey))
                           pFound = pTag;
                   if (!pFound)
                       Raise(errInvalidCall);
               });
    return pFound;
}

bool cTags::QualityOK() const
{
    return std::all_of(m_List.begin(), m_List.end(),
                       [](const auto& pTag) { return pTag->nQuality() == 192; });
}

void cTags::Remove(std::string_view szName)
{
    const auto it = std::find_if(m_List.begin(), m_List.end(),
                                 [&](const auto& pTag) { return pTag->szTag() == szName; });
    if (it != m_List.end())
        m_List.erase(it);
}

bool cTags::AddItem(std::shared_ptr<cTag> pTag)
{
    bool bAdded = false;
    RunGuarded("cTags.AddItem",
               [&]
               {
                   if (!pTag)
                       Raise(errObjectNotSet);
                   const std::string szKey = TagKey(pTag->szTag());
                   for (const auto& pOther : m_List)
                       if (platform::EqualsNoCase(TagKey(pOther->szTag()), szKey))
                           return;
                   m_List.push_back(std::move(pTag));
                   bAdded = true;
               });
    return bAdded;
}

bool cTags::CheckUniqueTag(std::string_view szName) const
{
    const bool bExact = CaseSensitive() != 0;
    const std::string szUpper = UCase(Trim(szName));
    for (const auto& pTag : m_List)
        if (bExact ? pTag->szTag() == szName : UCase(pTag->szTag()) == szUpper)
            return false;
    return true;
}

bool cTags::bDataDirty() const
{
    return std::any_of(m_List.begin(), m_List.end(),
                       [](const auto& pTag) { return pTag->bDataDirty(); });
}

void cTags::Warn(std::int32_t nText, const std::string& szLine) const
{
    Main().gLoadWarnings().AddWarning(wtTag, m_szFileName, GetText(nText) + " (" + szLine + ")");
}

void cTags::ReadLine(const STagLine& line, std::int32_t nDeviceType, std::int32_t nPlcType,
                     bool& bFileNameAccepted)
{
    if (line.nFields < 3)
        Warn(203, line.szLine);
    auto pTag = std::make_shared<cTag>();
    // A name the tag refuses is shown once per file, not once per line.
    if (bFileNameAccepted)
        bFileNameAccepted = pTag->szFileName(m_szFileName);

    const std::int32_t nName = NodeNameTextId(ParserLibrary().IsValidTagName(line.szName));
    if (nName != 0)
        Warn(nName, line.szLine);
    if (!CheckUniqueTag(line.szName))
        Main().gLoadWarnings().AddWarning(wtTag, m_szFileName,
                                          GetText(221) + " (" + line.szName + ")");
    if (!line.szName.empty())
        pTag->szTag(line.szName);

    if (line.nFields > 1)
    {
        const std::int32_t nSource = SourceTextId(ParserLibrary().IsValidSource(
            line.szAddress, ParserNetworkKind(nDeviceType), nPlcType));
        if (nSource != 0)
            Warn(nSource, line.szLine);
        if (!line.szAddress.empty())
            pTag->szData(line.szAddress);
    }
    if (line.nFields > 2)
    {
        if (line.szAccess == "RO" || line.szAccess == "RW")
            pTag->szRW(line.szAccess);
        else
            Warn(203, line.szLine);
    }
    pTag->szHystLB(line.szHystLB);
    pTag->szHystUB(line.szHystUB);
    pTag->szLB(line.szLB);
    pTag->szUB(line.szUB);
    pTag->szTest(line.szTest);
    pTag->szComment(line.szComment);
    pTag->bDataDirty(false);
    if (!AddItem(pTag))
        Warn(220, line.szLine);
}

void cTags::ReadText(std::string_view bytes, std::int32_t nDeviceType, std::int32_t nPlcType)
{
    bool bFileNameAccepted = true;
    while (!bytes.empty())
    {
        const std::size_t end = bytes.find('\n');
        std::string_view text = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (const auto line = SplitTagLine(platform::Cp1252ToUtf8(text)))
            ReadLine(*line, nDeviceType, nPlcType, bFileNameAccepted);
    }
}

bool cTags::Refresh(std::int32_t nDeviceType, std::int32_t nPlcType)
{
    RunGuarded("cTags.Refresh",
               [&]
               {
                   const auto bytes = ReadProjectFile(m_szFileName);
                   if (!bytes)
                   {
                       Main().gLoadWarnings().AddWarning(wtTag, m_szFileName,
                                                         GetText(201) + " " +
                                                             Main().gszProjectPath + m_szFileName);
                       return;
                   }
                   ReadText(*bytes, nDeviceType, nPlcType);
               });
    return false;
}

bool cTags::Update(bool)
{
    bool bResult = false;
    RunGuarded("cTags.Update",
               [&]
               {
                   cWarnings& warnings = Main().gSaveWarnings();
                   bResult = true;
                   if (m_szFileName.empty())
                   {
                       warnings.AddWarning(wtTag, m_szFileName, GetText(217) + " ");
                       return;
                   }
                   if (Main().gszProjectPath.empty())
                   {
                       warnings.AddWarning(wtTag, m_szFileName, GetText(214) + " ");
                       return;
                   }
                   CProjectFileText text;
                   for (const auto& pTag : m_List)
                       text.Line(pTag->szComplete());
                   bResult = WriteProjectFile(m_szFileName, text, wtTag);
                   if (bResult)
                       for (const auto& pTag : m_List)
                           pTag->bDataDirty(false);
               });
    return bResult;
}

void cTags::Show(IGrid& grid, std::int32_t nDeviceType) const
{
    RunGuarded(
        "cTags.Show",
        [&]
        {
            grid.SetRedraw(false);
            grid.ReduceToHeader();
            grid.SetColumnWidth(0, 0);
            static constexpr int kWidths[] = {3000, 1500, 1200, 0, 0, 0, 0, 1200};
            static constexpr int kKvzWidths[] = {1800, 1200, 1200, 900, 900, 0, 0, 900};
            for (int nCol = 1; nCol <= 8; ++nCol)
                grid.SetColumnWidth(nCol,
                                    nDeviceType == 4 ? kKvzWidths[nCol - 1] : kWidths[nCol - 1]);
            if (nDeviceType >= 0 && nDeviceType <= 4)
                for (const auto& pTag : m_List)
                    grid.AddRow(pTag->szTagGridLine());
            grid.AddRow("");
            grid.SelectCell(0, 0);
        },
        [&] { grid.SetRedraw(true); });
}
} // namespace editor
