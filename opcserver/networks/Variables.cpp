/*
 * Loads a station's tag list from a CSV or INI file, chosen by the extension of the stored name.
 * Each entry gives a name, then fields separated by ";": a source address, optional access rights
 * and, for CSV only, settings. The source is parsed with CS7Parser within the station's byte
 * limit. Accepted tags go into a name map and a sorted name set that serve case-insensitive lookup
 * and browsing. A bad entry is logged and skipped; running out of memory or a stop request ends
 * the load and clears m_bInitOk.
 */
#include "opcserver/networks/Variables.h"

#include "opcserver/base/Log.h"
#include "platform/Cp1252.h"
#include "platform/EscapedText.h"
#include "platform/IniFile.h"
#include "platform/NameRule.h"
#include "platform/ProgramFolder.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <limits>
#include <new>
#include <sstream>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CVariables::";
// Longest line of a tag file and longest entry of the INI form.
constexpr std::size_t kLineLength = 299;
// What the [Variables] section may fill of its 100000-byte read buffer.
constexpr std::size_t kIniSectionLimit = 99998;

// Only ASCII letters are lowered; bytes above 127 compare as they are.
unsigned char LowerAscii(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// The next non-empty text between ";" separators.
bool NextField(std::string_view& strRest, std::string_view& strField)
{
    // Empty fields are skipped, so "T1;;DB1.DBW0" yields "T1" and then "DB1.DBW0".
    while (!strRest.empty())
    {
        const std::size_t nEnd = strRest.find(';');
        strField = strRest.substr(0, nEnd);
        // Without a further ";" the rest becomes empty, so the next call returns false.
        strRest = nEnd == std::string_view::npos ? std::string_view() : strRest.substr(nEnd + 1);
        if (!strField.empty())
            return true;
    }
    return false;
}

// One line up to LF without its line end, at most kLineLength characters; the
// rest of a longer line is skipped. False at the end of the input.
bool ReadLine(std::streambuf& in, std::string& strLine, bool& bTooLong)
{
    strLine.clear();
    bTooLong = false;
    int c = in.sbumpc();
    if (c == std::char_traits<char>::eof())
        return false;
    // One character more than the limit, so that a CR before LF still fits.
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.sbumpc())
    {
        // Up to kLineLength + 1 = 300 characters are kept; any further ones only set bTooLong.
        if (strLine.size() <= kLineLength)
            strLine.push_back(static_cast<char>(c));
        else
            bTooLong = true;
    }
    // A 299-character line ending in CR stores 300 characters, and dropping the CR leaves 299,
    // which is not too long.
    if (!bTooLong && !strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    // A 300-character line without a CR is too long and is cut to 299.
    if (strLine.size() > kLineLength)
    {
        bTooLong = true;
        strLine.resize(kLineLength);
    }
    return true;
}

bool HasExtension(std::string_view strName, std::string_view strExtension)
{
    // Taking the last of '.', '/' and '\' means a dot in a folder name does not count: "a.b/tags"
    // has no extension, and "x.ini.bak" has ".bak".
    const std::size_t nDot = strName.find_last_of("./\\");
    return nDot != std::string_view::npos && strName[nDot] == '.' &&
           platform::EqualsNoCase(strName.substr(nDot), strExtension);
}
} // namespace

bool CNoCaseLess::operator()(std::string_view a, std::string_view b) const
{
    // Case-insensitive ordering on ASCII letters, so "Tag" and "TAG" compare as equivalent.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y)
                                        { return LowerAscii(x) < LowerAscii(y); });
}

CVariables::CVariables(const std::filesystem::path& projectFolder,
                       std::string_view strVariablesFile, std::uint32_t dwByteLimit,
                       const SVariablesStation& station)
    : m_dwByteLimit(dwByteLimit), m_Station(station)
{
    // An unresolved name leaves m_Path empty, which ReadTagFile reports as Missing.
    if (auto resolved =
            platform::ResolveStoredName(projectFolder, platform::Cp1252ToUtf8(strVariablesFile)))
        m_Path = *resolved;
    m_strFileName = m_Path.empty() ? (projectFolder / "").string() + std::string(strVariablesFile)
                                   : m_Path.string();
    m_strLoggedFileName = platform::EscapedText(m_strFileName);
    Log('T', kClass, "CVariables", this, "Entry, wcVariablesFile=%s", m_strLoggedFileName.c_str());
    // The extension is taken from the stored name, not from the resolved path, and the test
    // ignores case. Only these two extensions set m_bInitOk true.
    if (HasExtension(strVariablesFile, ".ini"))
    {
        Log('T', kClass, "CVariables", this, "read as ini-file");
        m_bInitOk = true;
        ReadAsIniFile();
    }
    else if (HasExtension(strVariablesFile, ".csv"))
    {
        Log('T', kClass, "CVariables", this, "read as csv-file");
        m_bInitOk = true;
        ReadAsCsvFile();
    }
    else
        Log('E', kClass, "CVariables", this, "unknown file format, file=%s",
            m_strLoggedFileName.c_str());
}

const CVariable* CVariables::GetVariable(std::string_view strName) const
{
    // An exact match is tried first; the case-insensitive search follows only for projects that
    // ignore case.
    if (const auto exact = m_Tags.find(strName); exact != m_Tags.end())
        return &exact->second;
    if (m_Station.bCaseSensitive)
        return nullptr;
    // The first sorted name not below strName is a match only if it equals strName ignoring case.
    const auto first = m_SortedNames.lower_bound(strName);
    if (first == m_SortedNames.end() || !platform::EqualsNoCase(*first, strName))
        return nullptr;
    // AddTag fills the map and the sorted set together, so the name found here is also in m_Tags.
    return &m_Tags.find(*first)->second;
}

bool CVariables::GetTagDatatype(std::string_view strName, platform::VARTYPE& vt) const
{
    const CVariable* pVariable = GetVariable(strName);
    if (pVariable)
        vt = pVariable->GetSource().GetVarType();
    return pVariable != nullptr;
}

bool CVariables::GetAccessRights(std::string_view strName, std::uint32_t& dwRights) const
{
    const CVariable* pVariable = GetVariable(strName);
    if (pVariable)
        dwRights = pVariable->GetAccessRights();
    return pVariable != nullptr;
}

void CVariables::AddTagNames(std::string_view strPrefix, std::vector<std::string>& names) const
{
    // Names come out in the order of m_SortedNames, each with the prefix put in front.
    for (const std::string& strName : m_SortedNames)
        names.push_back(std::string(strPrefix) + strName);
}

void CVariables::ReadAsCsvFile()
{
    std::string strText;
    const platform::EFileRead eRead = ReadTagFile(strText);
    // A CSV file that is absent or cannot be opened is only traced; m_bInitOk stays true and the
    // station gets an empty list.
    if (eRead == platform::EFileRead::Missing || eRead == platform::EFileRead::Failed)
    {
        Log('T', kClass, "ReadAsCsvFile", this, "File %s not found", m_strLoggedFileName.c_str());
        return;
    }
    if (eRead != platform::EFileRead::Ok)
    {
        RefuseFile("ReadAsCsvFile", eRead);
        return;
    }
    std::istringstream file(std::move(strText));
    ReadCsvLines(file);
}

platform::EFileRead CVariables::ReadTagFile(std::string& strText) const
{
    if (m_Path.empty())
        return platform::EFileRead::Missing;
    return platform::ReadRegularFile(m_Path, platform::kMaxConfigFileBytes, strText);
}

void CVariables::RefuseFile(const char* szMethod, platform::EFileRead eRead)
{
    Log('E', kClass, szMethod, this, "Cannot read File %s: %s", m_strLoggedFileName.c_str(),
        platform::FileReadText(eRead));
    m_bInitOk = false;
}

void CVariables::ReadCsvLines(std::istream& in)
{
    std::streambuf* pBuffer = in.rdbuf();
    std::string strLine;
    bool bTooLong = false;
    // The loop ends at the end of the input, on a stop request (which clears m_bInitOk), or when
    // AddTag returns false.
    while (pBuffer && !StopReading() && ReadLine(*pBuffer, strLine, bTooLong))
    {
        // A too-long line is still processed in its cut form.
        if (bTooLong)
            Log('T', kClass, "ReadAsCsvFile", this, "Line %s in File %s to long",
                platform::EscapedText(strLine).c_str(), m_strLoggedFileName.c_str());
        std::string_view strRest = strLine;
        std::string_view strName;
        // Blank lines and lines made only of ";" are skipped.
        if (!NextField(strRest, strName))
            continue;
        if (!AddTag(strLine, strName, strRest, true))
            return;
    }
}

void CVariables::ReadAsIniFile()
{
    std::string strText;
    const platform::EFileRead eRead = ReadTagFile(strText);
    // Missing and Failed results are not refused here: they go on to the section scan, which
    // reports an empty section as not found.
    if (eRead == platform::EFileRead::NotRegular || eRead == platform::EFileRead::TooLarge)
    {
        RefuseFile("ReadAsIniFile", eRead);
        return;
    }
    ReadIniSection(strText);
}

void CVariables::ReadIniSection(std::string_view strText)
{
    // One pass over the text, which ends as soon as the section no longer
    // fits: a file far too big costs no more than one that just fits.
    std::vector<std::string> entries;
    std::size_t nSectionBytes = 0;
    platform::CIniFile::ForEachSectionEntry(
        strText, "Variables",
        [&](std::string_view strKey, std::string_view strValue)
        {
            // Each entry and its NUL, as the profile call lists them.
            nSectionBytes += strKey.size() + 1 + strValue.size() + 1;
            // Returning false ends the scan; the sum stays at or above the limit, so the check
            // below can tell this case apart.
            if (nSectionBytes >= kIniSectionLimit)
                return false;
            entries.push_back(std::string(strKey) + "=" + std::string(strValue));
            return true;
        });
    // An absent or empty [Variables] section leaves the sum at zero and fails the list.
    if (nSectionBytes == 0)
    {
        Log('E', kClass, "ReadAsIniFile", this, "File %s not found", m_strLoggedFileName.c_str());
        m_bInitOk = false;
        return;
    }
    if (nSectionBytes >= kIniSectionLimit)
    {
        Log('E', kClass, "ReadAsIniFile", this, "File %s to big", m_strLoggedFileName.c_str());
        m_bInitOk = false;
        return;
    }
    for (std::string& strEntry : entries)
    {
        if (StopReading())
            return;
        // Entries are cut to 299 characters like CSV lines. A key of 300 characters loses its '=',
        // and the entry is then skipped below.
        if (strEntry.size() > kLineLength)
            strEntry.resize(kLineLength);
        const std::size_t nEqual = strEntry.find('=');
        const std::string_view strView = strEntry;
        if (nEqual == 0 || nEqual == std::string::npos)
            continue;
        // INI entries pass false, so no settings are read; the text after '=' holds the fields.
        if (!AddTag(strEntry, strView.substr(0, nEqual), strView.substr(nEqual + 1), false))
            return;
    }
}

bool CVariables::StopReading()
{
    // Without a stop source, loading cannot be interrupted.
    if (m_Station.pStop == nullptr || !m_Station.pStop->IsStopRequested())
        return false;
    m_bInitOk = false;
    return true;
}

bool CVariables::ParseSource(const std::string& strLine, std::string_view strSource,
                             CS7Parser& source)
{
    const std::string strText(strSource);
    // The first parse uses the station's byte limit, which CStation takes from its maximum request
    // size.
    if (source.Parse(strText.c_str(), m_dwByteLimit, m_Station.eProtocolId, m_Station.ePLCType))
        return true;
    // Told apart from a syntax error: the address is sound but larger than the station allows.
    CS7Parser unlimited;
    // The address is parsed again without a byte limit, so that an address too large for this
    // station is reported apart from a syntax error.
    if (unlimited.Parse(strText.c_str(), std::numeric_limits<std::uint32_t>::max(),
                        m_Station.eProtocolId, m_Station.ePLCType) &&
        unlimited.ByteSize() > m_dwByteLimit)
        Log('E', kClass, "ReadAsCsvFile", this,
            "The Array/String is to large. Computed size = %d Bytes, MaxSize for this Bus = %d "
            "Bytes, File: %s, Line: %s",
            static_cast<int>(unlimited.ByteSize()), static_cast<int>(m_dwByteLimit),
            m_strLoggedFileName.c_str(), platform::EscapedText(strLine).c_str());
    else
        Log('E', kClass, "ReadAsCsvFile", this, "Syntaxerror (Source) in File %s, Line: %s",
            m_strLoggedFileName.c_str(), platform::EscapedText(strLine).c_str());
    return false;
}

bool CVariables::AddTag(const std::string& strLine, std::string_view strName,
                        std::string_view strFields, bool bWithSettings)
{
    // A control character would break the lines of a browse and of the
    // editor's files, and no client could name the tag: the name is refused
    // as a whole, whatever the cut would keep.
    if (platform::HasControlCharacter(strName))
    {
        // Returning true skips only this entry; loading goes on with the next one.
        Log('E', kClass, "ReadAsCsvFile", this, "Syntaxerror (Tagname) in File %s, Line: %s",
            m_strLoggedFileName.c_str(), platform::EscapedText(strLine).c_str());
        return true;
    }
    // The name is cut to VariableNameLength only after the control-character test has passed.
    const std::string strTag(strName.substr(0, VariableNameLength));
    // A name that IsTagName already reports is logged and skipped, so the first definition wins.
    if (IsTagName(strTag))
    {
        Log('E', kClass, "ReadAsCsvFile", this, "Tag %s always exist! File: %s, Line: %s",
            strTag.c_str(), m_strLoggedFileName.c_str(), platform::EscapedText(strLine).c_str());
        return true;
    }
    std::string_view strSource;
    // A name with no source field is skipped without a log line.
    if (!NextField(strFields, strSource))
        return true;
    CS7Parser source;
    if (!ParseSource(strLine, strSource, source))
        return true;

    // When the access field is absent, the tag is read write.
    bool bWritable = true;
    const char* pszAccess = "read write (default)";
    std::string_view strAccess;
    if (NextField(strFields, strAccess))
    {
        bWritable = platform::EqualsNoCase(strAccess, "rw");
        pszAccess = bWritable ? "read write" : "read only";
        // Any access text other than "rw" or "ro", in any case, refuses the entry.
        if (!bWritable && !platform::EqualsNoCase(strAccess, "ro"))
        {
            Log('E', kClass, "ReadAsCsvFile", this,
                "Syntaxerror (Accessrights) in File %s, Line: %s", m_strLoggedFileName.c_str(),
                platform::EscapedText(strLine).c_str());
            return true;
        }
    }

    try
    {
        CVariable variable(strTag, source, bWritable);
        std::string_view strSetting;
        // Only CSV lines carry settings; only "TST=" with a non-empty value applies, matched
        // case-sensitively, and anything else is ignored.
        while (bWithSettings && NextField(strFields, strSetting))
        {
            const std::size_t nEqual = strSetting.find('=');
            if (nEqual != std::string_view::npos && strSetting.substr(0, nEqual) == "TST" &&
                nEqual + 1 < strSetting.size())
                variable.SetSimulationValue(strSetting.substr(nEqual + 1));
        }
        m_Tags.emplace(strTag, std::move(variable));
        m_SortedNames.insert(strTag);
    }
    catch (const std::bad_alloc&)
    {
        // Erasing the name keeps the map and the sorted set consistent if the map insert succeeded
        // but the set insert threw; returning false then ends the load.
        m_Tags.erase(strTag);
        Log('E', kClass, "ReadAsCsvFile", this, "create Variable failed, out of memory?");
        m_bInitOk = false;
        return false;
    }
    Log('L', kClass, "ReadAsCsvFile", this, "Tag %s has Source %s, Accessrights: %s",
        strTag.c_str(), platform::EscapedText(strSource).c_str(), pszAccess);
    return true;
}
} // namespace tagserver
