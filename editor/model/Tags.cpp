/*
 * Keeps a device's tags and reads and writes its tag file. ReadText splits the bytes into lines
 * and feeds each one to a single CReading. CReading checks the name, address and access right,
 * warns through the load warnings, and either appends a tag or keeps the raw line in
 * m_RefusedLines with the list size at that moment. Update writes the tags and the kept lines back
 * interleaved by those positions, so a refused line survives a save. Under RunGuarded, a raised
 * error becomes one message box.
 */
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
#include <iterator>
#include <unordered_set>

namespace editor
{
namespace
{
std::int32_t CaseSensitive()
{
    return Main().gOPC ? Main().gOPC->nCaseSensitive() : 0;
}

// The forms in which CheckUniqueTag compares a tag's name and the name asked
// for: exactly, or upper-cased (the name asked for trimmed too).
std::string UniqueForm(std::string_view szTagName, bool bExact)
{
    return bExact ? std::string(szTagName) : UCase(szTagName);
}
std::string AskedForm(std::string_view szName, bool bExact)
{
    return bExact ? std::string(szName) : UCase(Trim(szName));
}
// The form in which the list compares keys: without regard to case.
std::string KeyForm(std::string_view szName)
{
    // TagKey marks the case of each ASCII letter, so the upper-cased key still tells names apart
    // by case: "Ab" gives "A+B-" and "AB" gives "A+B+".
    return UCase(TagKey(szName));
}
} // namespace

// One reading of a tag file into the list. The checks of CheckUniqueTag and
// AddItem go to indexes of the names, so that a file reads in linear time.
class cTags::CReading
{
public:
    CReading(cTags& tags, std::int32_t nDeviceType, std::int32_t nPlcType)
        : m_Tags(tags), m_nDeviceType(nDeviceType), m_nPlcType(nPlcType),
          m_bExact(CaseSensitive() != 0)
    {
        // Tags already in the list are indexed, so a file read into a non-empty list is checked
        // against them too.
        for (const auto& pTag : m_Tags.m_List)
            Index(*pTag);
    }

    // One line as read, without its line end.
    void Line(const std::string& szRead);

private:
    void Index(const cTag& tag)
    {
        m_Keys.insert(KeyForm(tag.szTag()));
        m_Names.insert(UniqueForm(tag.szTag(), m_bExact));
    }
    void KeepRefused(const std::string& szRead)
    {
        // The position is the current list size, which is the index the next accepted tag will
        // take. Update writes the kept line just before that tag.
        m_Tags.m_RefusedLines.emplace_back(m_Tags.m_List.size(), szRead);
    }

    cTags& m_Tags;
    std::int32_t m_nDeviceType;
    std::int32_t m_nPlcType;
    bool m_bExact;
    // A file name the tag refuses is shown once per file, not once per line.
    bool m_bFileNameAccepted = true;
    // m_Keys holds the AddItem form and decides refusal. m_Names holds the CheckUniqueTag form and
    // only leads to a warning.
    std::unordered_set<std::string> m_Keys;
    std::unordered_set<std::string> m_Names;
};

void cTags::CReading::Line(const std::string& szRead)
{
    // Blank lines give no value and are dropped without a trace, so they do not return on save.
    const auto line = SplitTagLine(szRead);
    if (!line)
        return;
    bool bWarned = false;
    const auto warn = [&](std::int32_t nText)
    {
        m_Tags.Warn(nText, line->szLine);
        bWarned = true;
    };
    // A line with too few fields still makes a tag; only the warning marks it.
    if (line->nFields < 3)
        warn(203);
    // A name the tag would refuse makes no tag (nor a box per line): the
    // warning tells the user and the line is kept as it was.
    if (const std::int32_t nName = NodeNameTextId(ParserLibrary().IsValidTagName(line->szName));
        nName != 0)
    {
        warn(nName);
        KeepRefused(szRead);
        return;
    }
    // A name already present in the CheckUniqueTag form only gets warning 221. This bypasses warn,
    // so bWarned stays false.
    if (m_Names.contains(AskedForm(line->szName, m_bExact)))
        Main().gLoadWarnings().AddWarning(wtTag, m_Tags.m_szFileName,
                                          GetText(221) + " (" + line->szName + ")");
    auto pTag = std::make_shared<cTag>();
    // Once a tag refuses the file name, later tags of this file are not asked again and keep an
    // empty file name.
    if (m_bFileNameAccepted)
        m_bFileNameAccepted = pTag->szFileName(m_Tags.m_szFileName);
    pTag->szTag(line->szName);

    // An address that fails the parser's source check is still stored; only the warning marks it.
    if (line->nFields > 1)
    {
        const std::int32_t nSource = SourceTextId(ParserLibrary().IsValidSource(
            line->szAddress, ParserNetworkKind(m_nDeviceType), m_nPlcType));
        if (nSource != 0)
            warn(nSource);
        if (!line->szAddress.empty())
            pTag->szData(line->szAddress);
    }
    if (line->nFields > 2)
    {
        if (line->szAccess == "RO" || line->szAccess == "RW")
            pTag->szRW(line->szAccess);
        else
            warn(203);
    }
    pTag->szHystLB(line->szHystLB);
    pTag->szHystUB(line->szHystUB);
    pTag->szLB(line->szLB);
    pTag->szUB(line->szUB);
    pTag->szTest(line->szTest);
    pTag->szComment(line->szComment);
    // The setters above set the changed mark, but a tag just read has not been changed.
    pTag->bDataDirty(false);
    // The test comes after the tag is built but before it is indexed. Of two equal keys the first
    // is kept as a tag, and the later line is kept raw in its place.
    if (m_Keys.contains(KeyForm(pTag->szTag())))
    {
        warn(220);
        KeepRefused(szRead);
        return;
    }
    if (line->bCut)
    {
        // The tag cannot write this line again: it keeps it until it is edited.
        if (!bWarned)
            warn(203);
        // szRead still has its tabs, because SplitTagLine replaced them only in its own copy.
        pTag->KeepReadLine(szRead);
    }
    Index(*pTag);
    m_Tags.m_List.push_back(std::move(pTag));
}

std::optional<STagLine> SplitTagLine(std::string_view szText)
{
    STagLine line;
    line.szLine = szText;
    std::replace(line.szLine.begin(), line.szLine.end(), '\t', ' ');
    if (Trim(line.szLine).empty())
        return std::nullopt;
    std::vector<std::string> fields;
    std::string_view rest = line.szLine;
    // Splits on every ";" and trims each field: " a ; b ;" gives "a", "b" and an empty last field.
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
    bool bSeen[std::size(named)] = {};
    // From the fourth field on, a field that starts with a known prefix (case as written) fills
    // that value. A repeated prefix keeps the last value and sets bCut, and so does any non-empty
    // unknown field. "T1;db1;rw;LB=0;LB=1;x" gives address DB1, access RW, LB "1" and bCut.
    for (std::size_t i = 3; i < fields.size(); ++i)
    {
        bool bKnown = false;
        for (std::size_t n = 0; n < std::size(named); ++n)
            if (fields[i].rfind(named[n].first, 0) == 0)
            {
                *named[n].second = fields[i].substr(named[n].first.size());
                line.bCut = line.bCut || bSeen[n];
                bSeen[n] = bKnown = true;
            }
        line.bCut = line.bCut || (!bKnown && !fields[i].empty());
    }
    return line;
}

std::string TagKey(std::string_view szName)
{
    std::string szKey;
    for (char c : szName)
    {
        szKey += c;
        // For example, "Ab1" gives "A+b-1*".
        szKey += c >= 'A' && c <= 'Z' ? '+' : c >= 'a' && c <= 'z' ? '-' : '*';
    }
    return szKey;
}

bool cTags::szFileName(std::string_view szValue)
{
    if (!CheckAnsiText(szValue))
        return false;
    // Unlike the tag's own file name, no length is checked here and no changed mark is set.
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
                   // EqualsNoCase still sees the case markers, so the match follows the case of
                   // ASCII letters. The loop does not stop at a match, so the last matching tag is
                   // the one returned.
                   const std::string szKey = TagKey(szName);
                   for (const auto& pTag : m_List)
                       if (platform::EqualsNoCase(TagKey(pTag->szTag()), szKey))
                           pFound = pTag;
                   // When no tag matches, error 5 is raised and RunGuarded reports it in a message
                   // box; the answer is then null.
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
    // The comparison is exact and only the first match is removed; a name not in the list changes
    // nothing.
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
                   // A null tag gives error 91 and one message box, and the answer is false.
                   if (!pTag)
                       Raise(errObjectNotSet);
                   const std::string szKey = KeyForm(pTag->szTag());
                   for (const auto& pOther : m_List)
                       if (KeyForm(pOther->szTag()) == szKey)
                           return;
                   m_List.push_back(std::move(pTag));
                   bAdded = true;
               });
    return bAdded;
}

bool cTags::CheckUniqueTag(std::string_view szName) const
{
    const bool bExact = CaseSensitive() != 0;
    // Case-sensitive projects compare names as written. Otherwise both are upper-cased and only
    // the name asked for is trimmed. An empty list answers true.
    const std::string szAsked = AskedForm(szName, bExact);
    for (const auto& pTag : m_List)
        if (UniqueForm(pTag->szTag(), bExact) == szAsked)
            return false;
    return true;
}

bool cTags::bDataDirty() const
{
    // Only the tags count here; kept refused lines never mark the list as changed.
    return std::any_of(m_List.begin(), m_List.end(),
                       [](const auto& pTag) { return pTag->bDataDirty(); });
}

void cTags::Warn(std::int32_t nText, const std::string& szLine) const
{
    Main().gLoadWarnings().AddWarning(wtTag, m_szFileName, GetText(nText) + " (" + szLine + ")");
}

void cTags::ReadText(std::string_view bytes, std::int32_t nDeviceType, std::int32_t nPlcType)
{
    CReading reading(*this, nDeviceType, nPlcType);
    while (!bytes.empty())
    {
        // Lines are split on LF with one trailing CR cut off, and each is converted from
        // Windows-1252 to UTF-8. "A;DB1\r\nB" reads as "A;DB1" and "B", and a final LF adds no
        // empty line.
        const std::size_t end = bytes.find('\n');
        std::string_view text = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        reading.Line(platform::Cp1252ToUtf8(text));
    }
}

bool cTags::Refresh(std::int32_t nDeviceType, std::int32_t nPlcType)
{
    RunGuarded("cTags.Refresh",
               [&]
               {
                   const auto bytes = ReadProjectFile(m_szFileName);
                   // When the file cannot be read, warning 201 gets the project path and file name
                   // and the list stays as it was. Refresh answers false either way.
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
                   bResult = true;
                   if (!ProjectFileWritable(wtTag, m_szFileName, 217, ""))
                       return;
                   CProjectFileText text;
                   auto refused = m_RefusedLines.begin();
                   // The loop runs once past the last tag so that the remaining kept lines are
                   // written at the end. A pair (1, line) is written after tag 0 and before tag 1,
                   // and positions past the list end, as after Remove, go last. This relies on
                   // m_RefusedLines being in ascending position, which reading in order gives.
                   for (std::size_t nTag = 0; nTag <= m_List.size(); ++nTag)
                   {
                       for (; refused != m_RefusedLines.end() &&
                              (refused->first <= nTag || nTag == m_List.size());
                            ++refused)
                           text.Line(refused->second);
                       if (nTag < m_List.size())
                           text.Line(m_List[nTag]->szComplete());
                   }
                   bResult = WriteProjectFile(m_szFileName, text, wtTag);
                   // The changed marks are cleared only after a successful write.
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
            // Redraw is off while rows are added, and the exit step turns it back on even after a
            // run-time error.
            grid.SetRedraw(false);
            grid.ReduceToHeader();
            // Width 0 hides column 0, the key column that szTagGridLine fills first.
            grid.SetColumnWidth(0, 0);
            static constexpr int kWidths[] = {3000, 2100, 1500, 0, 0, 0, 0, 1200};
            static constexpr int kKvzWidths[] = {1800, 2100, 1500, 900, 900, 0, 0, 1200};
            for (int nCol = 1; nCol <= 8; ++nCol)
                grid.SetColumnWidth(nCol,
                                    nDeviceType == 4 ? kKvzWidths[nCol - 1] : kWidths[nCol - 1]);
            // Tag rows are added only for device types 0 to 4, and the empty row after them is
            // added in every case.
            if (nDeviceType >= 0 && nDeviceType <= 4)
                for (const auto& pTag : m_List)
                    grid.AddRow(pTag->szTagGridLine());
            grid.AddRow("");
            grid.SelectCell(0, 0);
        },
        [&] { grid.SetRedraw(true); });
}
} // namespace editor
